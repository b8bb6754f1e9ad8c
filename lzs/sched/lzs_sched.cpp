// The scheduler pass, task runs, register save and restore, tick and triggers, statistics, and
// the failure stop of the controller.
#include "lzs/gen_profile.h"
#include "lzs/sched/lzs_sched.h"

#include <cstring>

#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/lzs_env.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/online/lzs_pimg.h"
#include "lzs/ip/lzs_ip.h"
#include "lzs/mem/lzs_mem.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_nop.h"
#include "oem/lzs_env_state.h"
#include "oem/lzs_env_tick.h"

u16 wInterruptTaskWaiting_g = kLzsNoTask;
u16 wTimerTaskWaiting_g = kLzsNoTask;
u16 wInterruptedCyclicTask_g = kLzsNoTask;
u16 wLastBreakPointPrg_g = kSchedBreakPointRest;
u16 wNonSleepingTasks_g = 0;
u16 wCurrentTaskType_g = 0;
u16 wCurrentTaskPrio_g = 0;
u16 wCurrTask_g = 0;
u32 dLastCSTime_g = 0;
u8 bLzsIpErr_g = 0;
u8 bLzsIpEventHandle_g = kLzsDsvNoHandle;

namespace {

std::mutex schedLock_l;
using Guard = std::lock_guard<std::mutex>;

// Priorities are compared against a start above every u16, so that 0xFFFF can be chosen.
constexpr u32 kNoPriority = 0x10000;

tLzsResourceSegmentTables* Rec(u16 task) { return LzsSegRecord(task); }

bool IsCyclicType(u16 type) { return type != kTaskTimer && type != kTaskInterrupt && type <= kTaskTypeOEM4; }

// The kernel runs user tasks, or the interpreter stands at a breakpoint.
bool Active() { return LzsSysGetStatus(kLzsSysRun) || (Status_g.load() & kIpExecBrkCmd); }
// When the tick wakes timer tasks: the earlier kernel's only while it runs.
bool TickActive() { return kSchedTickAtBreakpoint ? Active() : LzsSysGetStatus(kLzsSysRun) != 0; }

void SetState(tLzsResourceSegmentTables& r, u16 state) {
  Guard lk(schedLock_l);
  r.wTaskState = state;
}

// Wake-up rule shared by the tick and the trigger; the caller holds the lock.
bool Preempts(const tLzsResourceSegmentTables& woken) {
  return wCurrentTaskType_g == kTaskCyclic || woken.wPriority < wCurrentTaskPrio_g || wNonSleepingTasks_g == 0;
}

// State after a timer or interrupt task's run, from why it stopped.
void AfterRun(tLzsResourceSegmentTables& r) {
  Guard lk(schedLock_l);
  u8 st = r.TaskData.m_Status;
  if (st & kIpCycleEnd) {
    r.wTaskState = kTaskStateSleep;
    if (wNonSleepingTasks_g) --wNonSleepingTasks_g;  // an event task was never counted awake
  } else if (kSchedEventTasksInterrupt && (st & kIpTimerTaskNow)) {
    r.wTaskState = kTaskStateInterrupted;
  } else {
    r.wTaskState = kTaskStateWait;
  }
}

// A resumed task keeps its Interrupted state into the run, which then continues its cycle.
void MarkRun(tLzsResourceSegmentTables& r) {
  Guard lk(schedLock_l);
  if (r.wTaskState != kTaskStateInterrupted) r.wTaskState = kTaskStateRun;
}

void SaveRegisters(tLzsResourceSegmentTables& r) {
  IpCycle(&r.TaskData, kIpSaveTask);
  LzsMemSaveRegister(&MemTask_l);
  r.MemTask = MemTask_l;
  r.RegCS = RegCS;
  r.RegDS = RegDS;
  r.RegNS = RegNS;
  r.RegRef = RegRef_g;
  r.RegIP = RegIP;
  r.RegInstSP = RegInstSP;
  r.RegAESP = RegAESP;
  r.RegExtAE = RegExtAE;
  r.RegExtAEs = RegExtAEs;
  r.SegAEStack = SegAEStack;
}

u8 ErrorEvent(u8 ipErr) {
  switch (ipErr) {
    case kIpArryIndexInvalid:
      return kEventTaskArrayIndexError;
    case kIpDivisionByZero:
      return kEventTaskDivByZeroError;
    case kIpFirmwareExecError:
      return kEventTaskFwFbExecError;
    default:
      return kEventTaskProgExecError;
  }
}

// A task run or a power-flow step failed: the controller stops with its outputs off, and the
// ERROR event task learns the cause.
void StopController(u8 result) {
  LzsInfRegisterError(0, result);
  LzsEnvDisableAllOutputs(4);
  LzsEnvRegisterSysState(0, kLzsStateSoftStopReq);
  {
    Guard lk(schedLock_l);
    LzsSysSetStatus(kLzsSysRun, 0);
  }
  LzsSysSetStatus(kLzsSysError, 1);
  LzsIpEventTaskSignal(ErrorEvent(bLzsIpErr_g));
  LzsSysUpdateMode();
}

// The first cyclic task of this pass's scan. The earlier kernel starts at the task index the
// breakpoint service left, which is taken and set back to 0 here and clamped to the task count, so
// that a value beyond the tasks can never stop the cyclic tasks for good.
u16 ScanStart(u16 n) {
  if constexpr (!kSchedResumesInterruptedCyclic) {
    u16 at = wLastBreakPointPrg_g;
    wLastBreakPointPrg_g = kSchedBreakPointRest;
    return at < n ? at : 0;
  }
  u16 start = 0;
  if (wLastBreakPointPrg_g != kLzsNoTask) {
    // The breakpoint service names a program; the scan resumes at its task.
    start = LzsGetProgramIndex(wLastBreakPointPrg_g);
    wLastBreakPointPrg_g = kLzsNoTask;
  } else if (wInterruptedCyclicTask_g != kLzsNoTask) {
    start = wInterruptedCyclicTask_g;
    wInterruptedCyclicTask_g = kLzsNoTask;
  }
  return start < n ? start : 0;
}

// Runs the cyclic tasks of this pass; `last` becomes the last task run (kLzsNoTask for none).
u8 CyclicScan(u16 n, u16& last) {
  u8 result = 0;
  last = kLzsNoTask;
  for (u16 i = ScanStart(n); i < n; ++i) {
    tLzsResourceSegmentTables& r = *Rec(i);
    if (r.nPgmNum == 0 || !IsCyclicType(r.TaskType)) continue;
    if (r.wCurrentPrio) --r.wCurrentPrio;
    LzsSetCurrentTaskSegments(i);
    if (r.wCurrentPrio) continue;
    last = i;
    result = LzsIpRunTaskOnce(i, 1);
    if (r.TaskData.m_Status & (kIpTimerTaskNow | kIpExecBrkCmd)) {
      SetState(r, kTaskStateInterrupted);
      break;
    }
    if (result) break;
    SetState(r, kTaskStateWait);
    r.wCurrentPrio = r.wPriority;
  }
  return result;
}

// The task's last run stopped for a preemption request (not at a breakpoint).
bool Preempted(const tLzsResourceSegmentTables& r) {
  return (r.TaskData.m_Status & (kIpTimerTaskNow | kIpExecBrkCmd)) == kIpTimerTaskNow;
}

// The candidate scan: the waiting (or, in this kernel, preempted) interrupt or timer task with the
// lowest priority number below `bound`, the lower index first among equals; kLzsNoTask for none.
// A wake-up marks its task waiting and requests preemption under the scheduler lock: the choice
// made here serves every request raised before it. A request raised later stops the run it lands
// in, or the next run of this pass before its first instruction.
u16 ChooseEventTask(u16 n, u32 bound) {
  // Chosen afresh each time: a marker left by a pass that failed never names a task later.
  wInterruptTaskWaiting_g = wTimerTaskWaiting_g = kLzsNoTask;
  Guard lk(schedLock_l);
  Status_g.fetch_and(u8(~kIpTimerTaskNow));
  u32 best = bound;
  for (u16 i = 0; i < n; ++i) {
    const tLzsResourceSegmentTables& r = *Rec(i);
    // (The earlier kernel's timer and interrupt tasks are candidates only while they wait.)
    bool candidate = r.wTaskState == kTaskStateWait ||
                     (r.wTaskState == kTaskStateInterrupted && kSchedEventTasksInterrupt);
    if (r.nPgmNum == 0 || !candidate) continue;
    u16* marker = r.TaskType == kTaskInterrupt ? &wInterruptTaskWaiting_g
                  : r.TaskType == kTaskTimer   ? &wTimerTaskWaiting_g
                                               : nullptr;
    if (marker && r.wPriority < best) {
      best = r.wPriority;
      *marker = i;
    }
  }
  return wInterruptTaskWaiting_g != kLzsNoTask ? wInterruptTaskWaiting_g : wTimerTaskWaiting_g;
}

// Runs the chosen interrupt or timer task and sets its state from why it stopped.
u8 RunEventTask(u16 i) {
  tLzsResourceSegmentTables& r = *Rec(i);
  if (r.TaskType == kTaskInterrupt) {
    MarkRun(r);
    LzsSetCurrentTaskSegments(i);
  } else {
    u32 now = LzsEnvGetTickCount();
    LzsSetCurrentTaskSegments(i);
    // A run that stopped at a breakpoint starts the period again (the earlier kernel's keeps it).
    bool atBreak = (r.TaskData.m_Status & kIpExecBrkCmd) != 0;
    if (r.dLastTime == 0 || (atBreak && kSchedTimerBreakRestartsPeriod))
      r.dLastTime = now;
    else if (!atBreak && r.wTaskState != kTaskStateInterrupted)
      r.dLastTime += r.dTimeSpec;  // the grid of periods stays fixed
    MarkRun(r);
  }
  u8 result = LzsIpRunTaskOnce(i, 1);
  AfterRun(r);
  (r.TaskType == kTaskInterrupt ? wInterruptTaskWaiting_g : wTimerTaskWaiting_g) = kLzsNoTask;
  return result;
}
}  // namespace

