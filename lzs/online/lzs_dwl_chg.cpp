// Online change: single segments received, parked and exchanged, and the version stamps.
#include "lzs/online/lzs_dwl_chg.h"

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_brkpt.h"
#include "lzs/online/lzs_csv_phase.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/online/lzs_varacc.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sched.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_pers.h"
#include "oem/lzs_env_state.h"

tSegmentChangeInfo sSegChgInfo_g{};

namespace {

constexpr u16 kShortParams = 6;
constexpr u16 kStampParams = 22;

// The transfer of command 19 until its continuation ends it.
struct tTransfer {
  u16 pgm, nr;
  u16 offset;  // where the continuation's parameters keep the buffer address
  bool stamps;
  u32 res, prg, built, loaded;
};
tTransfer rx_l{};

u8 Fail(u8 code) {
  LzsSysSetStatus(kLzsSysError, 1);
  return code;
}

void Reset() {
  sSegChgInfo_g = {};
  sSegChgInfo_g.m_nTempSegNumber = sSegChgInfo_g.m_nTempPrgNumber = 0xFFFF;
}

// Segments only the kernel makes, whose slots an online change never takes.
bool KernelType(u8 type) { return type == kPlcSegNcHelp || type >= kPlcSegPI; }

// Where a program's task stands at the start of a cycle: its last run ended the cycle (or it never
// ran), no call is open and no breakpoint holds it.
bool AtCycleStart(const tLzsResourceSegmentTables& r) {
  const tIpTaskData& t = r.TaskData;
  bool ended = (t.m_Status & kIpCycleEnd) || t.m_Status == 0;
  return ended && !(t.m_Status & kIpExecBrkCmd) && r.MemTask.m_UsedIStackEntrys == 0 && t.m_CurrInst == t.m_MainInst;
}

void Follow(tPlcMemPtr& reg, tPlcMemPtr old, tPlcMemPtr seg) {
  if (reg == old) reg = seg;
}

// The registers of task `task` (saved, and loaded when it is the current one) that named the old
// segment name the new one; code at position 0.
void FollowRegisters(u16 task, tPlcMemPtr old, tPlcMemPtr seg) {
  tLzsResourceSegmentTables& r = *LzsSegRecord(task);
  bool code = r.RegCS == old;
  for (tPlcMemPtr* reg : {&r.RegCS, &r.RegDS, &r.RegNS, &r.MemTask.m_CurrCS, &r.MemTask.m_CurrDS,
                          &r.TaskData.m_CurrCS, &r.TaskData.m_CurrDS})
    Follow(*reg, old, seg);
  if (code) r.RegIP = r.MemTask.m_CurrIP = r.TaskData.m_CurrIP = LzsGetSegHeaderSize(seg);
  if (LzsSegTabOf(r) != pSegTab_l) return;
  if (RegCS == old) RegIP = LzsGetSegHeaderSize(seg);
  Follow(RegCS, old, seg);
  Follow(RegDS, old, seg);
  Follow(RegNS, old, seg);
  IpViewSetCode(RegCS);
  IpViewSetData(RegDS);
}

// Puts `seg` into slot `nr` of program `pgm`'s table in place of what was there. Program 0's
// segment is replaced in every table that links it; a program-0 global that another program sees
// in its own table is replaced there only and not freed.
void Install(u16 pgm, u16 nr, tPlcMemPtr seg) {
  u16 task = LzsGetProgramIndex(pgm);
  tLzsSegTable t = LzsVarTable(pgm);
  tPlcMemPtr old = t.tab[nr].m_pPrimarySeg;
  tLzsSegTable t0 = LzsVarTable(0);
  bool global = pgm != 0 && old && nr < t0.count && t0.tab[nr].m_pPrimarySeg == old;
  if (old) LzsBreakPointRemoveOnSegment(old);
  u16 n = LzsTdtProgCount();
  for (u16 i = 0; i < n; ++i) {
    if (pgm != 0 && i != task) continue;
    if (old) {
      LzsUpdateSegmentTable(i, 0, old, seg);
      LzsUpdateSegmentTable(i, 1, old, seg);
      FollowRegisters(i, old, seg);
    } else if (i == task) {
      LzsSegWriteSegAddrPrg(nr, 0, seg, i);
    }
  }
  // A code or init segment names the next of its chain in its header.
  u16 next = LeGet16(LzsPtr(seg) + 4);
  if (LzsGetSegType(seg) <= kPlcSegSource2 && next && next < t.count)
    const_cast<tLzsSegTabEntry*>(t.tab)[nr].m_pSecundarySeg = t.tab[next].m_pPrimarySeg;
  if (!global) LzsEnvMemFree(old);
}

// The change is kept in the program image, as after a download.
void Save() {
  if (u8 r = LzsSaveSystem(LzsEnvGetStorageName())) LzsInfRegisterError(0, r);
}

void ExchangeHook(u16 task) { LzsDwlExchangeSegment(task); }

}  // namespace

