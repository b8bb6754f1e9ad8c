// Controller state machine: the mode word, the globals and status at kernel start, set-state
// through commands, data restore on the starts, the single cycle, starts refused while a stop
// event is handled, and the run/stop switch.
#include <algorithm>
#include <vector>

#include "lzs/ip/lzs_pflow.h"
#include "lzs/online/lzs_inf.h"
#include "oem/generation.h"
#include "tests/lzs/test_sched_kit.h"

namespace {

using kit::Counter;

TEST(ModeWord, FollowsTheFlagsAndProgramMode) {
  struct Case {
    u16 flags;
    bool pm;
    u32 mode;
  };
  const Case cases[] = {
      {0x0041, true, 0x00000001},   // nobody logged in: the initialised bit only
      {0x2061, true, 0x00000001},
      {0x0043, true, 0x00010043},   // logged in, idle
      {0x007B, true, 0x0039007B},   // valid resource, stopped
      {0x207B, true, 0x0004207B},   // running
      {0x307B, true, 0x0000307B},   // event task running
      {0x0017, true, 0x00030017},   // download with segment tables
      {0x0007, true, 0x00010007},   // download without them
      {0x4043, true, 0x00004042},   // communication error: no initialised bit, nothing above 16 bits
      {0x4041, true, 0x00000000},
      {0x0043, false, 0x00000043},  // program mode off
      {0x0063, false, 0x00000063},
      {0x2063, false, 0x00002063},
  };
  for (const Case& c : cases) {
    wLzsSysFlags_g = c.flags;
    bProgramModeSet = c.pm ? 255 : 0;
    EXPECT_EQ(LzsSysCalcMode(), c.mode) << std::hex << c.flags << " pm " << c.pm;
  }
  bProgramModeSet = 255;
  wLzsSysFlags_g = 0;
}

struct KernelStart : kit::Kernel {};

// The start modes count from the generation's cold start. The globals initialisation of the
// earlier kernel sets capability word 0 to 1 and leaves alone what it does not have (the
// interrupted cyclic task, the power-flow permission, the hardware-stop-finished flag); its status
// initialisation makes the flags exactly "initialised" and the mode word 1.
TEST_F(KernelStart, GlobalsAndStatusInitialisationByGeneration) {
  EXPECT_EQ(kLzsInitColdStart, kLegacyGeneration ? 0 : 1);
  EXPECT_EQ(kLzsInitWarmStart, kLegacyGeneration ? 1 : 2);
  EXPECT_EQ(kLzsInitHotStart, kLegacyGeneration ? 2 : 3);

  wInterruptedCyclicTask_g = 3;
  fPflowAllowUCode_g = 0;
  fHwStopFinished_g = 0;
  wLastBreakPointPrg_g = 7;
  bProgramModeSet = 0;
  eCurrentStartMode = 8;
  std::fill(std::begin(dwLZSCapabilities), std::end(dwLZSCapabilities), 0xA5A5A5A5u);
  LzsGlobalsInit(kLzsInitColdStart);
  EXPECT_EQ(wInterruptedCyclicTask_g, kLegacyGeneration ? 3 : kLzsNoTask);
  EXPECT_EQ(fPflowAllowUCode_g, kLegacyGeneration ? 0 : 255);
  EXPECT_EQ(fHwStopFinished_g, kLegacyGeneration ? 0 : 255);
  EXPECT_EQ(wLastBreakPointPrg_g, kLegacyGeneration ? 0 : 0xFFFF);
  EXPECT_EQ(bProgramModeSet, 255);
  EXPECT_EQ(eCurrentStartMode, 7);
  EXPECT_EQ(dwLZSCapabilities[0], kLegacyGeneration ? 1u : 0u);
  for (u32 i = 1; i < kLzsCapWords; ++i) EXPECT_EQ(dwLZSCapabilities[i], 0u) << "word " << i;

  wLzsSysFlags_g = kLzsSysLoggedIn | kLzsSysValidResource | kLzsSysCmdExecuted;
  LzsSysInitStatus();
  EXPECT_EQ(wLzsSysFlags_g.load(), kLegacyGeneration ? 0x0001 : 0x0063);
  EXPECT_EQ(LzsSysStatus_l, kLegacyGeneration ? 0x00000001u : 0x00390063u);
}

// The earlier environment notes the start states it is told of as the current start mode.
TEST_F(KernelStart, TheEnvironmentNotesTheStartStateByGeneration) {
  const u8 cases[][2] = {
      {kLzsStateColdStart, kLzsStateColdStart},
      {kLzsStateWarmStart, kLzsStateWarmStart},
      {kLzsStateHotStart, kLzsStateHotStart},
      {kLzsStateSingleCycle, 7},
      {kLzsStateSoftStopped, 7},
  };
  for (const auto& c : cases) {
    eCurrentStartMode = 7;
    EXPECT_EQ(LzsEnvRegisterSysState(0, c[0]), 0);
    EXPECT_EQ(eCurrentStartMode, kLegacyGeneration ? c[1] : 7) << "state " << int(c[0]);
  }
}

struct Ctl : kit::Online {};

TEST_F(Ctl, SetStateCommandsMoveTheControllerBetweenStopAndRun) {
  Call(kLzsCmdLogin, {0, 8});
  EXPECT_EQ(Raw(Call(kLzsCmdSetState, {1})), (Bytes{0xEE, 0x00, 0x00}));  // no resource; 238 not registered
  // Without its state byte: the earlier kernel looks for a resource first.
  EXPECT_EQ(Call(kLzsCmdSetState).result, kLegacyGeneration ? kLzsInvalidPgm : kLzsParamValueError);
  Resource res({{"C", 1, kTaskCyclic, 0, 0, kit::Count()}});
  EXPECT_EQ(Call(kLzsCmdSetState).result, kLzsParamValueError);
  kit::states.clear();

  PgReceipt r = Call(kLzsCmdSetState, {1});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.Find(kLzsStateChg), (Bytes{0x01, 0x7B, 0x20, 0x04, 0x00}));
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateStartupTaskFinished, kLzsStateColdStart}));
  EXPECT_EQ(Vexa_State.load(), 1);

  kit::states.clear();
  r = Call(kLzsCmdReset);
  EXPECT_EQ(r.result, kLzsModeErr);
  EXPECT_EQ(r.Find(kLzsStateChg), (Bytes{0x01, 0x7B, 0x20, 0x04, 0x00}));  // still running
  EXPECT_EQ(Call(kLzsCmdSetState, {1}).result, 0);  // already running: nothing happens
  EXPECT_TRUE(kit::states.empty());
  EXPECT_EQ(Call(kLzsCmdGetErrorInf).result, 0);  // fetch the 253
  EXPECT_EQ(Call(kLzsCmdSetState, {7}).result, kLzsUnknownCmd);
  EXPECT_EQ(Call(kLzsCmdSetState).result, kLzsParamValueError);

  r = Call(kLzsCmdSetState, {0});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateSoftStopReq, kLzsStateSoftStopped}));
  EXPECT_EQ(Vexa_State.load(), 0);
  u32 runs = Counter(res, 0);
  Passes(3);
  EXPECT_EQ(Counter(res, 0), runs);

  kit::states.clear();
  EXPECT_EQ(Call(kLzsCmdReset).result, 0);
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateReset, kLzsStateSoftStopReq, kLzsStateSoftStopped}));
}

