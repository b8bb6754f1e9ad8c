// Task scheduler: choice of the task of a pass, dividers, the period grid, the tick, triggers,
// preemption and resumption, the failure stop, statistics and the restart of task states.
#include <span>
#include <string>
#include <vector>

#include "oem/generation.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/ip/lzs_ip.h"
#include "oem/lzs_env_tick.h"
#include "tests/lzs/test_sched_kit.h"

namespace {

using kit::Counter;
using kit::Count;

struct Sched : kit::Kernel {
  void SetRun(bool on) { LzsSysSetStatus(kLzsSysRun, on ? 1 : 0); }
};

ResTask Timer(u16 pgm, u16 prio, u32 period = 100) {
  return {"T" + std::to_string(pgm), pgm, kTaskTimer, prio, period, Count()};
}
ResTask Interrupt(const std::string& name, u16 pgm, u16 prio) { return {name, pgm, kTaskInterrupt, prio, 0, Count()}; }
ResTask Cyclic(u16 pgm, u16 divider = 0, std::string il = Count()) {
  return {"C" + std::to_string(pgm), pgm, kTaskCyclic, divider, 0, il};
}

TEST_F(Sched, PassChoosesOneWaitingTimerOrInterruptTaskByPriority) {
  struct Case {
    const char* what;
    std::vector<ResTask> tasks;
    std::vector<u16> order;  // task run by each pass
  };
  const Case cases[] = {
      {"lower number first", {Timer(1, 5), Timer(2, 2)}, {1, 0}},
      {"equal priorities: lower index first", {Timer(1, 4), Timer(2, 4)}, {0, 1}},
      {"interrupt recorded first keeps its marker", {Interrupt("A", 1, 3), Timer(2, 2)}, {0, 1}},
      {"timer blocks a later interrupt of equal priority", {Timer(1, 3), Interrupt("B", 2, 3)}, {0, 1}},
      {"more urgent interrupt after a timer", {Timer(1, 5), Interrupt("B", 2, 1)}, {1, 0}},
      {"priority 0xFFFF is chosen", {Interrupt("A", 1, 0xFFFF)}, {0}},
      {"program 0 is never chosen", {Interrupt("G", 0, 0), Interrupt("B", 2, 5)}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResKernelReset();
    Resource res(c.tasks);
    ASSERT_EQ(LzsIpInitTask(), 0);
    for (u16 i = 0; i < c.tasks.size(); ++i) Wake(res.Rec(i));
    std::vector<u32> expect(c.tasks.size(), 0);
    auto check = [&] {
      for (u16 i = 0; i < c.tasks.size(); ++i)
        if (c.tasks[i].pgm) {
          EXPECT_EQ(Counter(res, i), expect[i]) << "task " << i;
        }
    };
    for (u16 task : c.order) {
      EXPECT_EQ(LzsIpRunCycle(), 0);
      ++expect[task];
      check();
      EXPECT_EQ(res.Rec(task).wTaskState, kTaskStateSleep);
    }
    EXPECT_EQ(LzsIpRunCycle(), 0);  // nothing left waiting
    check();
  }
}

TEST_F(Sched, CyclicTaskRunsEveryDividerPassesAndFirstAfterThem) {
  Resource res({Cyclic(1, 0), Cyclic(2, 1), Cyclic(3, 3)});
  ASSERT_EQ(LzsIpInitTask(), 0);
  const u32 third[] = {0, 0, 1, 1, 1, 2, 2, 2, 3};
  for (u32 pass = 1; pass <= 9; ++pass) {
    EXPECT_EQ(LzsIpRunCycle(), 0);
    EXPECT_EQ(Counter(res, 0), pass);
    EXPECT_EQ(Counter(res, 1), pass);
    EXPECT_EQ(Counter(res, 2), third[pass - 1]) << "pass " << pass;
  }
}

TEST_F(Sched, TimerPeriodsKeepTheirGridWhenARunIsLate) {
  Resource res({Timer(1, 1, 100)});
  ASSERT_EQ(ColdStart(), 0);
  struct Step {
    u32 tick;
    u32 runs;
    u32 lastTime;
  };
  const Step steps[] = {
      {1000, 1, 1000},  // first run: the period starts now
      {1099, 1, 1000},  // 99 ms: not yet
      {1100, 2, 1100},
      {1230, 3, 1200},  // late: the next period still starts at 1200
      {1299, 3, 1200},
      {1300, 4, 1300},
  };
  for (const Step& s : steps) {
    ResClockAdvance(s.tick - LzsEnvGetTickCount());
    ASSERT_EQ(LzsEnvGetTickCount(), s.tick);
    LzsIpOnSystemTick(s.tick);
    LzsIpMainLoop();
    EXPECT_EQ(Counter(res, 0), s.runs) << "tick " << s.tick;
    EXPECT_EQ(res.Rec(0).dLastTime, s.lastTime) << "tick " << s.tick;
    EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateSleep);
  }
}

TEST_F(Sched, TickCountsElapsedTimeAcrossTheWrapOfTheCounter) {
  struct Case {
    u32 period;
    u16 state;
  };
  for (Case c : {Case{32, kTaskStateWait}, Case{33, kTaskStateSleep}}) {
    ResKernelReset();
    Resource res({Timer(1, 1, c.period)});
    ASSERT_EQ(LzsIpInitTask(), 0);
    SetRun(true);
    res.Rec(0).dLastTime = 0xFFFFFFF0;  // 16 ms before the wrap
    EXPECT_EQ(LzsIpOnSystemTick(0x10), 0);
    EXPECT_EQ(res.Rec(0).wTaskState, c.state) << "period " << c.period;
  }
}

TEST_F(Sched, TickWakesOnlyWhileRunningAndReportsADueTaskStillRunning) {
  Resource res({Timer(1, 1, 10), Timer(2, 1, 10)});
  ASSERT_EQ(LzsIpInitTask(), 0);
  EXPECT_EQ(LzsIpOnSystemTick(500), 0);  // stopped: nothing happens
  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateSleep);
  SetRun(true);
  res.Rec(0).wTaskState = kTaskStateRun;
  EXPECT_EQ(LzsIpOnSystemTick(500), 1);
  EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateSleep);  // the scan stopped at the running task
  res.Rec(0).wTaskState = kTaskStateSleep;
  u16 awake = wNonSleepingTasks_g;
  EXPECT_EQ(LzsIpOnSystemTick(500), 0);
  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateWait);
  EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateWait);
  EXPECT_EQ(wNonSleepingTasks_g, awake + 2);
  EXPECT_EQ(LzsIpOnSystemTick(501), 0);  // already waiting: not counted again
  EXPECT_EQ(wNonSleepingTasks_g, awake + 2);
}