std::mutex& LzsIpSchedLock() { return schedLock_l; }

bool LzsIpNameIs(const char (&field)[32], const char* name) {
  if (!name) return false;
  size_t n = std::strlen(name);
  return n == strnlen(field, sizeof field) && std::memcmp(field, name, n) == 0;
}

void LzsIpInitIpControl() {
  bLzsIpErr_g = 0;
  wInterruptTaskWaiting_g = wTimerTaskWaiting_g = kLzsNoTask;
  bLzsIpEventHandle_g = LzsDsvGetEventHandle();
  bLzsDumpEventHandle_g = LzsDsvGetEventHandle();
}

void LzsIpSetTaskStates() {
  Guard lk(schedLock_l);
  u16 n = LzsTdtProgCount(), awake = 0;
  for (u16 i = 0; i < n; ++i) {
    tLzsResourceSegmentTables& r = *Rec(i);
    bool cyclic = r.nPgmNum != 0 && r.TaskType != kTaskTimer && r.TaskType != kTaskInterrupt;
    r.wTaskState = cyclic ? kTaskStateWait : kTaskStateSleep;
    r.wCurrentPrio = r.wPriority;
    awake = u16(awake + cyclic);
  }
  wNonSleepingTasks_g = awake;
  wInterruptTaskWaiting_g = wTimerTaskWaiting_g = kLzsNoTask;
  wInterruptedCyclicTask_g = kLzsNoTask;
  wLastBreakPointPrg_g = kSchedBreakPointRest;
}

