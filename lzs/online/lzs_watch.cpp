// The watch table: adding and removing entries, and the watch-data records of data requests.
#include "lzs/online/lzs_watch.h"

#include "lzs/gen_profile.h"

#include <cstring>

#include "lzs/online/lzs_csv_phase.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"

namespace {

tLzsWatchTable table_l{};
u8 fErrMsgRegistered_l = 0;  // the full table has been reported once
u8 handle_l = kLzsDsvNoHandle;

constexpr u16 kWatchDataHeader = 5;  // code, u16 length, u16 id
// The largest value a watch-data record can carry: the record must fit the room a data request
// leaves behind the receipt's header.
constexpr u16 kMaxValue = kLzsRecBuffSize - kLzsRecHeader - kWatchDataHeader;

bool Used(u16 id) { return table_l.WatchLst[id].m_Type != 0; }

tLzsVarRef RefOf(const tLzsDataAdr& e) { return {e.m_Type, e.m_Pgm, e.m_Seg, e.m_Offs, e.m_Size}; }

u8 AppendId(u8 conn, u8 code, u16 id) {
  u8 rec[3] = {code};
  LeSet16(rec + 1, id);
  return LzsCsvSetExtRetCode(conn, rec, sizeof rec);
}

// Checks an entry against the loaded resource and fills slot `id`: 0, or the refusal.
u8 Fill(u16 id, const tLzsVarRef& v) {
  if (!LzsVarTypeValid(v.type)) return kLzsWatchTypeError;
  tLzsSegTable t = LzsVarTable(v.pgm);
  if (!t.tab) return kLzsInvalidPgmNr;
  tLzsVarLoc loc;
  if (v.size > kMaxValue || !LzsVarLocate(t, v, false, loc)) return kLzsParamValueError;
  table_l.WatchLst[id] = {v.type, v.pgm, v.seg, v.offs, v.size};
  return kLzsSuccess;
}

// The next used slot after `from`, cyclically (`from` itself last); 0xFFFF when none is used.
u16 NextUsed(u16 from) {
  for (u16 i = 1; i <= kLzsWatchEntries; ++i) {
    u16 id = u16((from + i) % kLzsWatchEntries);
    if (Used(id)) return id;
  }
  return kLzsWatchNoId;
}

// One watch-data record of entry `id`: false when it does not fit.
bool Exec(u16 id, u8*& buf, u16& room) {
  const tLzsDataAdr& e = table_l.WatchLst[id];
  u16 len = e.m_Size ? e.m_Size : 1;
  if (room < len + kWatchDataHeader) return false;
  tLzsVarRef v = RefOf(e);
  buf[0] = kLzsWatchData;
  LeSet16(buf + 1, u16(len + 2));
  LeSet16(buf + 3, id);
  std::memset(buf + kWatchDataHeader, 0, len);
  LzsVarRead(LzsVarTable(v.pgm), v, buf + kWatchDataHeader);
  buf += len + kWatchDataHeader;
  room = u16(room - len - kWatchDataHeader);
  return true;
}

void SwitchOff() { table_l.fWatchEnable = 0; }

// Watch-data records into `buf`: 255 when every record due is written, 0 when one did not fit.
u8 SendData(u8*& buf, u16& room) {
  tLzsWatchTable& t = table_l;
  if (!t.fWatchEnable) return 255;
  if (t.bWatchMode == 0) {
    if (t.wCurrWatchId >= kLzsWatchEntries || !Used(t.wCurrWatchId)) {
      t.wCurrWatchId = NextUsed(t.wCurrWatchId % kLzsWatchEntries);
      if (t.wCurrWatchId == kLzsWatchNoId) {
        SwitchOff();
        return 255;
      }
    }
    u8 r = Exec(t.wCurrWatchId, buf, room) ? 255 : 0;
    t.wCurrWatchId = NextUsed(t.wCurrWatchId);
    if (t.wCurrWatchId == kLzsWatchNoId) SwitchOff();
    return r;
  }
  if (t.bWatchMode == 1) {
    if (t.wCurrWatchId >= kLzsWatchEntries) t.wCurrWatchId = 0;
    for (; t.wCurrWatchId < kLzsWatchEntries; ++t.wCurrWatchId)
      if (Used(t.wCurrWatchId) && !Exec(t.wCurrWatchId, buf, room)) return 0;
    return 255;
  }
  SwitchOff();
  return 255;
}

void FreeAll() {
  for (tLzsDataAdr& e : table_l.WatchLst) e = {};
  table_l.dwWatchEntriesUsed = 0;
  table_l.wCurrWatchId = 0;
  table_l.fWatchEnable = table_l.fDataAvailable = 0;
}

void InitHook() { LzsWatchInitWatchTab(0); }

}  // namespace

