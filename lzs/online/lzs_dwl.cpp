// Download commands and their data phases.
#include "lzs/online/lzs_dwl.h"

#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_csv_phase.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl_chg.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/online/lzs_pimg.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sched.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_nop.h"
#include "oem/lzs_env_state.h"

u16 cDwlPgms_l = 0;
u16 cDwlSegs_l = 0;
u8 fFirstSegment_l = 255;
u16 wIncrementel_l = 0;
u8 fDwlIsPIallocated_g = 0;
u16 wDwlTask_g = kLzsNotFound;

namespace {

// What the download keeps beside its data phase: the segment number of command 6 and the segment
// count of command 24.
struct tDwlPhaseArgs {
  u16 segNr;
  u16 count;
};
tDwlPhaseArgs rx_l{};

// Where the continuation's parameters keep the buffer address: behind the command's own ones.
constexpr u16 kResContOffset = 0;  // in place of the parameters of 4
constexpr u16 kSegContOffset = 8;
constexpr u16 kMultiContOffset = 6;

u8 Fail(u8 code) {
  LzsSysSetStatus(kLzsSysError, 1);
  return code;
}

// A step of a continuation: `done` once all blocks are in, with the buffer handed over to the
// caller and its size; else `code` is the answer (0 while the continuation is preset again).
struct tDwlStep {
  bool done;
  u8 code;
  tPlcMemPtr buf;
  u32 size;
};

// The shared start of the continuations 131, 133 and 137.
tDwlStep DataPhase(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset) {
  tDwlStep st{false, 0, 0, 0};
  u32 received = 0;
  if (!LzsCsvPhaseFinish(conn, cmd, cont, offset, st.buf, st.size, received, st.code)) {
    if (st.code == kLzsNetError && cont != kLzsCmdContDwlRes) LzsSysSetStatus(kLzsSysValidResource, 0);
    return st;
  }
  // A phase that ended short of the bytes announced carries a damaged segment.
  if (received == st.size) {
    st.done = true;
    return st;
  }
  LzsEnvMemFree(st.buf);
  st.code = Fail(kLzsDwnldError);
  return st;
}

// The first segment of each program of an incremental download is its copy table.
bool CopyTableDue() { return wIncrementel_l && fFirstSegment_l == 255; }

bool DownloadRunning() { return LzsSysGetStatus(kLzsSysDownload) != 0; }

// Segment commands are taken only for the program being loaded while it still expects segments.
u8 CheckProgram(u16 pgm) {
  if (wDwlTask_g == kLzsNotFound || pgm != nPgmNum_g) return kLzsInvalidPgmNr;
  if (!cDwlSegs_l) return kLzsModeErr;
  return kLzsSuccess;
}

}  // namespace

void LzsDwlInitDownload() {
  rx_l = {};
  LzsDwlChangeInit();
  LzsCsvPhaseForget();  // the arena was cleared with everything in it
  cDwlPgms_l = cDwlSegs_l = wIncrementel_l = 0;
  fFirstSegment_l = 255;
  fDwlIsPIallocated_g = 0;
  wDwlTask_g = kLzsNotFound;
  wPgmCount_g = 0;
  wPgm0TaskIndex_g = kLzsNotFound;
  nLastSegPgm0_g = nLastSegPgm0Linked_g = 0;
  LzsPImgReset();
  std::lock_guard<std::mutex> lk(LzsIpSchedLock());
  wNonSleepingTasks_g = 0;
}

void LzsDwlInstallServices() {
  LzsCsvSetCmdHandler(kLzsCmdDwlResource, LzsDwlResource);
  LzsCsvSetCmdHandler(kLzsCmdContDwlRes, LzsDwlResourceCont);
  LzsCsvSetCmdHandler(kLzsCmdDwlProgram, LzsDwlProgram);
  LzsCsvSetCmdHandler(kLzsCmdDwlSegment, LzsDwlSegment);
  LzsCsvSetCmdHandler(kLzsCmdContDwlSeg, LzsDwlSegmentCont);
  LzsCsvSetCmdHandler(kLzsCmdDwlMultiSegment, LzsDwlMultiSegments);
  LzsCsvSetCmdHandler(kLzsCmdContDwlMultiSeg, LzsDwlMultiSegmentsCont);
  LzsCsvSetCmdHandler(kLzsCmdDwlCompletion, LzsDwlDownloadCompletionCmd);
  LzsCsvSetCmdHandler(kLzsCmdDwlDcfFilesFinished, LzsDwlDcfFilesFinishedCmd);
  LzsDwlChangeInstallServices();
  tLzsPlcHooks& h = LzsPlcHooks_g;
  h.initDownload = LzsDwlInitDownload;
  h.restoreSystem = LzsRestoreSystem;
  h.readProcImg = LzsPImgReadProcImg;
  h.writeProcImg = LzsPImgWriteProcImg;
}