// A timer task preempted by an interrupt task: the current kernel keeps it Interrupted and resumes
// it without reading inputs again or moving its period; the earlier kernel lets it wait, so that
// its inputs are read again and its period moves on once more when it resumes.
TEST_F(Sched, APreemptedTimerTaskByGeneration) {
  static int reads;
  static bool raised;
  reads = 0;
  raised = false;
  LzsPlcHooks_g.readProcImg = [] {
    ++reads;
    if (!raised) raised = LzsIpTriggerInterruptString("EV") == 0;
    return u8(0);
  };
  Resource res({Timer(1, 5, 10), Interrupt("EV", 2, 1)});
  ASSERT_EQ(ColdStart(), 0);
  res.Rec(0).wTaskState = kTaskStateWait;
  res.Rec(0).dLastTime = 100;
  ++wNonSleepingTasks_g;
  // The timer task, stopped before its first instruction, and the interrupt task in the same pass.
  EXPECT_EQ(LzsIpRunCycle(), 0);
  EXPECT_TRUE(raised);
  EXPECT_EQ(Counter(res, 0), 0u);
  EXPECT_EQ(Counter(res, 1), 1u);
  EXPECT_EQ(res.Rec(0).wTaskState, kLegacyGeneration ? kTaskStateWait : kTaskStateInterrupted);
  EXPECT_EQ(res.Rec(0).dLastTime, 110u);
  EXPECT_EQ(LzsIpRunCycle(), 0);  // the timer task again, at its saved position
  EXPECT_EQ(Counter(res, 0), 1u);
  EXPECT_EQ(res.Rec(0).dLastTime, kLegacyGeneration ? 120u : 110u);
  EXPECT_EQ(reads, kLegacyGeneration ? 3 : 2);
  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateSleep);
}

