// Set variable: one entry in the command, or a list in a data phase.
#include "lzs/online/lzs_csv_phase.h"
#include "lzs/online/lzs_watch.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"

namespace {

bool ValidResource() { return LzsSysGetStatus(kLzsSysValidResource) != 0; }

}  // namespace

u8 LzsSetVariable(const u8* entry, u32 avail) {
  if (avail < kLzsVarRefLen) return kLzsParamValueError;
  tLzsVarRef v = LzsVarRefRead(entry);
  tLzsSegTable t = LzsVarTable(v.pgm);
  if (!t.tab) return kLzsInvalidPgm;
  if (!LzsVarTypeValid(v.type)) return kLzsWatchTypeError;
  if (avail - kLzsVarRefLen < LzsVarDataLen(v)) return kLzsParamValueError;
  return LzsVarWrite(t, v, entry + kLzsVarRefLen, kLzsWatchTypeError);
}

u8 LzsSetSingleVariable(u8, tLzsPSCmd& cmd) {
  if (!ValidResource()) return kLzsInvalidPgm;
  return LzsSetVariable(cmd.m_pParamLst, cmd.m_wParamSize);
}

u8 LzsSetMultiVariable(u8 conn, tLzsPSCmd& cmd) {
  // The list holds at least its entry count.
  if (cmd.m_wParamSize < 2 || LeGet16(cmd.m_pParamLst) < 2) return kLzsParamValueError;
  return LzsCsvListArm(conn, cmd, kLzsCmdMultiSetVariableCont, LeGet16(cmd.m_pParamLst));
}

u8 LzsSetMultiVariableCont(u8 conn, tLzsPSCmd& cmd) {
  tPlcMemPtr buf;
  u32 end;
  u8 code;
  if (!LzsCsvListTake(conn, cmd, kLzsCmdMultiSetVariableCont, buf, end, code)) return code;
  const u8* list = LzsPtr(buf);
  u8 r = ValidResource() ? u8(kLzsSuccess) : u8(kLzsInvalidPgm);
  if (!r && end < 2) r = kLzsDwnldError;
  u16 count = r ? 0 : LeGet16(list);
  u32 at = 2;
  for (u16 i = 0; i < count && !r; ++i) {
    // Each entry takes 9 + size bytes; a bit entry carries at least its one value byte.
    if (end - at < kLzsVarRefLen) {
      r = kLzsDwnldError;
      break;
    }
    tLzsVarRef v = LzsVarRefRead(list + at);
    u32 len = kLzsVarRefLen + (v.size > LzsVarDataLen(v) ? v.size : LzsVarDataLen(v));
    if (end - at < len) {
      r = kLzsDwnldError;
      break;
    }
    r = LzsSetVariable(list + at, len);
    at += len;
  }
  LzsEnvMemFree(buf);
  return r;
}
