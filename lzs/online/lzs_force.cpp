/*
 * Holds chosen variables at given values through a fixed table. LzsForceInstallServices registers
 * the command handlers that edit ForceLst_l and gives the kernel a hook that walks the table and
 * writes each occupied entry again. Adding and deleting answer with a short id record, while
 * discarding and the two initialising hooks empty the table. dwForceEntriesUsed_g bounds the
 * walks, so it must not lie below an occupied index, and a type of 0 marks an entry as free.
 */
#include "lzs/online/lzs_force.h"

#include <cstring>

#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"

tLzsForceItem ForceLst_l[kLzsForceEntries];
u32 dwForceEntriesUsed_g = 0;

namespace {

constexpr u16 kValueOffset = kLzsVarRefLen + kLzsForceValueGap;  // behind the byte that is not evaluated
constexpr u16 kRemoveLen = 7;                    // type, program, segment, offset

tLzsVarRef RefOf(const tLzsForceItem& e) { return {e.m_Type, e.m_Pgm, e.m_Seg, e.m_Offs, e.m_Size}; }

bool Same(const tLzsForceItem& e, u16 pgm, u16 seg, u16 offs) {
  // The type test keeps a zeroed free entry from matching program 0, segment 0, offset 0.
  return e.m_Type && e.m_Pgm == pgm && e.m_Seg == seg && e.m_Offs == offs;
}

void Free(tLzsForceItem& e) {
  LzsEnvMemFree(e.m_pLongData);
  e = {};
}

// The highest index moves down past free entries.
void Shrink() {
  while (dwForceEntriesUsed_g && !ForceLst_l[dwForceEntriesUsed_g].m_Type) --dwForceEntriesUsed_g;
}

u8 AppendId(u8 conn, u16 id) {
  u8 rec[3] = {kLzsForceIdRecord};
  LeSet16(rec + 1, id);
  return LzsCsvSetExtRetCode(conn, rec, sizeof rec);
}

u8 ApplyHook() { return LzsForce(); }

}  // namespace

void LzsForceInstallServices() {
  LzsCsvSetCmdHandler(kLzsCmdForceVariable, LzsForceAddItem);
  LzsCsvSetCmdHandler(kLzsCmdForceVariableLong, LzsForceAddItem);
  LzsCsvSetCmdHandler(kLzsCmdDisableForceVariable, LzsForceDeleteItem);
  LzsCsvSetCmdHandler(kLzsCmdDiscardForceTab, LzsForceDiscardForceTab);
  tLzsPlcHooks& h = LzsPlcHooks_g;
  h.initForce = LzsForceInitForceTab;
  h.clearForces = LzsForceInitForceTab;
  h.force = ApplyHook;
}

void LzsForceInitForceTab() {
  for (tLzsForceItem& e : ForceLst_l) Free(e);
  dwForceEntriesUsed_g = 0;
}

u8 LzsForceVariable(const tLzsForceItem& e) {
  tLzsSegTable t = LzsVarTable(e.m_Pgm);
  if (!t.tab) return kLzsInvalidPgm;
  const u8* value = e.m_pLongData ? LzsPtr(e.m_pLongData) : e.m_Data;
  return LzsVarWrite(t, RefOf(e), value, kLzsForceTypeError);
}

u8 LzsForce() {
  if (!LzsSysGetStatus(kLzsSysValidResource)) return 0;
  // The bound is an index and not a count, hence <=. With an empty table entry 0 is still visited,
  // and its type test skips it.
  for (u32 i = 0; i <= dwForceEntriesUsed_g && i < kLzsForceEntries; ++i)
    if (ForceLst_l[i].m_Type) LzsForceVariable(ForceLst_l[i]);
  return 255;
}

u8 LzsForceAddItem(u8 conn, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < kValueOffset) return kLzsParamValueError;
  tLzsVarRef v = LzsVarRefRead(cmd.m_pParamLst);
  if (!LzsVarTypeValid(v.type)) return kLzsForceTypeError;
  tLzsSegTable t = LzsVarTable(v.pgm);
  if (!t.tab) return kLzsInvalidPgm;
  u16 len = LzsVarDataLen(v);
  tLzsVarLoc loc;
  // The size test above keeps this subtraction from going below zero. A 4-byte value needs at
  // least kValueOffset + 4 parameter bytes.
  if (cmd.m_wParamSize - kValueOffset < len || !LzsVarLocate(t, v, true, loc)) return kLzsParamValueError;
  const u8* value = cmd.m_pParamLst + kValueOffset;
  if (!kLzsForceLongValues && len > kLzsForceShortData) return kLzsParamValueError;  // table unchanged

  tPlcMemPtr longData = 0;
  if (len > kLzsForceShortData) {
    longData = LzsEnvMemAlloc(len);
    if (!longData) return kLzsNoMem;
    std::memcpy(LzsPtr(longData), value, len);
  }
  // 128 means that no index is found yet. An entry of the same variable is reused first, so a
  // variable is not listed twice; otherwise the lowest free entry is taken, for example 1 when 0
  // and 2 are occupied.
  u16 id = kLzsForceEntries;
  for (u32 i = 0; i <= dwForceEntriesUsed_g && i < kLzsForceEntries && id == kLzsForceEntries; ++i)
    if (Same(ForceLst_l[i], v.pgm, v.seg, v.offs)) id = u16(i);
  for (u16 i = 0; i < kLzsForceEntries && id == kLzsForceEntries; ++i)
    if (!ForceLst_l[i].m_Type) id = i;
  if (id == kLzsForceEntries) {
    LzsEnvMemFree(longData);
    return kLzsNoWatchTabEntry;
  }
  tLzsForceItem& e = ForceLst_l[id];
  // The copy still refers to the old long buffer. It goes back into the table if the answer does
  // not fit, so that buffer may be released only after the answer is appended.
  const tLzsForceItem before = e;
  e = {v.type, v.pgm, v.seg, v.offs, v.size, {}, longData};
  if (!longData) std::memcpy(e.m_Data, value, len);
  if (!AppendId(conn, id)) {
    // The programming system never learns of the new value: the entry keeps its earlier force.
    LzsEnvMemFree(longData);
    e = before;
    return kLzsNetRecSizeError;
  }
  LzsEnvMemFree(before.m_pLongData);
  if (id > dwForceEntriesUsed_g) dwForceEntriesUsed_g = id;
  return kLzsSuccess;
}

u8 LzsForceDeleteItem(u8 conn, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < kRemoveLen) return kLzsParamValueError;
  const u8* p = cmd.m_pParamLst;
  // Byte 0, the type, is not compared: program, segment and offset alone select the entry.
  u16 pgm = LeGet16(p + 1), seg = LeGet16(p + 3), offs = LeGet16(p + 5);
  for (u32 i = 0; i <= dwForceEntriesUsed_g && i < kLzsForceEntries; ++i)
    if (Same(ForceLst_l[i], pgm, seg, offs)) Free(ForceLst_l[i]);
  // With entries 0 and 5 occupied, deleting entry 5 takes the highest index from 5 down to 0.
  Shrink();
  return AppendId(conn, kLzsForceEntries) ? u8(kLzsSuccess) : u8(kLzsNetRecSizeError);
}

u8 LzsForceDiscardForceTab(u8, tLzsPSCmd&) {
  LzsForceInitForceTab();
  return kLzsSuccess;
}