// Firmware functions of table 1 for the next test: 0 requests preemption, 1 stops the run at once
// (as set-state 0 does).
u8 FwPreempt() {
  Status_g.fetch_or(kIpTimerTaskNow);
  return 0;
}
u8 FwStopNow() {
  LzsCtlStopNow();
  return 0;
}
const tLzsIecFB kStopFns[] = {FwPreempt, FwStopNow};

// Why a run stopped before its cycle's end decides the state its task is left in. A preempted
// cyclic task is Interrupted in both kernels, and the current one also notes it as the cyclic task
// to resume first; a preempted timer task is Interrupted in the current kernel and waits in the
// earlier one; a run stopped for another reason leaves either kind waiting.
TEST_F(Sched, TheStopOfARunDecidesTheTaskStateByGeneration) {
  struct Case {
    const char* what;
    bool timer;
    u16 fn;
    u16 current, earlier;  // task state after the pass
    u16 resumeCurrent;     // cyclic task to resume first, current kernel (the earlier keeps none)
  };
  const Case cases[] = {
      {"cyclic task preempted", false, 0, kTaskStateInterrupted, kTaskStateInterrupted, 0},
      {"cyclic task stopped", false, 1, kTaskStateWait, kTaskStateWait, kLzsNoTask},
      {"timer task preempted", true, 0, kTaskStateInterrupted, kTaskStateWait, kLzsNoTask},
      {"timer task stopped", true, 1, kTaskStateWait, kTaskStateWait, kLzsNoTask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResKernelReset();
    Resource res({c.timer ? ResTask{"T1", 1, kTaskTimer, 1, 100, kit::CallThenCount()}
                          : Cyclic(1, 0, kit::CallThenCount())});
    LzsIecSetFBTable(1, kStopFns, 2);
    ASSERT_EQ(ColdStart(), 0);
    kit::PlantCall(res, 0, c.fn);
    if (c.timer) Wake(res.Rec(0));
    EXPECT_EQ(LzsIpRunCycle(), 0);
    EXPECT_EQ(Counter(res, 0), 0u);  // stopped right after the call
    EXPECT_EQ(res.Rec(0).wTaskState, kLegacyGeneration ? c.earlier : c.current);
    EXPECT_EQ(wInterruptedCyclicTask_g, kLegacyGeneration ? kLzsNoTask : c.resumeCurrent);
  }
}

// A timer task whose last run stopped at a breakpoint: when it is chosen again the current kernel
// starts its period at that moment, the earlier kernel keeps the period it had.
TEST_F(Sched, ATimerTaskChosenAfterABreakpointByGeneration) {
  Resource res({Timer(1, 1, 100)});
  ASSERT_EQ(ColdStart(), 0);
  ResClockAdvance(1250 - LzsEnvGetTickCount());
  res.Rec(0).dLastTime = 1000;
  res.Rec(0).TaskData.m_Status = kIpExecBrkCmd;
  Wake(res.Rec(0));
  EXPECT_EQ(LzsIpRunCycle(), 0);
  EXPECT_EQ(Counter(res, 0), 1u);
  EXPECT_EQ(res.Rec(0).dLastTime, kLegacyGeneration ? 1000u : 1250u);
}

// At a breakpoint (the kernel stopped, the interpreter halted) the current kernel's tick still
// wakes a due timer task; the earlier kernel's does not.
TEST_F(Sched, TickAtABreakpointByGeneration) {
  Resource res({Timer(1, 1, 10)});
  ASSERT_EQ(LzsIpInitTask(), 0);
  Status_g.fetch_or(kIpExecBrkCmd);
  EXPECT_EQ(LzsIpOnSystemTick(500), 0);
  Status_g.fetch_and(u8(~kIpExecBrkCmd));
  EXPECT_EQ(res.Rec(0).wTaskState, kLegacyGeneration ? kTaskStateSleep : kTaskStateWait);
}

TEST_F(Sched, TriggerWakesTheInterruptTaskOfItsNameOnly) {
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // fills the 32-byte field
  Resource res({Cyclic(1), Interrupt("EV", 2, 5), Interrupt(full, 3, 5), Interrupt("G0", 0, 5), Timer(4, 5)});
  ASSERT_EQ(LzsIpInitTask(), 0);
  tLzsResourceSegmentTables& ev = res.Rec(1);

  EXPECT_EQ(LzsIpTriggerInterruptString("EV"), 0);  // stopped: ignored
  EXPECT_EQ(ev.wTaskState, kTaskStateSleep);

  SetRun(true);
  const u16 awake = wNonSleepingTasks_g;
  // Other names, other case, a prefix, a timer task, program 0, the field one byte short or long.
  for (const std::string& miss : {std::string("NOPE"), std::string("ev"), std::string("E"), std::string("T4"),
                                   std::string("G0"), full.substr(0, 31), full + "6"})
    EXPECT_EQ(LzsIpTriggerInterruptString(miss.c_str()), 1) << miss;
  EXPECT_EQ(LzsIpTriggerInterruptString(nullptr), 1);
  EXPECT_EQ(wNonSleepingTasks_g, awake);
  EXPECT_EQ(res.Rec(3).wTaskState, kTaskStateSleep);  // program 0 is never woken

  EXPECT_EQ(LzsIpTriggerInterruptString(full.c_str()), 0);
  EXPECT_EQ(res.Rec(2).wTaskState, kTaskStateWait);
  EXPECT_EQ(LzsIpTriggerInterruptString("EV"), 0);
  EXPECT_EQ(ev.wTaskState, kTaskStateWait);
  EXPECT_EQ(wNonSleepingTasks_g, awake + 2);
  EXPECT_EQ(LzsIpTriggerInterruptString("EV"), 0);  // a second trigger queues nothing
  EXPECT_EQ(wNonSleepingTasks_g, awake + 2);
  for (u16 s : {kTaskStateRun, kTaskStateInterrupted}) {
    ev.wTaskState = s;
    EXPECT_EQ(LzsIpTriggerInterruptString("EV"), 1);
    EXPECT_EQ(ev.wTaskState, s);
  }

  // At a breakpoint the kernel is stopped, yet triggers count.
  SetRun(false);
  ev.wTaskState = kTaskStateSleep;
  Status_g.store(kIpExecBrkCmd);
  EXPECT_EQ(LzsIpTriggerInterruptString("EV"), 0);
  EXPECT_EQ(ev.wTaskState, kTaskStateWait);
  Status_g.store(0);
}

TEST_F(Sched, TriggerRequestsPreemptionFromTheCurrentTaskItOutranks) {
  Resource res({Cyclic(1), Interrupt("EV", 2, 5)});
  ASSERT_EQ(LzsIpInitTask(), 0);
  SetRun(true);
  struct Case {
    u16 type, prio, awake;
    bool preempt;
  };
  const Case cases[] = {
      {kTaskCyclic, 0, 1, true},      // cyclic tasks are always preempted
      {kTaskInterrupt, 1, 1, false},  // more urgent than the woken task
      {kTaskTimer, 5, 1, false},      // equal priority
      {kTaskInterrupt, 9, 1, true},   // less urgent
      {kTaskInterrupt, 1, 0, true},   // no task awake
      {kTaskUndef, 1, 1, true},       // nothing run since the start
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lk(LzsIpSchedLock());
      wCurrentTaskType_g = c.type;
      wCurrentTaskPrio_g = c.prio;
      wNonSleepingTasks_g = c.awake;
      res.Rec(1).wTaskState = kTaskStateSleep;
    }
    Status_g.store(0);
    EXPECT_EQ(LzsIpTriggerInterruptString("EV"), 0);
    EXPECT_EQ((Status_g.load() & kIpTimerTaskNow) != 0, c.preempt) << "type " << c.type << " prio " << c.prio;
  }
  Status_g.store(0);
}

