/*
 * Dispatches 16-bit numbers to functions in registered tables and keeps the last result for
 * LzsExecGetIecErrCode.
 */
#include "lzs/lzs_exec.h"

#include "lzs/lzs_mem.h"

static const tLzsIecFB* fpIecFBTab_l[kLzsFBTables];
static u16 wFBTabEntrys_l[kLzsFBTables];
static u8 bIecFBErr_l = 0;

void LzsIecSetFBTable(u8 table, const tLzsIecFB* entries, u16 count) {
  if (table >= kLzsFBTables) return;
  fpIecFBTab_l[table] = entries;
  // Count 0 keeps dispatch from indexing a null table.
  wFBTabEntrys_l[table] = entries ? count : 0;
}

u8 LzsExecGetIecErrCode() { return bIecFBErr_l; }

u8 LzsExecFrmwFnct(u16 number) {
  // 0x4003 gives table 1, entry 3; two bits cannot exceed the four tables.
  u8 table = u8(number >> 14);
  u16 entry = number & 0x3FFF;
  tLzsIecFB fn = entry < wFBTabEntrys_l[table] ? fpIecFBTab_l[table][entry] : nullptr;
  // A missing function counts as error 254.
  bIecFBErr_l = fn ? fn() : u8(254);
  if (bIecFBErr_l == 0) return 255;
  LzsMemFault(kIpFirmwareExecError);
  return 0;
}