void LzsDwlChangeInstallServices() {
  LzsCsvSetCmdHandler(kLzsCmdDwlSingleSegment, LzsDwlSingleSegment);
  LzsCsvSetCmdHandler(kLzsCmdContDwlSingleSeg, LzsDwlSingleSegmentCont);
  LzsPlcHooks_g.exchangeSegment = ExchangeHook;
}

void LzsDwlChangeInit() {
  Reset();
  rx_l = {};
  pSegmentTablesSAVE_l = nullptr;
}

u8 LzsSaveVersionInfo(u32 resVersion, u32 prgVersion, u32 buildDate, u32 loadDate) {
  tSegmentChangeInfo& c = sSegChgInfo_g;
  c.m_fChangeVersionInfo = resVersion && prgVersion && buildDate && loadDate ? 255 : 0;
  if (c.m_fChangeVersionInfo) {
    c.m_dwResVersion = resVersion;
    c.m_dwPrgVersion = prgVersion;
    c.m_dwBuildDate = buildDate;
    c.m_dwLoadDate = loadDate;
  }
  return kLzsSuccess;
}

u8 LzsSegSaveTempSeg(u16 pgm, u16 nr, u8 kind, tPlcMemPtr seg) {
  tSegmentChangeInfo& c = sSegChgInfo_g;
  if (kind != 0 || c.m_fTempSegToExchange) return kLzsSaveTempSegError;
  c.m_nTempSegNumber = nr;
  c.m_nTempPrgNumber = pgm;
  c.m_pTempSeg = seg;
  c.m_fTempSegToExchange = 255;
  return kLzsSuccess;
}

void LzsSegResetTempSeg() {
  if (sSegChgInfo_g.m_fTempSegToExchange) LzsEnvMemFree(sSegChgInfo_g.m_pTempSeg);
  Reset();
}

void LzsUpdateTDT() {
  const tSegmentChangeInfo& c = sSegChgInfo_g;
  tPlcTaskDefTable* t = LzsTdtTable();
  tPlcTaskDefEntry* e = LzsTdtEntry(LzsGetProgramIndex(c.m_nTempPrgNumber));
  if (c.m_fChangeVersionInfo != 255 || !t) return;
  LeSet32(t->m_PlcVer, c.m_dwResVersion);
  if (e) LeSet32(e->m_PrgVersion, c.m_dwPrgVersion);
  LeSet32(t->m_dwBuildDate, c.m_dwBuildDate);
  LeSet32(t->m_dwLoadDate, c.m_dwLoadDate);
}

u8 LzsUpdateSegmentTable(u16 task, u8 kind, tPlcMemPtr old, tPlcMemPtr seg) {
  tLzsResourceSegmentTables* r = LzsSegRecord(task);
  tLzsSegTabEntry* tab = r ? LzsSegTabOf(*r) : nullptr;
  for (u16 j = 0; tab && j < r->cSegTabEntrys; ++j) {
    tPlcMemPtr& p = kind == 0 ? tab[j].m_pPrimarySeg : tab[j].m_pSecundarySeg;
    if (p == old) p = seg;
  }
  return 255;
}