TEST_F(Sched, PreemptedCyclicTaskResumesWithoutReadingInputsOrForcingAgain) {
  static std::string calls;
  LzsPlcHooks_g.readProcImg = [] { return calls += 'R', u8(0); };
  LzsPlcHooks_g.force = [] { return calls += 'F', u8(255); };
  LzsPlcHooks_g.writeProcImg = [] { return calls += 'W', u8(0); };
  Resource res({Cyclic(1, 0, kit::CallThenCount()), Interrupt("EV", 2, 1)});
  ASSERT_EQ(ColdStart(), 0);
  kit::PlantCall(res, 0, 0);  // the call raises "EV" from inside the cyclic task

  struct Step {
    const char* calls;  // hooks called by the pass
    u32 cyclic, interrupt;
  };
  const Step steps[] = {
      {"RFRFFW", 0, 1},  // preempted right after the call; the interrupt task runs a whole cycle
      {"FW", 1, 1},      // the cyclic task goes on where it stopped
  };
  for (const Step& s : steps) {
    calls.clear();
    EXPECT_EQ(LzsIpMainLoop(), 255);
    EXPECT_EQ(calls, s.calls);
    EXPECT_EQ(Counter(res, 0), s.cyclic);
    EXPECT_EQ(Counter(res, 1), s.interrupt);
  }
  EXPECT_EQ(res.Info(0).dwCount, 1u);
  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateWait);
  EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateSleep);
}

