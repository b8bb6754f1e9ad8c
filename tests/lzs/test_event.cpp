// Event tasks: finding them by name, which task an event starts, ETRC, the finish reports and the
// signal's refusals.
#include <optional>
#include <vector>

#include "lzs/online/lzs_dwl.h"
#include "oem/lzs_env_tick.h"
#include "tests/lzs/test_sched_kit.h"

namespace {

using kit::Counter;

struct Event : kit::Kernel {};

// Each task's code is the counting body, so Counter(res, i) later tells how often the task at
// position i has run.
ResTask Ev(const char* name, u16 pgm, u16 type = kTaskInterrupt) { return {name, pgm, type, 1, 0, kit::Count()}; }

// The numbers found are zero-based positions in the resource, not program numbers: STARTUP is
// program 1 but is found as 0.
TEST_F(Event, SearchFindsTheLastInterruptTaskOfEachNameOutsideProgramZero) {
  EXPECT_EQ(LzsIpEventTaskSearch(), kLzsInvalidPgm);
  EXPECT_EQ(wStopTaskNum_g, kLzsNoTask);
  // The second STOP, at position 4, wins over the one at 1. Neither ERROR qualifies, one being
  // program 0 and the other cyclic, so that number stays kLzsNoTask. STARTUP2 shows that a name
  // must match in full, as it does not displace position 0.
  Resource res({Ev("STARTUP", 1), Ev("STOP", 2), Ev("ERROR", 0), Ev("ERROR", 3, kTaskCyclic), Ev("STOP", 4),
                Ev("WINSHUTDOWN", 5), Ev("STARTUP2", 6)});
  EXPECT_EQ(LzsIpEventTaskSearch(), 0);
  EXPECT_EQ(wStartTaskNum_g, 0);
  EXPECT_EQ(wStopTaskNum_g, 4);
  EXPECT_EQ(wErrorTaskNum_g, kLzsNoTask);
  EXPECT_EQ(wWinShutdownTaskNum_g, 5);
  EXPECT_EQ(wSignaledEventTaskNum_g, kLzsNoTask);
}

TEST_F(Event, EachEventStartsItsTaskOrReportsAtOnceWithoutOne) {
  struct Case {
    u8 type;
    u16 task;   // with all four event tasks
    u8 report;  // without any: the state reported at once, 0 for none
  };
  // For example, type 5 starts the task at position 1 (STOP) when there is one, and without one
  // reports state 6 at once. Types 12 to 14 have a task but report nothing without it.
  const Case cases[] = {
      {0, kLzsNoTask, 0},  {1, 0, 137},  {2, 0, 137},  {3, 0, 137},  {4, 0, 137},  {5, 1, 6},
      {6, 1, 7},           {7, 1, 7},    {8, 2, 7},    {9, 2, 7},    {10, 2, 7},   {11, 2, 7},
      {12, 3, 0},          {13, 2, 0},   {14, 2, 0},   {15, kLzsNoTask, 0}, {200, kLzsNoTask, 0},
  };
  {
    Resource res({Ev("STARTUP", 1), Ev("STOP", 2), Ev("ERROR", 3), Ev("WINSHUTDOWN", 4)});
    for (const Case& c : cases) {
      // Each case needs a fresh search and a cleared event flag, since a stop event still waiting
      // from the case before would make the signal return kLzsModeErr.
      LzsIpEventTaskSearch();
      LzsSysSetStatus(kLzsSysEventTask, 0);
      kit::states.clear();
      EXPECT_EQ(LzsIpEventTaskSignal(c.type), 0);
      EXPECT_EQ(wSignaledEventTaskNum_g, c.task) << "type " << int(c.type);
      EXPECT_EQ(LzsSysGetStatus(kLzsSysEventTask) != 0, c.task != kLzsNoTask) << "type " << int(c.type);
      // With a task to run, the signal itself reports no state; the report is due when the task
      // finishes.
      EXPECT_TRUE(kit::states.empty());
    }
  }
  SetUp();
  Resource none({Ev("C", 1, kTaskCyclic)});
  for (const Case& c : cases) {
    kit::states.clear();
    EXPECT_EQ(LzsIpEventTaskSignal(c.type), 0);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysEventTask), 0);
    EXPECT_EQ(SignaledEventTaskType_g, kEventTaskUnknown);
    EXPECT_EQ(kit::states, c.report ? std::vector<u8>{c.report} : std::vector<u8>{}) << "type " << int(c.type);
  }
}

