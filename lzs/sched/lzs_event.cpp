// Event tasks: search by name, signal, one cycle, the finish report and the ETRC service.
#include "lzs/sched/lzs_event.h"

#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_state.h"
#include "oem/lzs_env_tick.h"

u16 wStartTaskNum_g = kLzsNoTask;
u16 wStopTaskNum_g = kLzsNoTask;
u16 wErrorTaskNum_g = kLzsNoTask;
u16 wWinShutdownTaskNum_g = kLzsNoTask;
u16 wSignaledEventTaskNum_g = kLzsNoTask;
u8 SignaledEventTaskType_g = kEventTaskUnknown;
u32 dwEventTaskStartTime_g = 0;
u32 dwEventTaskCycles_g = 0;

namespace {

// The task of an event type; 0xFFFF for none.
u16 TaskOf(u8 type) {
  switch (type) {
    case kEventTaskColdStart:
    case kEventTaskWarmStart:
    case kEventTaskHotStart:
    case kEventTaskSingleCycleStart:
      return wStartTaskNum_g;
    case kEventTaskHardStop:
    case kEventTaskSoftStop:
    case kEventTaskSingleCycleStop:
      return wStopTaskNum_g;
    case kEventTaskWinShutdown:
      return wWinShutdownTaskNum_g;
    case kEventTaskProgExecError:
    case kEventTaskDivByZeroError:
    case kEventTaskArrayIndexError:
    case kEventTaskFwFbExecError:
    case kEventTaskBlueScreen:
    case kEventTaskIecCycleError:
      return wErrorTaskNum_g;
    default:
      return kLzsNoTask;
  }
}

void Forget() {
  wSignaledEventTaskNum_g = kLzsNoTask;
  SignaledEventTaskType_g = kEventTaskUnknown;
}

}  // namespace

void LzsIpEventTaskReset() {
  wStartTaskNum_g = wStopTaskNum_g = wErrorTaskNum_g = wWinShutdownTaskNum_g = kLzsNoTask;
  Forget();
  dwEventTaskStartTime_g = dwEventTaskCycles_g = 0;
}

void LzsIpEventTaskAbandon() {
  if (SignaledEventTaskType_g != kEventTaskUnknown) LzsIpEventTaskFinished();
  LzsSysSetStatus(kLzsSysEventTask, 0);
  LzsIpEventTaskReset();
}

u8 LzsIpEventTaskSearch() {
  LzsIpEventTaskReset();
  if (!LzsTdtTable()) return kLzsInvalidPgm;
  u16 n = LzsTdtProgCount();
  for (u16 i = 0; i < n; ++i) {
    const tPlcTaskDefEntry* e = LzsTdtEntry(i);
    const tLzsResourceSegmentTables* rec = LzsSegRecord(i);
    // Program 0 holds the resource's globals and never runs.
    if (!e || !rec || rec->nPgmNum == 0 || rec->TaskType != kTaskInterrupt) continue;
    if (LzsIpNameIs(e->m_szPgmName, "STARTUP")) wStartTaskNum_g = i;
    if (LzsIpNameIs(e->m_szPgmName, "STOP")) wStopTaskNum_g = i;
    if (LzsIpNameIs(e->m_szPgmName, "ERROR")) wErrorTaskNum_g = i;
    if (LzsIpNameIs(e->m_szPgmName, "WINSHUTDOWN")) wWinShutdownTaskNum_g = i;
  }
  return kLzsSuccess;
}

bool LzsIpEventTaskStopPending() {
  return wSignaledEventTaskNum_g != kLzsNoTask && wSignaledEventTaskNum_g == wStopTaskNum_g;
}

u8 LzsIpEventTaskSignal(u8 type) {
  if (LzsSysGetStatus(kLzsSysRun)) return kLzsModeErr;
  // A stop event is not replaced by a later event; the later one is not started.
  if (LzsIpEventTaskStopPending()) return kLzsModeErr;
  Forget();
  SignaledEventTaskType_g = type;
  if (type >= kEventTaskColdStart && type <= kEventTaskIecCycleError) wSignaledEventTaskNum_g = TaskOf(type);
  if (wSignaledEventTaskNum_g == kLzsNoTask) {
    u8 r = LzsIpEventTaskFinished();
    SignaledEventTaskType_g = kEventTaskUnknown;
    return r;
  }
  LzsSysSetStatus(kLzsSysEventTask, 1);
  dwEventTaskCycles_g = 0;
  return kLzsSuccess;
}

u8 LzsIpEventTaskRunCycle() {
  LzsSysSetStatus(kLzsSysEventTask, 0);
  if (!LzsTdtTable()) return kLzsInvalidPgm;
  u16 i = wSignaledEventTaskNum_g;
  tLzsResourceSegmentTables* rec = LzsSegRecord(i);
  if (i == kLzsNoTask || !rec || SignaledEventTaskType_g == kEventTaskUnknown) return kLzsSuccess;
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    rec->wTaskState = kTaskStateRun;
    // An event task runs before any other; a preemption request pending now is for a task that a
    // later pass chooses.
    Status_g.fetch_and(u8(~kIpTimerTaskNow));
  }
  LzsSetCurrentTaskSegments(i);
  if (dwEventTaskCycles_g == 0) dwEventTaskStartTime_g = LzsEnvGetTickCount();
  ++dwEventTaskCycles_g;
  u8 cause = bLzsIpErr_g;
  u8 r = LzsIpRunTaskOnce(i, 1);
  // The ERROR task's own run does not overwrite the cause that started it.
  if (cause) bLzsIpErr_g = cause;
  if (LzsSysGetStatus(kLzsSysEventTask)) return r;  // ETRC asked for another cycle
  u8 report = LzsIpEventTaskFinished();
  Forget();
  LzsSysUpdateMode();
  return report;
}

u8 LzsIpEventTaskFinished() {
  u8 type = SignaledEventTaskType_g;
  if (type >= kEventTaskColdStart && type <= kEventTaskSingleCycleStart)
    return LzsEnvRegisterSysState(0, kLzsStateStartupTaskFinished);
  // A stop or error event task that resumed the controller (IT_FB_Resume_RTS) ends in the run
  // state, which the environment then reports, instead of the stop.
  if (type >= kEventTaskHardStop && LzsSysGetStatus(kLzsSysRun)) return LzsEnvRegisterSysState(0, kLzsStateHotStart);
  if (type == kEventTaskHardStop) return LzsEnvRegisterSysState(0, kLzsStateHardStopped);
  if (type >= kEventTaskSoftStop && type <= kEventTaskFwFbExecError)
    return LzsEnvRegisterSysState(0, kLzsStateSoftStopped);
  return kLzsSuccess;
}

u8 LzsIpEventTaskRunCtrl(u8 runRequest, u8* runState, u8* eventCode, u32* elapsed, u32* cycles, u8* errorCode) {
  u8 rs = 0, ev = 0, err = kEventTaskSuccess;
  u32 el = 0, cy = 0;
  if (wSignaledEventTaskNum_g == kLzsNoTask) {
    err = kEventTaskNoEventTask;
  } else {
    LzsSysSetStatus(kLzsSysEventTask, runRequest ? 1 : 0);
    rs = runRequest;
    ev = SignaledEventTaskType_g;
    el = LzsEnvGetTickCount() - dwEventTaskStartTime_g;
    cy = dwEventTaskCycles_g;
  }
  if (runState) *runState = rs;
  if (eventCode) *eventCode = ev;
  if (elapsed) *elapsed = el;
  if (cycles) *cycles = cy;
  if (errorCode) *errorCode = err;
  return kLzsSuccess;
}