// A request raised between two runs stops the next run before its first instruction, and one
// raised after the scan's last run finds no run to stop: either way the interrupt task runs in the
// same pass.
TEST_F(Sched, APreemptionRequestRaisedBetweenRunsIsServedInTheSamePass) {
  static u32 raiseAt;
  static u32 ends;
  static bool raised;
  struct Step {
    u32 first, second, interrupt;
  };
  struct Case {
    const char* what;
    u32 raiseAt;  // the cycle end that raises "EV"
    std::vector<Step> current, earlier;
  };
  // The earlier kernel keeps no interrupted cyclic task: the scan starts again at task 0 and
  // resumes the second task when it reaches it.
  const Case cases[] = {
      {"between the two cyclic tasks",
       1,
       {{1, 0, 1}, {1, 1, 1}, {2, 2, 1}},  // the second task goes on, the scan resuming at it
       {{1, 0, 1}, {2, 1, 1}, {3, 2, 1}}},
      {"after the scan's last run", 2, {{1, 1, 1}, {2, 2, 1}}, {{1, 1, 1}, {2, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResKernelReset();
    LzsPlcHooks_g.writeProcImg = [] {
      if (++ends == raiseAt) raised = LzsIpTriggerInterruptString("EV") == 0;
      return u8(0);
    };
    Resource res({Cyclic(1), Cyclic(2), Interrupt("EV", 3, 1)});
    ASSERT_EQ(ColdStart(), 0);
    ends = 0;
    raiseAt = c.raiseAt;
    raised = false;
    int pass = 0;
    for (const Step& s : kLegacyGeneration ? c.earlier : c.current) {
      EXPECT_EQ(LzsIpMainLoop(), 255);
      ++pass;
      EXPECT_EQ(Counter(res, 0), s.first) << "pass " << pass;
      EXPECT_EQ(Counter(res, 1), s.second) << "pass " << pass;
      EXPECT_EQ(Counter(res, 2), s.interrupt) << "pass " << pass;
    }
    EXPECT_TRUE(raised);
  }
}

// A timer or interrupt task preempted by a more urgent one is followed by it in the same pass and
// resumes in the next; a less urgent one woken by a running task waits for the next pass.
TEST_F(Sched, ARunPreemptedByAMoreUrgentTaskIsFollowedByItInTheSamePass) {
  struct Case {
    const char* what;
    ResTask raiser;  // task 0: raises "EV" from inside its cycle
    u16 evPrio;
    u32 afterFirst[2], afterSecond[2];  // cycles of the raiser and of "EV"
  };
  auto raising = [](ResTask t) {
    t.il = kit::CallThenCount();
    return t;
  };
  const Case cases[] = {
      {"timer task, more urgent interrupt task", raising(Timer(1, 5)), 1, {0, 1}, {1, 1}},
      {"interrupt task, more urgent one", raising(Interrupt("A", 1, 5)), 1, {0, 1}, {1, 1}},
      {"timer task, less urgent interrupt task", raising(Timer(1, 1)), 5, {1, 0}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResKernelReset();
    LzsIecSetFBTable(1, kit::kFwTable, 3);
    Resource res({c.raiser, Interrupt("EV", 2, c.evPrio)});
    ASSERT_EQ(LzsIpInitTask(), 0);
    kit::PlantCall(res, 0, 0);
    SetRun(true);
    Wake(res.Rec(0));
    EXPECT_EQ(LzsIpRunCycle(), 0);
    EXPECT_EQ(Counter(res, 0), c.afterFirst[0]);
    EXPECT_EQ(Counter(res, 1), c.afterFirst[1]);
    EXPECT_EQ(LzsIpRunCycle(), 0);
    EXPECT_EQ(Counter(res, 0), c.afterSecond[0]);
    EXPECT_EQ(Counter(res, 1), c.afterSecond[1]);
    EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateSleep);
    EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateSleep);
  }
}

// The watchdog's clock for the next test: every reading is 5 ms later and raises "EV", as an
// interrupt every 5 ms would.
u32 watchdogNow = 0;
u32 ClockWithInterrupts() {
  LzsIpTriggerInterruptString("EV");
  return watchdogNow += 5;
}

TEST_F(Sched, WatchdogStopsAnEndlessCycleThatInterruptsKeepPreempting) {
  Resource res({Cyclic(1, 0, "loop: JMP loop"), Interrupt("EV", 2, 1), Interrupt("ERROR", 3, 2)});
  ASSERT_EQ(ColdStart(), 0);
  watchdogNow = 0;
  IpSetCycleWatchdog(20, ClockWithInterrupts);
  int passes = 0;
  for (; passes < 200 && LzsSysGetStatus(kLzsSysRun); ++passes) LzsIpMainLoop();
  EXPECT_LT(passes, 200) << "the endless cycle was never stopped";
  EXPECT_GE(Counter(res, 1), 2u);  // the interrupt task did preempt it
  EXPECT_EQ(LzsIpGetIpErrCode(), kLzsCycleLengthExceeded);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysError), 255);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  EXPECT_EQ(SignaledEventTaskType_g, kEventTaskProgExecError);
}

