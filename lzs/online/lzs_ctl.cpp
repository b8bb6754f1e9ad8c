// The controller state machine: mode word, login and logout, reset, starts, stop and set-state.
#include "lzs/online/lzs_ctl.h"

#include "lzs/gen_profile.h"

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_nop.h"
#include "oem/lzs_env_state.h"

// The mode word last calculated: LzsSysUpdateMode compares against it and LzsSysCallback sends it.
u32 LzsSysStatus_l = 0;
u8 bProgramModeSet = 255;
u8 fHwStopFinished_g = 255;

namespace {

u8 bLzsSysModeHandle_l = kLzsDsvNoHandle;  // event handle of the mode record (0)
u8 bLzsSysCapHandle_l = kLzsDsvNoHandle;   // event handle of the capability record (1)

constexpr u32 kModeRecLen = 5;

bool Flag(u16 f) { return LzsSysGetStatus(f) != 0; }

// The start of every kind: tasks initialised, then `prepare` (data restore), the event signalled,
// RUN set and the state reported.
template <typename Prepare>
u8 Start(u8 event, u8 state, Prepare prepare) {
  // Starting a running controller counts as success and touches neither tasks nor data.
  if (Flag(kLzsSysRun)) return kLzsSuccess;
  // A stop event still being handled would swallow the start's event.
  if (LzsIpEventTaskStopPending()) return kLzsModeErr;
  u8 r = LzsIpInitTask();
  if (r != kLzsSuccess) return r;
  prepare();
  {
    // The lock's scope must end before LzsCtlSetRun, which takes the same non-recursive mutex and
    // would otherwise deadlock.
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    wCurrentTaskType_g = 0;
  }
  // RUN is set after the event has been accepted. If the signal fails, RUN stays clear, though the
  // tasks are initialised and the data restored by then.
  r = LzsIpEventTaskSignal(event);
  if (r != kLzsSuccess) {
    LzsSysUpdateMode();
    return r;
  }
  LzsCtlSetRun(true);
  LzsEnvRegisterSysState(0, state);
  LzsSysUpdateMode();
  return kLzsSuccess;
}

// Runs the signalled event task until it has finished: 0, or the first failing cycle's result.
u8 RunEventTask() {
  // The flag is tested before the limit, so a task that finishes in exactly
  // kLzsSingleCycleEventLimit cycles still succeeds.
  for (u32 n = 0; Flag(kLzsSysEventTask); ++n) {
    // An event task that keeps asking for more cycles goes on in the kernel loop.
    if (n == kLzsSingleCycleEventLimit) return kLzsCycleLengthExceeded;
    u8 r = LzsIpEventTaskRunCycle();
    if (r != kLzsSuccess) return r;
  }
  return kLzsSuccess;
}

// Runs the start event to its end, initialises the tasks, runs one cycle with RUN set, then runs
// the stop event to its end. A failure before RUN is set returns without running the cycle.
u8 SingleCycle() {
  u8 r = LzsIpEventTaskSignal(kEventTaskSingleCycleStart);
  if (r == kLzsSuccess) r = RunEventTask();
  if (r != kLzsSuccess) return r;
  r = LzsIpInitTask();
  if (r != kLzsSuccess) return r;
  LzsCtlSetRun(true);
  LzsEnvRegisterSysState(0, kLzsStateSingleCycle);
  LzsSysUpdateMode();
  LzsIpRunCycle();
  LzsCtlSetRun(false);
  LzsEnvRegisterSysState(0, kLzsStateSoftStopReq);
  r = LzsIpEventTaskSignal(kEventTaskSingleCycleStop);
  if (r == kLzsSuccess) r = RunEventTask();
  if (r != kLzsSuccess) return r;
  LzsSysUpdateMode();
  return kLzsSuccess;
}

}  // namespace

void LzsSysInitStatus() {
  if constexpr (kLzsStatusInitExact) {
    // The earlier kernel: the flags are exactly "initialised", the mode word 1.
    wLzsSysFlags_g.store(kLzsSysInitialized);
    LzsSysStatus_l = 1;
  } else {
    LzsSysSetStatus(kLzsSysInitialized, 1);
    LzsSysStatus_l = LzsSysCalcMode();
  }
  // Event records enter a receipt in handle order, so taking this handle first puts the mode
  // record ahead of the capability record.
  bLzsSysModeHandle_l = LzsDsvGetEventHandle();
  bLzsSysCapHandle_l = LzsDsvGetEventHandle();
}

// Starts from the raw flags and overlays the mode bits; later tests override earlier ones, so
// their order matters. Logged in with a valid resource, running, program mode on and no download:
// the logged-in and resource bits are set first, then the run step clears both and sets
// kLzsModeRun. If the event task flag is set too, all three end up clear.
u32 LzsSysCalcMode() {
  u32 f = wLzsSysFlags_g;
  bool pm = bProgramModeSet != 0;
  u32 m = f;
  if (f & kLzsSysComError) {
    m = f & ~u32(kLzsSysInitialized);
  } else {
    if (f & kLzsSysLoggedIn) m = pm ? m | kLzsModeLoggedIn : m & ~kLzsModeLoggedIn;
    if ((f & kLzsSysValidResource) && !(f & kLzsSysDownload)) m = pm ? m | kLzsModeResource : m & ~kLzsModeResource;
    if (f & kLzsSysRun) {
      if (pm)
        m = (m | kLzsModeRun) & ~(kLzsModeResource | kLzsModeLoggedIn);
      else
        m &= ~(kLzsModeResource | kLzsModeRun | kLzsModeLoggedIn);
    }
    if (f & kLzsSysEventTask) m &= ~(kLzsModeResource | kLzsModeRun | kLzsModeLoggedIn);
    if (f & kLzsSysDownload) {
      m |= kLzsModeLoggedIn;
      if (f & kLzsSysSegTabs) m |= kLzsModeTables;
    }
  }
  // Without a login the mode is reduced to bit 0, whatever was worked out above.
  if (!(f & kLzsSysLoggedIn)) m &= 1;
  return m;
}