void LzsWatchInstallServices() {
  LzsCsvSetCmdHandler(kLzsCmdDiscradWatch, LzsWatchDiscardWatchTab);
  LzsCsvSetCmdHandler(kLzsCmdEnableWatch, LzsWatchEnableWatching);
  LzsCsvSetCmdHandler(kLzsCmdAddWatchInstr, LzsWatchAddInstruction);
  LzsCsvSetCmdHandler(kLzsCmdDelWatchInstr, LzsWatchDelInstruction);
  LzsCsvSetCmdHandler(kLzsCmdAddMulWatchInstr, LzsWatchAddMulInstruction);
  LzsCsvSetCmdHandler(kLzsCmdAddMulWatchInstrCont, LzsWatchAddMulInstructionCont);
  LzsCsvSetCmdHandler(kLzsCmdSetVariable, LzsSetSingleVariable);
  LzsCsvSetCmdHandler(kLzsCmdSetVariableLong, LzsSetSingleVariable);
  LzsCsvSetCmdHandler(kLzsCmdMultiSetVariable, LzsSetMultiVariable);
  LzsCsvSetCmdHandler(kLzsCmdMultiSetVariableCont, LzsSetMultiVariableCont);
  tLzsPlcHooks& h = LzsPlcHooks_g;
  h.initWatch = InitHook;
  h.watchMarkDataValid = LzsWatchMarkDataValid;
  h.watchGetInfo = LzsWatchGetInfo;
}

void LzsWatchInitWatchTab(u8) {
  FreeAll();
  table_l.bWatchMode = 0;
  table_l.fDataRequestsLocked = 0;
  fErrMsgRegistered_l = 0;
  handle_l = LzsDsvGetEventHandle();
}

tLzsWatchTable* LzsWatchGetWatchTable(u8) { return &table_l; }

void LzsWatchMarkDataValid(u8 conn) {
  if (!table_l.fWatchEnable) return;
  table_l.fDataAvailable = 255;
  LzsDsvSignalEvent(conn, LzsWatchCallback, handle_l);
}

void LzsWatchGetInfo(u8, u32* max, u32* used) {
  if (max) *max = kLzsWatchEntries;
  if (used) *used = table_l.dwWatchEntriesUsed;
}

u16 LzsWatchCallback(u8 conn, u8* buf, u16 room, u8 mode) {
  // Watch data never ride on ordinary receipts: the callback waits for the next data request.
  if (mode != tLzsDataMode) {
    LzsDsvSignalEvent(conn, LzsWatchCallback, handle_l);
    return 0;
  }
  if (!table_l.fDataAvailable) return 0;
  u8* at = buf;
  if (SendData(at, room) == 255)
    table_l.fDataAvailable = 0;
  else
    LzsDsvSignalEvent(conn, LzsWatchCallback, handle_l);
  return u16(at - buf);
}

u16 LzsWatchCheckInstruction(const tLzsWatchTable& t, const tLzsVarRef& v) {
  for (u16 id = 0; id < kLzsWatchEntries; ++id) {
    const tLzsDataAdr& e = t.WatchLst[id];
    if (e.m_Type && e.m_Type == v.type && e.m_Pgm == v.pgm && e.m_Seg == v.seg && e.m_Offs == v.offs &&
        e.m_Size == v.size)
      return id;
  }
  return kLzsWatchNoId;
}

u8 LzsWatchDiscardWatchTab(u8, tLzsPSCmd&) {
  FreeAll();
  return kLzsSuccess;
}

