// Download commands and their data phases.
#include "lzs/online/lzs_dwl.h"

#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_ctl.h"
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
u16 wDwlTask_l = kLzsNotFound;

namespace {

// The armed data phase: its buffer (an arena block, kept by kernel address), the bytes announced,
// the continuation that waits for it and, for a single segment, the segment number.
struct tDwlDataPhase {
  tPlcMemPtr buf;
  u32 size;
  u8 cont;
  u16 segNr;
  u16 count;
};
tDwlDataPhase rx_l{};

// Where the continuation's parameters keep the buffer address: behind the command's own ones.
constexpr u16 kResContOffset = 0;  // in place of the parameters of 4
constexpr u16 kSegContOffset = 8;
constexpr u16 kMultiContOffset = 6;

u8 Fail(u8 code) {
  LzsSysSetStatus(kLzsSysError, 1);
  return code;
}

void DropDataPhase() {
  LzsEnvMemFree(rx_l.buf);
  rx_l = {};
}

// Arms the receive of `size` bytes into `buf` and presets continuation `cont` with the buffer's
// kernel address behind `offset` parameter bytes.
void Arm(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset, tPlcMemPtr buf, u32 size) {
  rx_l.buf = buf;
  rx_l.size = size;
  rx_l.cont = cont;
  NetRecData(LzsPtr(buf), size, kNetTypeData, kLzsDataPhaseTimeout);
  LeSet32(cmd.m_pParamLst + offset, buf);
  LzsCsvPresetCmd(conn, tLzsPSCmd{cont, u16(offset + 4), cmd.m_pParamLst, 0}, 0);
}

// A fresh data phase replaces one that its continuation never finished (the transport restarted
// under it): the old buffer is released.
tPlcMemPtr AllocPhase(u32 size) {
  DropDataPhase();
  return LzsEnvMemAlloc(size);
}

// The shared start of the continuations 131, 133 and 137. True when all blocks are in and the
// buffer is handed over (rx_l keeps it until the caller takes it); false while the continuation is
// preset again (`code` 0) or after a failure (`code` is the answer).
bool DataPhase(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset, u8& code) {
  code = kLzsSuccess;
  // Only the kernel presets a continuation; one that arrives from the network, or names another
  // buffer than the armed one, is refused without touching anything.
  if (cmd.m_fSendRec || rx_l.cont != cont || !rx_l.buf || cmd.m_wParamSize < offset + 4u ||
      LeGet32(cmd.m_pParamLst + offset) != rx_l.buf) {
    code = kLzsModeErr;
    return false;
  }
  u8 s = NetGetRxStatus();
  if (s == kNetRxPending) {
    LzsCsvPresetCmd(conn, cmd, 0);
    return false;
  }
  cmd.m_fSendRec = 255;
  if (s == kNetRxComplete) {
    // A phase that ended short of the bytes announced carries a damaged segment.
    if (NetGetRxCount() == rx_l.size) return true;
    DropDataPhase();
    code = Fail(kLzsDwnldError);
    return false;
  }
  DropDataPhase();
  if (cont != kLzsCmdContDwlRes) LzsSysSetStatus(kLzsSysValidResource, 0);
  LzsRestartNetAndSetNetError(conn, kLzsNetRecSizeError);
  code = kLzsNetError;
  return false;
}

bool DownloadRunning() { return LzsSysGetStatus(kLzsSysDownload) != 0; }

// Segment commands are taken only for the program being loaded while it still expects segments.
u8 CheckProgram(u16 pgm) {
  if (wDwlTask_l == kLzsNotFound || pgm != nPgmNum_g) return kLzsInvalidPgmNr;
  if (!cDwlSegs_l) return kLzsModeErr;
  return kLzsSuccess;
}

}  // namespace

void LzsDwlInitDownload() {
  rx_l = {};  // the arena was cleared with everything in it
  cDwlPgms_l = cDwlSegs_l = wIncrementel_l = 0;
  fFirstSegment_l = 255;
  fDwlIsPIallocated_g = 0;
  wDwlTask_l = kLzsNotFound;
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
  // The incremental download (only the changed segments, the rest taken over) is not offered.
  if (incremental) return kLzsUnknownCmd;
  if (size < kSegHeaderLen + kTdtHeaderLen) return kLzsDwnldError;

  wIncrementel_l = 0;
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
  DropDataPhase();
  LzsDwlDeleteResource();
  LzsSysSetStatus(kLzsSysDownload, 0);
  LzsEnvBeginDwlResource();

  tPlcMemPtr buf = AllocPhase(size);
  if (!buf) return Fail(kLzsNoMem);
  Arm(conn, cmd, kLzsCmdContDwlRes, kResContOffset, buf, size);
  return kLzsSuccess;
}