TEST_F(Ctl, StartsRestoreTheInitialDataAsTheirKindAsks) {
  Resource res({{"C", 1, kTaskCyclic, 0, 0, "RET", {0x01, 0x02}, {0x03, 0x04}}});
  auto prefill = [&] { std::fill(res.Data(0), res.Data(0) + 4, 0xEE); };
  struct Case {
    u8 state;
    Bytes data;
  };
  const Case cases[] = {
      {1, {0x01, 0x02, 0x03, 0x04}},  // cold: in/out and retained values
      {2, {0x01, 0x02, 0xEE, 0xEE}},  // warm: the retained values stay
      {3, {0xEE, 0xEE, 0xEE, 0xEE}},  // hot: nothing
  };
  for (const Case& c : cases) {
    ASSERT_EQ(LzsCtlSetState(0), 0);
    prefill();
    EXPECT_EQ(LzsCtlSetState(c.state), 0);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 255);
    EXPECT_EQ(Bytes(res.Data(0), res.Data(0) + 4), c.data) << "state " << int(c.state);
  }
  // Restoring the initial data does not stop the controller.
  prefill();
  kit::states.clear();
  EXPECT_EQ(LzsCtlSetState(255), 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 255);
  EXPECT_EQ(Bytes(res.Data(0), res.Data(0) + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateRestoreDS}));
}

TEST_F(Ctl, SingleCycleRunsStartupOneSchedulerCycleAndStop) {
  Resource res({{"STARTUP", 1, kTaskInterrupt, 1, 0, kit::Count()},
                {"C", 2, kTaskCyclic, 0, 0, kit::Count()},
                {"STOP", 3, kTaskInterrupt, 1, 0, kit::Count()}});
  EXPECT_EQ(LzsCtlSetState(4), 0);
  EXPECT_EQ(Counter(res, 0), 1u);
  EXPECT_EQ(Counter(res, 1), 1u);
  EXPECT_EQ(Counter(res, 2), 1u);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun | kLzsSysEventTask), 0);
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateStartupTaskFinished, kLzsStateSingleCycle, kLzsStateSoftStopReq,
                                          kLzsStateSoftStopped}));
}