TEST_F(Sched, RunTimeErrorStopsTheControllerAndSignalsTheErrorTaskWithItsCause) {
  struct Case {
    const char* what;
    std::string il;
    bool fwFail;
    u8 ipErr;
    u8 cause;
    u32 errNum;
  };
  const Case cases[] = {
      {"division by zero", kit::kDivByZero, false, kIpDivisionByZero, kEventTaskDivByZeroError, 2001},
      {"array index", "LD_NEAR_4 0x7000\nRET", false, kIpArryIndexInvalid, kEventTaskArrayIndexError, 2002},
      {"firmware", kit::CallThenCount(), true, kIpFirmwareExecError, kEventTaskFwFbExecError, 3003},
      {"invalid opcode", ".byte 0x64", false, kIpOpcodeInvalid, kEventTaskProgExecError, 2003},
      {"cycle watchdog", "loop: JMP loop", false, kLzsCycleLengthExceeded, kEventTaskProgExecError, 1101},
  };
  for (bool withErrorTask : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (withErrorTask ? " with ERROR task" : " without ERROR task"));
      SetUp();
      IpSetCycleWatchdog(20, nullptr);  // the endless loop ends after 20 ms instead of 500
      std::vector<ResTask> tasks{Cyclic(1, 0, c.il)};
      if (withErrorTask) tasks.push_back(Interrupt("ERROR", 2, 1));
      Resource res(tasks);
      ASSERT_EQ(ColdStart(), 0);
      if (c.fwFail) kit::PlantCall(res, 0, 2);
      ASSERT_EQ(Vexa_State.load(), 1);
      kit::states.clear();

      EXPECT_EQ(LzsIpRunCycle(), kLzsIpExecError);
      EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
      EXPECT_EQ(LzsSysGetStatus(kLzsSysError), 255);
      EXPECT_EQ(bLastPlcErr_l, kLzsIpExecError);
      EXPECT_EQ(LzsIpGetIpErrCode(), c.ipErr);
      EXPECT_EQ(LzsInfGetErrorEntry(bLastPlcErr_l)->m_dErrNum, c.errNum);
      if (withErrorTask) {
        EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateSoftStopReq}));
        EXPECT_EQ(SignaledEventTaskType_g, c.cause);
        EXPECT_EQ(wSignaledEventTaskNum_g, 1);
        EXPECT_EQ(LzsIpMainLoop(), 255);  // the ERROR task runs
        EXPECT_EQ(Counter(res, 1), 1u);
        EXPECT_EQ(LzsIpGetIpErrCode(), c.ipErr);  // its own run keeps the cause
      }
      EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateSoftStopReq, kLzsStateSoftStopped}));
      EXPECT_EQ(SignaledEventTaskType_g, kEventTaskUnknown);
      EXPECT_EQ(Vexa_State.load(), 0);
      EXPECT_EQ(Counter(res, 0), 0u);
    }
  }
}