void LzsSysUpdateMode() {
  u32 m = LzsSysCalcMode();
  if (m == LzsSysStatus_l) return;
  LzsSysStatus_l = m;
  LzsSysSendMode();
}

void LzsSysSendMode() { LzsDsvSignalEvent(0, LzsSysCallback, bLzsSysModeHandle_l); }

// The mode is read when the record is built, not when the event was signalled, so the peer gets
// the latest value. A mode of 0x0103 is sent as kLzsStateChg followed by 03 01 00 00.
u16 LzsSysCallback(u8, u8* buf, u16 room, u8) {
  if (room < kModeRecLen) return kLzsDsvNoRoom;
  buf[0] = kLzsStateChg;
  LeSet32(buf + 1, LzsSysStatus_l);
  return kModeRecLen;
}

u8 LzsCtlLogin(u8 conn) {
  if (!Flag(kLzsSysInitialized)) return kLzsLoginStatusError;
  LzsSysSetStatus(kLzsSysLoggedIn, 1);
  LzsSysUpdateMode();
  // LzsSysUpdateMode sends on a change alone; this call gives the new peer the mode even if it did
  // not change.
  LzsSysSendMode();
  LzsEnvRegisterSysState(conn, kLzsStateLogin);
  LzsInfoEvalCapabilities();
  LzsDsvSignalEvent(conn, LzsInfExtCapCallback, bLzsSysCapHandle_l);
  return kLzsSuccess;
}

u8 LzsCtlLogout(u8 conn) {
  if (!Flag(kLzsSysInitialized)) return kLzsLogoutStatusError;
  LzsSysSetStatus(kLzsSysLoggedIn, 0);
  LzsSysUpdateMode();
  LzsSysSendMode();
  LzsEnvRegisterSysState(conn, kLzsStateLogout);
  return kLzsSuccess;
}

u8 LzsCtlReset(tLzsPSCmd& cmd) {
  u8 r = kLzsModeErr;
  // Reset needs a login, a stopped controller and program mode. A refused reset still gets a
  // receipt and a mode record from the lines below.
  if (Flag(kLzsSysLoggedIn) && !Flag(kLzsSysRun) && bProgramModeSet) {
    LzsEnvRegisterSysState(0, kLzsStateReset);
    LzsEnvResetSystem();
    LzsSysUpdateMode();
    if (LzsPlcHooks_g.clearForces) LzsPlcHooks_g.clearForces();
    r = kLzsSuccess;
  }
  cmd.m_fSendRec = 255;
  LzsSysUpdateMode();
  LzsSysSendMode();
  return r;
}

u8 LzsColdStart() {
  return Start(kEventTaskColdStart, kLzsStateColdStart, [] { LzsMemRestoreData(kLzsInitCold); });
}

u8 LzsWarmStart() {
  return Start(kEventTaskWarmStart, kLzsStateWarmStart, [] { LzsMemRestoreData(kLzsInitWarm); });
}

u8 LzsHotStart() {
  // The empty step skips the data restore that the cold and warm starts do, so variables are not
  // reset here.
  return Start(kEventTaskHotStart, kLzsStateHotStart, [] {});
}

void LzsStop() {
  LzsCtlSetRun(false);
  LzsEnvRegisterSysState(0, kLzsStateSoftStopReq);
  LzsIpEventTaskSignal(kEventTaskSoftStop);
  LzsSysUpdateMode();
}

// Takes the scheduler lock itself, so a caller must not already hold it.
void LzsCtlSetRun(bool on) {
  std::lock_guard<std::mutex> lk(LzsIpSchedLock());
  LzsSysSetStatus(kLzsSysRun, on ? 1 : 0);
}

void LzsCtlStopNow() { Status_g.fetch_or(kIpStopNow); }

u8 LzsCtlSetState(u8 state) {
  if (!Flag(kLzsSysValidResource)) return kLzsInvalidPgm;
  // The error flag is cleared before the state is examined, so a refused or unknown state clears
  // it as well.
  LzsSysSetStatus(kLzsSysError, 0);
  switch (state) {
    case 0:
      // The stop-now bit goes up before the schedule is reset and the soft stop signalled; the
      // outputs are disabled last.
      LzsCtlStopNow();
      // The schedule to reset is the interrupted cyclic task, which the earlier kernel keeps not.
      if constexpr (kSchedResumesInterruptedCyclic) LzsIpResetTaskSchedule();
      LzsStop();
      LzsEnvDisableAllOutputs(2);
      return kLzsSuccess;
    case 1:
    case 2:
    case 3:
      if (Flag(kLzsSysHwStop)) return kLzsModeConflict;
      return state == 1 ? LzsColdStart() : state == 2 ? LzsWarmStart() : LzsHotStart();
    case 4:
      return SingleCycle();
    case 255:
      // State 255 restores the cold-start data without signalling an event or setting RUN.
      LzsMemRestoreData(kLzsInitCold);
      LzsEnvRegisterSysState(0, kLzsStateRestoreDS);
      return kLzsSuccess;
    default:
      return kLzsUnknownCmd;
  }
}

void LzsSetProgramMode(u8 on) {
  bProgramModeSet = on ? 255 : 0;
  // Program mode selects which mode bits LzsSysCalcMode sets, so the word is recalculated at once
  // and sent if it changed.
  LzsSysUpdateMode();
}