u8 LzsDwlResource(u8 conn, tLzsPSCmd& cmd) {
  // Everything that refuses the command comes before anything is changed.
  if (!LzsSysGetStatus(kLzsSysLoggedIn) || LzsSysGetStatus(kLzsSysRun)) return kLzsModeErr;
  if (cmd.m_wParamSize < 2) return kLzsParamValueError;
  u16 size = LeGet16(cmd.m_pParamLst);
  u16 incremental = cmd.m_wParamSize >= 4 ? LeGet16(cmd.m_pParamLst + 2) : 0;
  if (size < kSegHeaderLen + kTdtHeaderLen) return kLzsDwnldError;
  // An incremental download keeps the old segments that its copy tables take over; when they
  // cannot be saved, the old resource stays as it is.
  if (incremental) {
    if (u8 r = LzsSegSaveSegTables()) return Fail(r);
  } else {
    LzsSegDeleteSavedTables();
  }
  wIncrementel_l = incremental;
  // A change still waiting belongs to the resource that is about to go.
  LzsSegResetTempSeg();
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    wNonSleepingTasks_g = 0;
  }
  // Forces and breakpoints refer to the resource that is about to go; breakpoints are taken out
  // of its code before that code is freed.
  if (LzsPlcHooks_g.removeAllBreakPoints) LzsPlcHooks_g.removeAllBreakPoints();
  if (LzsPlcHooks_g.clearForces) LzsPlcHooks_g.clearForces();
  LzsSysSetStatus(kLzsSysError, 0);
  LzsEnvRegisterSysState(conn, kLzsStateDwlPrepare);
  LzsEnvInitFlash();
  LzsCsvPhaseDrop();
  LzsDwlDeleteResource();
  LzsSysSetStatus(kLzsSysDownload, 0);
  LzsEnvBeginDwlResource();

  return LzsCsvPhaseStart(conn, cmd, kLzsCmdContDwlRes, kResContOffset, size);
}

u8 LzsDwlResourceCont(u8 conn, tLzsPSCmd& cmd) {
  const auto [done, code, buf, size] = DataPhase(conn, cmd, kLzsCmdContDwlRes, kResContOffset);
  if (!done) return code;
  u8 r = LzsDwlResourceProcData(buf, size);
  if (r) {
    if (pTaskDefSeg_g != buf) LzsEnvMemFree(buf);
    LzsSysSetStatus(kLzsSysError, 1);
  }
  return r;
}

u8 LzsDwlProgram(u8, tLzsPSCmd& cmd) {
  if (!DownloadRunning()) return kLzsModeErr;
  if (cmd.m_wParamSize < 2) return kLzsParamValueError;
  return LzsDwlProgramProcData(LeGet16(cmd.m_pParamLst));
}

u8 LzsDwlSegment(u8 conn, tLzsPSCmd& cmd) {
  if (!DownloadRunning()) return kLzsModeErr;
  if (cmd.m_wParamSize < kSegContOffset) return kLzsParamValueError;
  u32 size = LeGet32(cmd.m_pParamLst);
  u16 nr = LeGet16(cmd.m_pParamLst + 6);
  if (u8 r = CheckProgram(LeGet16(cmd.m_pParamLst + 4))) return r;
  LzsDwlMakeCurrent(wDwlTask_g);
  // A copy table is no segment of the table: its number is not checked.
  if (!CopyTableDue() && !LzsSegCheckSegNum(nr)) return kLzsInvalidSegNr;
  if (!CopyTableDue() && LzsSegReadSegAddr(nr, 0)) return kLzsSegDuplicate;
  if (size < kSegHeaderLen) return kLzsDwnldError;
  if (u8 r = LzsCsvPhaseStart(conn, cmd, kLzsCmdContDwlSeg, kSegContOffset, size)) return r;
  rx_l.segNr = nr;
  return kLzsSuccess;
}

u8 LzsDwlSegmentCont(u8 conn, tLzsPSCmd& cmd) {
  const auto [done, code, buf, size] = DataPhase(conn, cmd, kLzsCmdContDwlSeg, kSegContOffset);
  if (!done) return code;
  u16 nr = rx_l.segNr;
  u8 r = LzsDwlCheckSegment(LzsPtr(buf), size);
  if (!r && wDwlTask_g == kLzsNotFound) r = kLzsInvalidPgmNr;
  const bool copy = CopyTableDue();
  if (!r) {
    LzsDwlMakeCurrent(wDwlTask_g);
    if (copy) r = LzsDwlCopyTable(LzsPtr(buf), size);
    else if (!LzsSegCheckSegNum(nr)) r = kLzsInvalidSegNr;
    else if (LzsSegReadSegAddr(nr, 0)) r = kLzsSegDuplicate;
  }
  if (r || copy) LzsEnvMemFree(buf);
  if (r) return Fail(r);
  if (!copy) {
    r = LzsDwlSegmentProcess(nr, buf, LzsGetSegType(buf), size);
    if (r) return Fail(r);
    --cDwlSegs_l;
  }
  fFirstSegment_l = 0;
  if (cDwlSegs_l == 0) return LzsDwlProgramLastSegmentReceived();
  return kLzsSuccess;
}