u8 LzsDwlResourceCont(u8 conn, tLzsPSCmd& cmd) {
  u8 code;
  if (!DataPhase(conn, cmd, kLzsCmdContDwlRes, kResContOffset, code)) return code;
  tPlcMemPtr buf = rx_l.buf;
  u32 size = rx_l.size;
  rx_l = {};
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
  LzsDwlMakeCurrent(wDwlTask_l);
  if (!LzsSegCheckSegNum(nr)) return kLzsInvalidSegNr;
  if (LzsSegReadSegAddr(nr, 0)) return kLzsSegDuplicate;
  if (size < kSegHeaderLen) return kLzsDwnldError;
  tPlcMemPtr buf = AllocPhase(size);
  if (!buf) return Fail(kLzsNoMem);
  Arm(conn, cmd, kLzsCmdContDwlSeg, kSegContOffset, buf, size);
  rx_l.segNr = nr;
  return kLzsSuccess;
}

u8 LzsDwlSegmentCont(u8 conn, tLzsPSCmd& cmd) {
  u8 code;
  if (!DataPhase(conn, cmd, kLzsCmdContDwlSeg, kSegContOffset, code)) return code;
  tPlcMemPtr buf = rx_l.buf;
  u32 size = rx_l.size;
  u16 nr = rx_l.segNr;
  rx_l = {};
  u8 r = LzsDwlCheckSegment(LzsPtr(buf), size);
  if (!r && wDwlTask_l == kLzsNotFound) r = kLzsInvalidPgmNr;
  if (!r) {
    LzsDwlMakeCurrent(wDwlTask_l);
    if (!LzsSegCheckSegNum(nr)) r = kLzsInvalidSegNr;
    else if (LzsSegReadSegAddr(nr, 0)) r = kLzsSegDuplicate;
  }
  if (r) {
    LzsEnvMemFree(buf);
    return Fail(r);
  }
  r = LzsDwlSegmentProcess(nr, buf, LzsGetSegType(buf), size);
  if (r) return Fail(r);
  fFirstSegment_l = 0;
  if (--cDwlSegs_l == 0) return LzsDwlProgramLastSegmentReceived();
  return kLzsSuccess;
}

u8 LzsDwlMultiSegments(u8 conn, tLzsPSCmd& cmd) {
  if (!DownloadRunning()) return kLzsModeErr;
  if (cmd.m_wParamSize < kMultiContOffset) return kLzsParamValueError;
  if (u8 r = CheckProgram(LeGet16(cmd.m_pParamLst))) return r;
  u16 size = LeGet16(cmd.m_pParamLst + 2);
  tPlcMemPtr buf = AllocPhase(size);
  if (!buf) return Fail(kLzsNoMem);
  Arm(conn, cmd, kLzsCmdContDwlMultiSeg, kMultiContOffset, buf, size);
  rx_l.count = LeGet16(cmd.m_pParamLst + 4);
  return kLzsSuccess;
}

u8 LzsDwlMultiSegmentsCont(u8 conn, tLzsPSCmd& cmd) {
  u8 code;
  if (!DataPhase(conn, cmd, kLzsCmdContDwlMultiSeg, kMultiContOffset, code)) return code;
  tPlcMemPtr buf = rx_l.buf;
  u32 size = rx_l.size;
  u16 count = rx_l.count;
  rx_l = {};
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
  if (wDwlTask_l != kLzsNotFound && cDwlSegs_l) return kLzsModeErr;
  const tPlcTaskDefEntry& e = *LzsTdtEntry(i);
  if (pgm == 0) {
    wPgm0TaskIndex_g = i;
    nLastSegPgm0_g = LeGet16(e.m_MaxSegNr);
  }
  fFirstSegment_l = 255;
  wDwlTask_l = i;
  cDwlSegs_l = LeGet16(e.m_cSegs);
  u8 r = LzsDwlSetupTask(i, pgm, LeGet16(e.m_MainInst), false);
  if (r) {
    // A program whose set-up failed takes no segment and never counts as loaded, so the resource
    // cannot complete without it.
    wDwlTask_l = kLzsNotFound;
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