TEST_F(Sched, StartsPutTaskStatesAndMarkersBackAsADownloadLeavesThem) {
  static int reads;
  reads = 0;
  LzsPlcHooks_g.readProcImg = [] { return ++reads, u8(0); };
  Resource res({Cyclic(1), Timer(2, 1, 1000)});
  ASSERT_EQ(ColdStart(), 0);
  // What a run may leave behind: a preempted cyclic task, a timer task waiting, stale markers.
  res.Rec(0).wTaskState = kTaskStateInterrupted;
  res.Rec(0).wCurrentPrio = 9;
  res.Rec(1).wTaskState = kTaskStateWait;
  wInterruptedCyclicTask_g = 0;
  wTimerTaskWaiting_g = 1;
  wNonSleepingTasks_g = 7;
  ASSERT_EQ(LzsCtlSetState(0), 0);
  ASSERT_EQ(ColdStart(), 0);

  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateWait);
  EXPECT_EQ(res.Rec(0).wCurrentPrio, 0);
  EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateSleep);
  EXPECT_EQ(wNonSleepingTasks_g, 1);
  EXPECT_EQ(wInterruptedCyclicTask_g, kLzsNoTask);
  EXPECT_EQ(wTimerTaskWaiting_g, kLzsNoTask);
  LzsIpOnSystemTick(LzsEnvGetTickCount());
  EXPECT_EQ(LzsIpMainLoop(), 255);
  EXPECT_EQ(Counter(res, 0), 1u);
  EXPECT_EQ(reads, 1);  // a fresh cycle, not a resumption
  EXPECT_EQ(Counter(res, 1), 0u);  // the timer waits for its period
}

TEST_F(Sched, MarkersNamingNoTaskAreIgnored) {
  Resource res({Cyclic(1)});
  ASSERT_EQ(LzsIpInitTask(), 0);
  wTimerTaskWaiting_g = 200;
  wInterruptTaskWaiting_g = 201;
  wInterruptedCyclicTask_g = 202;
  EXPECT_EQ(LzsIpRunCycle(), 0);
  EXPECT_EQ(Counter(res, 0), 1u);
}