u8 LzsDwlSingleSegment(u8 conn, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < kShortParams) return kLzsParamValueError;
  const u8* p = cmd.m_pParamLst;
  u16 size = LeGet16(p), pgm = LeGet16(p + 2), nr = LeGet16(p + 4);
  tLzsSegTable t = LzsVarTable(pgm);
  if (!t.tab) return kLzsInvalidPgmNr;
  // The slots the kernel fills itself are no one's to exchange. A slot that shows a global segment
  // of program 0 is program 0's: the program image could not keep the program's own segment there.
  tPlcMemPtr cur = nr < t.count ? t.tab[nr].m_pPrimarySeg : 0;
  u16 task = LzsGetProgramIndex(pgm);
  const tIpTaskData& td = LzsSegRecord(task)->TaskData;
  if (nr >= t.count || nr == 3 || (nr >= td.m_SegInstStack && nr <= td.m_SegExtAEs && pgm != 0) ||
      (cur && KernelType(LzsGetSegType(cur))) || LzsDwlIsLinkedGlobal(task, nr))
    return kLzsInvalidSegNr;
  if (size < kSegHeaderLen) return kLzsDwnldError;
  tPlcMemPtr buf = LzsCsvPhaseAlloc(size);
  if (!buf) return Fail(kLzsNoMem);
  bool stamps = cmd.m_wParamSize >= kStampParams;
  rx_l = {pgm, nr, cmd.m_wParamSize, stamps, stamps ? LeGet32(p + 6) : 0, stamps ? LeGet32(p + 10) : 0,
          stamps ? LeGet32(p + 14) : 0, stamps ? LeGet32(p + 18) : 0};
  LzsCsvPhaseArm(conn, cmd, kLzsCmdContDwlSingleSeg, rx_l.offset, buf, size);
  return kLzsSuccess;
}

u8 LzsDwlSingleSegmentCont(u8 conn, tLzsPSCmd& cmd) {
  tPlcMemPtr buf;
  u32 size, received;
  u8 code;
  if (!LzsCsvPhaseFinish(conn, cmd, kLzsCmdContDwlSingleSeg, rx_l.offset, buf, size, received, code)) {
    if (code == kLzsNetError) {
      LzsSegResetTempSeg();
      LzsSysSetStatus(kLzsSysValidResource, 0);
    }
    return code;
  }
  const tTransfer x = rx_l;
  rx_l = {};
  u8 r = received == size ? LzsDwlCheckSegment(LzsPtr(buf), size) : u8(kLzsDwnldError);
  tLzsSegTable t = LzsVarTable(x.pgm);
  if (!r && (!t.tab || x.nr >= t.count)) r = kLzsInvalidSegNr;
  if (r) {
    LzsEnvMemFree(buf);
    return Fail(r);
  }
  tPlcMemPtr seg = buf;
  r = LzsEnvMoveSegment(LzsGetSegType(buf), size, &seg);
  if (r) {
    LzsEnvMemFree(seg);
    return Fail(r == kLzsNoMem ? kLzsNoMem : kLzsMoveSegmentError);
  }
  u8 type = LzsGetSegType(seg);
  if (type == kPlcSegVarTable) {
    Install(x.pgm, x.nr, seg);
    Save();
    return kLzsSuccess;
  }
  // A segment the environment refuses is reported through the kernel's error event.
  if (LzsEnvCheckSingleSegment(seg) != 0) {
    LzsEnvMemFree(seg);
    return kLzsSuccess;
  }
  // Program 0 never runs as a task: only its hardware configuration has a time to be exchanged.
  if ((x.pgm == 0 && type != kPlcSegHardwareConfig) || LzsSegSaveTempSeg(x.pgm, x.nr, 0, seg)) {
    LzsEnvMemFree(seg);
    return kLzsSaveTempSegError;
  }
  if (x.stamps)
    LzsSaveVersionInfo(x.res, x.prg, x.built, x.loaded);
  else
    sSegChgInfo_g.m_fChangeVersionInfo = 0;
  return kLzsSuccess;
}

void LzsDwlExchangeSegment(u16 task) {
  tSegmentChangeInfo& c = sSegChgInfo_g;
  if (!c.m_fTempSegToExchange) return;
  bool config = c.m_nTempPrgNumber == 0 && LzsGetSegType(c.m_pTempSeg) == kPlcSegHardwareConfig;
  const tLzsResourceSegmentTables* r = LzsSegRecord(task);
  if (!config && (!r || r->nPgmNum != c.m_nTempPrgNumber || !AtCycleStart(*r))) return;
  tLzsSegTable t = LzsVarTable(c.m_nTempPrgNumber);
  if (!t.tab || c.m_nTempSegNumber >= t.count) {
    LzsSegResetTempSeg();
    return;
  }
  Install(c.m_nTempPrgNumber, c.m_nTempSegNumber, c.m_pTempSeg);
  if (config) {
    ResourceGlobalData_g.m_pHardwareConfigSeg = c.m_pTempSeg;
    ResourceGlobalData_g.m_wHardwareConfigSegNum = c.m_nTempSegNumber;
  }
  LzsUpdateTDT();
  Reset();
  Save();
}