TEST_F(Ctl, AnEventTaskThatNeverEndsDoesNotHoldTheSingleCycle) {
  Resource res({{"STARTUP", 1, kTaskInterrupt, 1, 0, kit::CallThenCount()}, {"C", 2, kTaskCyclic, 0, 0, kit::Count()}});
  kit::PlantCall(res, 0, 1);
  kit::etrcMore = 1000000;
  EXPECT_EQ(LzsCtlSetState(4), kLzsCycleLengthExceeded);
  EXPECT_EQ(Counter(res, 0), kLzsSingleCycleEventLimit);
  EXPECT_EQ(Counter(res, 1), 0u);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysEventTask), 255);  // the kernel loop goes on with it
  kit::etrcMore = 0;
  EXPECT_EQ(LzsIpMainLoop(), 255);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysEventTask), 0);
}

TEST_F(Ctl, AStartWhileTheStopTaskRunsIsRefusedNotReportedAsDone) {
  Resource res({{"STARTUP", 1, kTaskInterrupt, 1, 0, kit::Count()},
                {"STOP", 2, kTaskInterrupt, 1, 0, kit::CallThenCount()},
                {"C", 3, kTaskCyclic, 0, 0, kit::Count()}});
  ASSERT_EQ(ColdStart(), 0);
  ASSERT_EQ(Counter(res, 0), 1u);
  kit::PlantCall(res, 1, 1);
  kit::etrcMore = 5;  // the STOP task asks for more cycles
  ASSERT_EQ(LzsCtlSetState(0), 0);
  LzsIpMainLoop();
  ASSERT_EQ(Counter(res, 1), 1u);
  ASSERT_TRUE(LzsIpEventTaskStopPending());

  kit::states.clear();
  for (u8 start : {1, 2, 3, 4}) EXPECT_EQ(LzsCtlSetState(start), kLzsModeErr) << int(start);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  EXPECT_EQ(Counter(res, 0), 1u);  // STARTUP did not run
  EXPECT_TRUE(kit::states.empty());
  EXPECT_EQ(Vexa_State.load(), 1);  // the stop has not finished

  kit::etrcMore = 0;
  LzsIpMainLoop();
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateSoftStopped}));
  EXPECT_EQ(ColdStart(), 0);
  EXPECT_EQ(Counter(res, 0), 2u);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 255);
}

// The current kernel restarts from the switch once the stop has taken effect, the earlier kernel
// at once; only the current kernel's stop resets the task schedule (the interrupted cyclic task).
TEST_F(Ctl, RunStopSwitchStopsAndRestartsByGeneration) {
  Resource res({{"C", 1, kTaskCyclic, 0, 0, kit::Count()}});
  ASSERT_EQ(ColdStart(), 0);
  kit::states.clear();
  wInterruptedCyclicTask_g = 0;
  EXPECT_EQ(LzsCtlRunStopSwitch(0), 0);
  EXPECT_EQ(wInterruptedCyclicTask_g, kLegacyGeneration ? 0 : kLzsNoTask);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  EXPECT_EQ(kit::states, (std::vector<u8>{kLzsStateHardStopReq, kLzsStateHardStopped}));
  EXPECT_EQ(LzsCtlSetState(1), kLzsModeConflict);
  if (kLegacyGeneration) {
    EXPECT_EQ(LzsCtlRunStopSwitch(1), 0);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 255);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysHwStop), 0);
    return;
  }
  EXPECT_EQ(LzsCtlRunStopSwitch(1), kLzsModeConflict);  // the stop has not yet taken effect
  LzsIpMainLoop();
  EXPECT_EQ(fHwStopFinished_g, 255);
  EXPECT_EQ(LzsCtlRunStopSwitch(1), 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun | kLzsSysHwStop), 255);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysHwStop), 0);
}

TEST_F(Ctl, SetStateStopResetsTheScheduleInTheCurrentKernelOnly) {
  Resource res({{"C", 1, kTaskCyclic, 0, 0, kit::Count()}});
  ASSERT_EQ(ColdStart(), 0);
  wInterruptedCyclicTask_g = 0;
  EXPECT_EQ(LzsCtlSetState(0), 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  EXPECT_EQ(wInterruptedCyclicTask_g, kLegacyGeneration ? 0 : kLzsNoTask);
}

TEST_F(Ctl, SetStateWithoutAValidResourceChangesNothing) {
  LzsSysSetStatus(kLzsSysError, 1);
  EXPECT_EQ(LzsCtlSetState(0), kLzsInvalidPgm);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysError), 255);
  Resource res({{"C", 1, kTaskCyclic, 0, 0, kit::Count()}});
  EXPECT_EQ(LzsCtlSetState(9), kLzsUnknownCmd);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysError), 0);  // cleared before the state command is looked at
}

}  // namespace