u8 LzsDwlMultiSegments(u8 conn, tLzsPSCmd& cmd) {
  if (!DownloadRunning()) return kLzsModeErr;
  if (cmd.m_wParamSize < kMultiContOffset) return kLzsParamValueError;
  if (u8 r = CheckProgram(LeGet16(cmd.m_pParamLst))) return r;
  u16 size = LeGet16(cmd.m_pParamLst + 2);
  if (u8 r = LzsCsvPhaseStart(conn, cmd, kLzsCmdContDwlMultiSeg, kMultiContOffset, size)) return r;
  rx_l.count = LeGet16(cmd.m_pParamLst + 4);
  return kLzsSuccess;
}

u8 LzsDwlMultiSegmentsCont(u8 conn, tLzsPSCmd& cmd) {
  const auto [done, code, buf, size] = DataPhase(conn, cmd, kLzsCmdContDwlMultiSeg, kMultiContOffset);
  if (!done) return code;
  u16 count = rx_l.count;
  return LzsDwlMultiSegmentsProcData(buf, count, size);
}

// The completion is preset by the kernel when a download's last segment is in; sent by a peer
// it is refused.
u8 LzsDwlDownloadCompletionCmd(u8, tLzsPSCmd& cmd) {
  if (cmd.m_fSendRec) return kLzsModeErr;
  return LzsDwlDownloadCompletion();
}

u8 LzsDwlDcfFilesFinishedCmd(u8, tLzsPSCmd&) { return LzsDwlDcfFilesFinished(); }

u8 LzsDwlDcfFilesFinished() { return LzsEnvRegisterSysState(0, kLzsStateDwlFinished); }

u8 LzsDwlResourceProcData(tPlcMemPtr seg, u32 size) {
  // The header must describe exactly the bytes received, or an upload would read past them.
  if (size < kSegHeaderLen || LzsGetSegSegmentSize(seg) != size) return kLzsDwnldError;
  u8 r;
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    r = LzsTdtSetTaskDefSeg(seg, size);
  }
  if (r) return r;
  const tPlcTaskDefTable* t = LzsTdtTable();
  if (!t) return kLzsDwlTDTError;
  cDwlPgms_l = LeGet16(t->m_cProgs);
  if (!sTaskInfos_g) {
    u32 bytes = u32(sizeof(tTaskInfo)) * cDwlPgms_l;
    tPlcMemPtr info = LzsEnvMemAlloc(bytes);
    if (!info) return Fail(kLzsNoMem);
    std::memset(LzsPtr(info), 0, bytes);
    sTaskInfos_g = reinterpret_cast<tTaskInfo*>(LzsPtr(info));
  }
  LzsDwlSetupPISegment(pTaskDefTab_g);
  LzsSysSetStatus(kLzsSysDownload, 1);
  return kLzsSuccess;
}

void LzsDwlSetupPISegment(tPlcMemPtr tdt) {
  u16 p0 = LzsGetProgramIndexFromTable(0, tdt);
  if (p0 == kLzsNotFound) return;
  auto pi = [tdt](u16 i) { return LzsPtr(tdt) + kTdtHeaderLen + kTdtEntryLen * i + 62; };
  if (LeGet16(pi(p0)) != 205) return;
  u16 progs = LeGet16(LzsPtr(tdt) + 72);
  u16 p1 = progs >= 2 ? LzsGetProgramIndexFromTable(1, tdt) : kLzsNotFound;
  // Without a program numbered 1 there is no number to take over.
  LeSet16(pi(p0), p1 != kLzsNotFound ? LeGet16(pi(p1)) : 1);
}

u8 LzsDwlProgramProcData(tPlcPgmNr pgm) {
  u16 i = LzsGetProgramIndex(pgm);
  if (i == kLzsNotFound) return kLzsInvalidPgmNr;
  // A program is loaded once per download, and one at a time.
  if (LzsSegRecord(i)->pSegTable) return kLzsInvalidPgmNr;
  if (wDwlTask_g != kLzsNotFound && cDwlSegs_l) return kLzsModeErr;
  const tPlcTaskDefEntry& e = *LzsTdtEntry(i);
  if (pgm == 0) {
    wPgm0TaskIndex_g = i;
    nLastSegPgm0_g = LeGet16(e.m_MaxSegNr);
  }
  fFirstSegment_l = 255;
  wDwlTask_g = i;
  cDwlSegs_l = LeGet16(e.m_cSegs);
  u8 r = LzsDwlSetupTask(i, pgm, LeGet16(e.m_MainInst), false);
  if (r) {
    // A program whose set-up failed takes no segment and never counts as loaded, so the resource
    // cannot complete without it.
    wDwlTask_g = kLzsNotFound;
    cDwlSegs_l = 0;
    return Fail(r);
  }
  ++wPgmCount_g;
  return kLzsSuccess;
}

void LzsDwlMakeCurrent(u16 index) {
  tLzsResourceSegmentTables* rec = LzsSegRecord(index);
  pSegTab_l = rec ? LzsSegTabOf(*rec) : nullptr;
  cSegTabEntrys_l = pSegTab_l ? rec->cSegTabEntrys : 0;
  if (rec) nPgmNum_g = rec->nPgmNum;
}