u8 LzsIpInitTask() {
  u8 result = kLzsSuccess;
  if (!LzsSysGetStatus(kLzsSysValidResource) || !LzsTdtTable()) {
    result = kLzsInvalidPgm;
  } else if (LzsSysGetStatus(kLzsSysRun)) {
    result = kLzsModeErr;
  } else {
    u16 n = LzsTdtProgCount();
    for (u16 i = 0; i < n; ++i) {
      LzsSetCurrentTaskSegments(i);
      tLzsResourceSegmentTables& r = *Rec(i);
      if (r.nPgmNum == 0) continue;
      if (IpCycle(&r.TaskData, kIpInitTask) != 0) {
        result = kLzsIpExecError;
        break;
      }
      SaveRegisters(r);
      r.dLastTime = 0;
    }
    if (result == kLzsSuccess) LzsIpSetTaskStates();
  }
  LzsInfRegisterError(0, result);
  return result;
}

void LzsSetCurrentTaskSegments(u16 task) {
  tLzsResourceSegmentTables* p = Rec(task);
  if (!p) return;
  tLzsResourceSegmentTables& r = *p;
  pSegTab_l = LzsSegTabOf(r);
  cSegTabEntrys_l = pSegTab_l ? r.cSegTabEntrys : 0;
  nPgmNum_g = r.nPgmNum;
  RegCS = r.RegCS;
  RegDS = r.RegDS;
  RegNS = r.RegNS;
  RegRef_g = r.RegRef;
  MemTask_l = r.MemTask;
  RegIP = r.RegIP;
  RegInstSP = r.RegInstSP;
  RegAESP = r.RegAESP;
  RegExtAE = r.RegExtAE;
  RegExtAEs = r.RegExtAEs;
  SegAEStack = r.SegAEStack;
  UsedIStackEntrys = MemTask_l.m_UsedIStackEntrys;
  MaxIStackEntrys = MemTask_l.m_MaxIStackEntrys;
  UsedAStackEntrys = MemTask_l.m_UsedAStackEntrys;
  MaxAStackEntrys = MemTask_l.m_MaxAStackEntrys;
  IpViewSetCode(RegCS);
  IpViewSetData(RegDS);
  IpViewSetStacks(MemTask_l);
  {
    Guard lk(schedLock_l);
    wCurrentTaskType_g = r.TaskType;
    wCurrentTaskPrio_g = r.wPriority;
  }
  IpCycle(&r.TaskData, kIpRestoreTask);
  LzsPImgSelectTask(task);
  if (LzsPlcHooks_g.exchangeSegment) LzsPlcHooks_g.exchangeSegment(task);
}