TEST_F(Sched, CyclicScanResumesAtTheTaskOfTheBreakpointProgram) {
  struct Case {
    std::vector<u16> pgms;
    u16 breakPgm;
    std::vector<u32> first, second;  // runs per task after one and two passes (program 0: none)
  };
  const Case current[] = {
      {{0, 1, 2, 3}, 2, {0, 0, 1, 1}, {0, 1, 2, 2}},
      {{7, 5, 9}, 9, {0, 0, 1}, {1, 1, 2}},  // numbers other than the positions
      {{7, 5, 9}, 4, {1, 1, 1}, {2, 2, 2}},  // no such program: from the first task
  };
  // The earlier kernel takes the value as a task index, clamped to the task count.
  const Case earlier[] = {
      {{0, 1, 2, 3}, 2, {0, 0, 1, 1}, {0, 1, 2, 2}},
      {{7, 5, 9}, 1, {0, 1, 1}, {1, 2, 2}},
      {{7, 5, 9}, 9, {1, 1, 1}, {2, 2, 2}},       // beyond the tasks: from the first task
      {{7, 5, 9}, 0xFFFF, {1, 1, 1}, {2, 2, 2}},  // never stops the cyclic tasks for good
  };
  for (const Case& c : kLegacyGeneration ? std::span<const Case>(earlier) : std::span<const Case>(current)) {
    SCOPED_TRACE(c.breakPgm);
    ResKernelReset();
    std::vector<ResTask> tasks;
    for (u16 p : c.pgms) tasks.push_back(Cyclic(p));
    Resource res(tasks);
    ASSERT_EQ(LzsIpInitTask(), 0);
    wLastBreakPointPrg_g = c.breakPgm;
    for (const auto* expect : {&c.first, &c.second}) {
      EXPECT_EQ(LzsIpRunCycle(), 0);
      for (u16 i = 0; i < tasks.size(); ++i)
        if (c.pgms[i]) {
          EXPECT_EQ(Counter(res, i), (*expect)[i]) << "task " << i;
        }
    }
    EXPECT_EQ(wLastBreakPointPrg_g, kLegacyGeneration ? 0 : kLzsNoTask);  // taken by the first scan
  }
}

TEST_F(Sched, AwakeCountNeverWrapsBelowZero) {
  Resource res({Interrupt("STOP", 1, 1)});
  ASSERT_EQ(LzsIpInitTask(), 0);
  // An event task preempted (the earlier kernel's waits instead), never counted awake.
  res.Rec(0).wTaskState = kLegacyGeneration ? kTaskStateWait : kTaskStateInterrupted;
  wNonSleepingTasks_g = 0;
  EXPECT_EQ(LzsIpRunCycle(), 0);
  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateSleep);
  EXPECT_EQ(wNonSleepingTasks_g, 0);
}

TEST_F(Sched, StatisticsOfCompletedCycles) {
  Resource res({Cyclic(1)});
  struct Cycle {
    u32 start, end;
    u32 count, last, min, max, avg, total, totalCount;
  };
  const Cycle cycles[] = {
      {100, 110, 1, 10, 10, 10, 10, 10, 1},
      {200, 230, 2, 30, 10, 30, 20, 40, 2},
      {0xFFFFFFF8, 8, 3, 16, 10, 30, 18, 56, 3},  // the tick wrapped during the cycle
  };
  for (const Cycle& c : cycles) {
    LzsIpStartTaskInfo(0, c.start);
    LzsIpEndTaskInfo(0, c.end);
    const tTaskInfo& t = res.Info(0);
    EXPECT_EQ(t.dwCount, c.count);
    EXPECT_EQ(t.dwLastCT, c.last);
    EXPECT_EQ(t.dwMinCT, c.min);
    EXPECT_EQ(t.dwMaxCT, c.max);
    EXPECT_EQ(t.dwAverageCT, c.avg);
    EXPECT_EQ(t.dwTotalCT, c.total);
    EXPECT_EQ(t.dwTotalCTCount, c.totalCount);
  }
  // The total would overflow: the average starts again with this cycle.
  res.Info(0).dwTotalCT = 0xFFFFFFF0;
  LzsIpStartTaskInfo(0, 1000);
  LzsIpEndTaskInfo(0, 1032);
  EXPECT_EQ(res.Info(0).dwTotalCT, 32u);
  EXPECT_EQ(res.Info(0).dwTotalCTCount, 1u);
  EXPECT_EQ(res.Info(0).dwAverageCT, 32u);
  EXPECT_EQ(res.Info(0).dwCount, 4u);
  LzsIpEndTaskInfo(7, 0);  // no such task: nothing happens
}

TEST_F(Sched, InitTaskRefusesWithoutResourceOrWhileRunningAndRegistersItsResult) {
  EXPECT_EQ(LzsIpInitTask(), kLzsInvalidPgm);
  EXPECT_EQ(bLastPlcErr_l, 0);  // 238 is not registered without a valid resource
  Resource res({Cyclic(1)});
  LzsSysSetStatus(kLzsSysRun, 1);
  EXPECT_EQ(LzsIpInitTask(), kLzsModeErr);
  EXPECT_EQ(bLastPlcErr_l, kLzsModeErr);
}

}  // namespace