TEST_F(Event, EtrcKeepsTheEventTaskRunningBeforeAnySchedulerPass) {
  Resource res({{"STARTUP", 1, kTaskInterrupt, 1, 0, kit::CallThenCount()}, Ev("C", 2, kTaskCyclic)});
  kit::PlantCall(res, 0, 1);
  kit::etrcMore = 2;
  ASSERT_EQ(LzsColdStart(), 0);
  struct Cycle {
    u8 runState, cycles;
    u32 elapsed;
    u32 cyclicRuns;
  };
  // etrcMore = 2 asks for two further cycles, so the run state reads 1, 1, 0 over three passes.
  // The clock moves 10 after each pass, which gives elapsed times of 0, 10 and 20, and the cyclic
  // task's count stays 0 throughout.
  const Cycle cycles[] = {{1, 1, 0, 0}, {1, 2, 10, 0}, {0, 3, 20, 0}};
  for (const Cycle& c : cycles) {
    EXPECT_EQ(LzsIpMainLoop(), 255);
    EXPECT_EQ(kit::etrcLast[0], c.runState);
    EXPECT_EQ(kit::etrcLast[1], kEventTaskColdStart);
    EXPECT_EQ(kit::etrcLast[2], c.cycles);
    EXPECT_EQ(kit::etrcLast[3], kEventTaskSuccess);
    EXPECT_EQ(kit::etrcElapsed, c.elapsed);
    EXPECT_EQ(Counter(res, 1), c.cyclicRuns);
    ResClockAdvance(10);
  }
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateColdStart, kLzsStateStartupTaskFinished}));
  EXPECT_EQ(LzsSysGetStatus(kLzsSysEventTask), 0);
  EXPECT_EQ(LzsIpMainLoop(), 255);
  EXPECT_EQ(Counter(res, 1), 1u);  // now the scheduler runs
  // The task stays in Run after its event: a name trigger cannot start it.
  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateRun);
  EXPECT_EQ(LzsIpTriggerInterruptString("STARTUP"), 1);

  // The outputs start at 9 so that the zeros expected below prove that the call wrote them.
  u8 rs = 9, ev = 9, err = 9;
  u32 el = 9, cy = 9;
  EXPECT_EQ(LzsIpEventTaskRunCtrl(1, &rs, &ev, &el, &cy, &err), 0);  // nothing signalled
  EXPECT_EQ((std::vector<u32>{rs, ev, el, cy, err}), (std::vector<u32>{0, 0, 0, 0, kEventTaskNoEventTask}));
  EXPECT_EQ(LzsSysGetStatus(kLzsSysEventTask), 0);
}

TEST_F(Event, DeletingTheResourceEndsTheEventItsTaskStillRuns) {
  Resource res({Ev("STOP", 1), Ev("C", 2, kTaskCyclic)});
  LzsIpEventTaskSearch();
  ASSERT_EQ(LzsIpEventTaskSignal(kEventTaskSoftStop), 0);
  ASSERT_TRUE(LzsIpEventTaskStopPending());
  // Cleared here so that the soft-stopped state seen below can only come from the deletion. Code
  // that loops until kLzsSysEventTask drops would otherwise wait for a task that no longer exists.
  kit::states.clear();
  LzsDwlDeleteResource();
  EXPECT_EQ(kit::states, std::vector<u8>{kLzsStateSoftStopped});
  EXPECT_FALSE(LzsIpEventTaskStopPending());
  EXPECT_EQ(LzsSysGetStatus(kLzsSysEventTask), 0);
  EXPECT_EQ(wStopTaskNum_g, kLzsNoTask);
}

TEST_F(Event, SignalIsRefusedWhileRunningOrWhileTheStopEventWaits) {
  Resource res({Ev("STARTUP", 1), Ev("STOP", 2)});
  LzsSysSetStatus(kLzsSysRun, 1);
  EXPECT_EQ(LzsIpEventTaskSignal(kEventTaskSoftStop), kLzsModeErr);
  EXPECT_EQ(wSignaledEventTaskNum_g, kLzsNoTask);
  LzsSysSetStatus(kLzsSysRun, 0);
  EXPECT_EQ(LzsIpEventTaskSignal(kEventTaskSoftStop), 0);
  EXPECT_TRUE(LzsIpEventTaskStopPending());
  // The refused signal must leave the waiting stop event as it was, with both its task number and
  // its type.
  EXPECT_EQ(LzsIpEventTaskSignal(kEventTaskColdStart), kLzsModeErr);  // not started, and said so
  EXPECT_EQ(wSignaledEventTaskNum_g, 1);
  EXPECT_EQ(SignaledEventTaskType_g, kEventTaskSoftStop);
  // One cycle is enough here: STOP counts once, its finish reports the soft stop, and the event no
  // longer blocks new signals.
  EXPECT_EQ(LzsIpEventTaskRunCycle(), 0);
  EXPECT_EQ(Counter(res, 1), 1u);
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateSoftStopped}));
  EXPECT_FALSE(LzsIpEventTaskStopPending());
}

// A division by zero in STARTUP must not leave the event open, or the cyclic task would never get
// its turn. The first pass goes to the event and the second runs the cyclic task, hence a count of
// 1 after two passes.
TEST_F(Event, AFailingEventTaskStillFinishesItsEvent) {
  Resource res({{"STARTUP", 1, kTaskInterrupt, 1, 0, kit::kDivByZero}, Ev("C", 2, kTaskCyclic)});
  ASSERT_EQ(LzsColdStart(), 0);
  EXPECT_EQ(LzsIpMainLoop(), 255);
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateColdStart, kLzsStateStartupTaskFinished}));
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 255);
  EXPECT_EQ(LzsIpMainLoop(), 255);
  EXPECT_EQ(Counter(res, 1), 1u);
}

}  // namespace