u8 LzsIpRunTaskOnce(u16 task, u8 exchange) {
  tLzsResourceSegmentTables* p = Rec(task);
  if (!p) return kLzsIpExecError;
  tLzsResourceSegmentTables& r = *p;
  const tLzsPlcHooks& h = LzsPlcHooks_g;
  bool resumed = r.wTaskState == kTaskStateInterrupted;
  if (exchange && !resumed) {
    wCurrTask_g = task;
    LzsIpStartTaskInfo(task, LzsEnvGetTickCount());
    u8 in = h.readProcImg ? h.readProcImg() : 0;
    dLastCSTime_g = LzsEnvGetTickCount();
    if (in) return in;
  }
  if (!resumed && h.force) h.force();
  SetState(r, kTaskStateRun);
  if (h.initHelpSeg) h.initHelpSeg();
  // Native code is never run on this host (IpRunsNative): every task is interpreted.
  do {
    bLzsIpErr_g = IpCycle(&r.TaskData, kIpRunTask);
    LzsEnvActivateBkgTask();
  } while (!bLzsIpErr_g && !r.TaskData.m_Status);
  u8 st = r.TaskData.m_Status;
  if (st & ~kIpCycleEnd) {
    SetState(r, kTaskStateInterrupted);
    if (kSchedResumesInterruptedCyclic && r.TaskType == kTaskCyclic && (st & kIpTimerTaskNow))
      wInterruptedCyclicTask_g = task;
  }
  SaveRegisters(r);
  if (bLzsIpErr_g) return kLzsIpExecError;
  if (!(st & kIpCycleEnd)) return kLzsSuccess;
  if (h.force) h.force();
  if (exchange) {
    LzsIpEndTaskInfo(task, LzsEnvGetTickCount());
    if (!LzsSysGetStatus(kLzsSysHwStop)) return h.writeProcImg ? h.writeProcImg() : 0;
  }
  return kLzsSuccess;
}

u8 LzsIpRunCycle() {
  u16 n = LzsTdtProgCount();
  u8 result = kLzsSuccess;
  u16 last = ChooseEventTask(n, kNoPriority);
  if (last != kLzsNoTask)
    result = RunEventTask(last);
  else
    result = CyclicScan(n, last);
  // A run stopped by a preemption request, or one that ended while another thread raised a request,
  // is followed in the same pass by the task that requested it. After a timer or interrupt task
  // only a more urgent one is chosen, so no task runs twice in a pass and the chain ends; a
  // stopped task resumes in a later pass.
  while (!result && ((last != kLzsNoTask && Preempted(*Rec(last))) || (Status_g.load() & kIpTimerTaskNow))) {
    u32 bound = last == kLzsNoTask || IsCyclicType(Rec(last)->TaskType) ? kNoPriority : Rec(last)->wPriority;
    last = ChooseEventTask(n, bound);
    if (last == kLzsNoTask) break;
    result = RunEventTask(last);
  }
  u8 pflow = LzsPlcHooks_g.pflowRequests ? LzsPlcHooks_g.pflowRequests() : 0;
  u8 failed = result ? result : pflow;
  if (failed) StopController(failed);
  return failed;
}

