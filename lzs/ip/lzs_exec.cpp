/*
 * Keeps the registered firmware tables and calls their entries by number. Registration has to come
 * first, since LzsExecFrmwFnct takes routine and frame end from the per-table arrays. The last
 * result stays in bIecFBErr_l, which selects the text that SetFBNumberInErrorString fills in.
 */
#include "lzs/ip/lzs_exec.h"

#include <cstdio>
#include <cstring>

#include "lzs/fb/lzs_fb.h"
#include "lzs/mem/lzs_mem.h"
#include "lzs/online/lzs_inf.h"

static const tLzsIecFB* fpIecFBTab_l[kLzsFBTables];
static u16 wFBTabEntrys_l[kLzsFBTables];
static const u16* pwFBFrameEnd_l[kLzsFBTables];
static u8 bIecFBErr_l = 0;

void LzsIecSetFBTable(u8 table, const tLzsIecFB* entries, u16 count, const u16* frameEnds) {
  if (table >= kLzsFBTables) return;
  fpIecFBTab_l[table] = entries;
  wFBTabEntrys_l[table] = entries ? count : 0;
  pwFBFrameEnd_l[table] = entries ? frameEnds : nullptr;
}

void LzsExecInitFrmwBlcks() {
  LzsIecSetFBTable(0u);
  LzsIecInitFrmwBlcks(0);
  bIecFBErr_l = 0;
}

u8 LzsExecGetIecErrCode() { return bIecFBErr_l; }

// The texts end in "Group: ,ID:" and seven blanks: the group digit stands 12 places before the
// end, the entry number from 7 places before it.
void SetFBNumberInErrorString(u8 table, u16 entry) {
  char* text = LzsGetFBErrorString(bIecFBErr_l);
  if (!text) return;  // device-specific codes have no text
  size_t len = std::strlen(text);
  if (len <= 12) return;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%u", unsigned(table));
  text[len - 12] = digits[0];
  std::memset(text + len - 7, ' ', 7);
  // The dispatcher's entry numbers end at 16383, five digits, so they fit the seven blanks.
  int n = std::snprintf(digits, sizeof digits, "%u", unsigned(entry));
  std::memcpy(text + len - 7, digits, size_t(n));
}

u8 LzsExecFrmwFnct(u16 number) {
  u8 table = u8(number >> 14);
  // Number 0x4087 is table 1, entry 135.
  u16 entry = number & 0x3FFF;
  tLzsIecFB fn = entry < wFBTabEntrys_l[table] ? fpIecFBTab_l[table][entry] : nullptr;
  const u16* frame = pwFBFrameEnd_l[table];
  // A refusal here leaves bIecFBErr_l at the previous call's code.
  if (fn && frame && frame[entry] > LzsMemNearSpan().size) {
    LzsMemFault(kIpArryIndexInvalid);
    return 0;
  }
  // A number without a routine fails with 254. The code must be stored before
  // SetFBNumberInErrorString runs, which reads it.
  bIecFBErr_l = fn ? fn() : u8(254);
  if (bIecFBErr_l == 0) return 255;
  LzsMemFault(kIpFirmwareExecError);
  SetFBNumberInErrorString(table, entry);
  return 0;
}