u8 LzsWatchEnableWatching(u8, tLzsPSCmd& cmd) {
  table_l.bWatchMode = cmd.m_wParamSize ? cmd.m_pParamLst[0] : 0;
  table_l.fWatchEnable = 255;
  table_l.wCurrWatchId = 0;
  fErrMsgRegistered_l = 0;
  return kLzsSuccess;
}

u8 LzsWatchAddInstruction(u8 conn, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < kLzsVarRefLen) return kLzsParamValueError;
  tLzsVarRef v = LzsVarRefRead(cmd.m_pParamLst);
  u16 id = LzsWatchCheckInstruction(table_l, v);
  bool made = false;
  if (id == kLzsWatchNoId) {
    for (u16 i = 0; i < kLzsWatchEntries && id == kLzsWatchNoId; ++i)
      if (!Used(i)) id = i;
    if (id != kLzsWatchNoId) {
      if (u8 r = Fill(id, v)) return r;
      made = true;
    }
  }
  if (id != kLzsWatchNoId) {
    fErrMsgRegistered_l = 0;
    if (!AppendId(conn, kLzsWatchID, id)) {
      // The programming system never learns the id: the entry goes again.
      if (made) table_l.WatchLst[id] = {};
      return kLzsNetRecSizeError;
    }
    ++table_l.dwWatchEntriesUsed;
    return kLzsSuccess;
  }
  // The table is full: reported once as an error, then every add is answered with id 0xFFFF.
  if (!fErrMsgRegistered_l) {
    fErrMsgRegistered_l = 1;
    return kLzsNoWatchTabEntry;
  }
  if (!AppendId(conn, kLzsWatchID, kLzsWatchNoId)) return kLzsNetRecSizeError;
  ++table_l.dwWatchEntriesUsed;
  return kLzsSuccess;
}

u8 LzsWatchDelInstruction(u8 conn, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < 2) return kLzsParamValueError;
  u16 id = LeGet16(cmd.m_pParamLst);
  if (id == kLzsWatchNoId) return kLzsSuccess;
  if (id >= kLzsWatchEntries || !Used(id)) return kLzsWatchDeleteError;
  table_l.WatchLst[id] = {};
  if (!AppendId(conn, kLzsRemovedWatchID, id)) return kLzsNetRecSizeError;
  if (table_l.dwWatchEntriesUsed) --table_l.dwWatchEntriesUsed;
  return kLzsSuccess;
}

u8 LzsWatchAddMulInstruction(u8 conn, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < 2) return kLzsParamValueError;
  u16 size = LeGet16(cmd.m_pParamLst);
  // An empty list asks for nothing more in the current kernel; the earlier kernel awaits it too.
  if (size == 0 && !kLzsWatchEmptyListArms) return kLzsSuccess;
  return LzsCsvListArm(conn, cmd, kLzsCmdAddMulWatchInstrCont, size);
}

u8 LzsWatchAddMulInstructionCont(u8 conn, tLzsPSCmd& cmd) {
  tPlcMemPtr buf;
  u32 avail;
  u8 code;
  if (!LzsCsvListTake(conn, cmd, kLzsCmdAddMulWatchInstrCont, buf, avail, code)) return code;
  const u8* list = LzsPtr(buf);
  // The free slots take the list's entries in turn; a refused entry leaves its slot to the next.
  u8 rec[3 + 2 * kLzsWatchEntries] = {kLzsWatchIDList};
  u16 count = 0;
  u32 at = 0;
  for (u16 id = 0; id < kLzsWatchEntries && at + kLzsVarRefLen <= avail; ++id) {
    if (Used(id)) continue;
    while (at + kLzsVarRefLen <= avail) {
      tLzsVarRef v = LzsVarRefRead(list + at);
      at += kLzsVarRefLen;
      if (Fill(id, v) == kLzsSuccess) {
        LeSet16(rec + 3 + 2 * count++, id);
        break;
      }
    }
  }
  LzsEnvMemFree(buf);
  LeSet16(rec + 1, count);
  if (!LzsCsvSetExtRetCode(conn, rec, u16(3 + 2 * count))) {
    for (u16 i = 0; i < count; ++i) table_l.WatchLst[LeGet16(rec + 3 + 2 * i)] = {};
    return kLzsNetRecSizeError;
  }
  table_l.dwWatchEntriesUsed += count;
  return kLzsSuccess;
}