u8 LzsIpOnSystemTick(u32 now) {
  if (!TickActive()) return 0;
  u16 n = LzsTdtProgCount();
  for (u16 i = 0; i < n; ++i) {
    tLzsResourceSegmentTables& r = *Rec(i);
    if (r.nPgmNum == 0 || r.TaskType != kTaskTimer) continue;
    if (now - r.dLastTime < r.dTimeSpec) continue;
    Guard lk(schedLock_l);
    if (r.wTaskState == kTaskStateRun || r.wTaskState == kTaskStateInterrupted) return 1;
    if (r.wTaskState == kTaskStateSleep) {
      r.wTaskState = kTaskStateWait;
      ++wNonSleepingTasks_g;
    }
    if (Preempts(r)) Status_g.fetch_or(kIpTimerTaskNow);
  }
  return 0;
}

u8 LzsIpTriggerInterruptString(const char* name) {
  Guard lk(schedLock_l);
  if (!Active()) return 0;
  if (!LzsTdtTable()) return 1;
  u16 n = LzsTdtProgCount();
  for (u16 i = 0; i < n; ++i) {
    tLzsResourceSegmentTables& r = *Rec(i);
    const tPlcTaskDefEntry* e = LzsTdtEntry(i);
    if (!e || r.nPgmNum == 0 || r.TaskType != kTaskInterrupt || !LzsIpNameIs(e->m_szPgmName, name)) continue;
    if (r.wTaskState != kTaskStateSleep && r.wTaskState != kTaskStateWait) return 1;
    if (Preempts(r) || wCurrentTaskType_g == kTaskUndef) Status_g.fetch_or(kIpTimerTaskNow);
    if (r.wTaskState == kTaskStateSleep) {
      r.wTaskState = kTaskStateWait;
      ++wNonSleepingTasks_g;
    }
    return 0;
  }
  return 1;
}

u8 LzsCheckIpState(u8 bit) { return (Status_g.load() & bit) ? 0xFF : 0; }

void LzsIpResetTaskSchedule() { wInterruptedCyclicTask_g = kLzsNoTask; }

u8 LzsIpGetIpErrCode() { return bLzsIpErr_g; }

void LzsIpStartTaskInfo(u16 task, u32 tick) {
  if (sTaskInfos_g && task < LzsTdtProgCount()) sTaskInfos_g[task].dwLastStart = tick;
}

void LzsIpEndTaskInfo(u16 task, u32 tick) {
  if (!sTaskInfos_g || task >= LzsTdtProgCount()) return;
  tTaskInfo& t = sTaskInfos_g[task];
  u32 ct = tick - t.dwLastStart;
  ++t.dwCount;
  ++t.dwTotalCTCount;
  t.dwLastCT = ct;
  if (t.dwCount == 1) {
    t.dwMinCT = t.dwMaxCT = ct;
  } else {
    if (ct < t.dwMinCT) t.dwMinCT = ct;
    if (ct > t.dwMaxCT) t.dwMaxCT = ct;
  }
  // On overflow the average starts again with this cycle.
  if (t.dwTotalCT > 0xFFFFFFFFu - ct) {
    t.dwTotalCT = ct;
    t.dwTotalCTCount = 1;
  } else {
    t.dwTotalCT += ct;
  }
  t.dwAverageCT = t.dwTotalCT / t.dwTotalCTCount;
}

u16 LzsIpErrCallback(u8, u8* buf, u16 room, u8) {
  if (room < 1) return kLzsDsvNoRoom;
  buf[0] = kLzsError;
  return 1;
}

void MemCopy(u8* dst, const u8* src, u16 count) {
  for (u16 i = 0; i < count; ++i) dst[i] = src[i];
}

void LzsMemRestoreData(u8 mode) {
  u16 n = LzsTdtProgCount();
  for (u16 i = 0; i < n; ++i) {
    LzsSetCurrentTaskSegments(i);
    for (u16 s = 0; s < cSegTabEntrys_l; ++s)
      if (LzsSegGetSegType(s) == kPlcSegData) LzsMemInitSegment(s, mode);
  }
}
