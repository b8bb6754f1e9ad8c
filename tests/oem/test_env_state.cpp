// State and command hooks of the environment: Vexa_State, the lock time of a download's last
// segment, the session watchdog and the clean-up of logout.
#include <vector>

#include "lzs/online/lzs_inf.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_state.h"
#include "oem/v24/vexa_ring.h"
#include "tests/lzs/test_sched_kit.h"

namespace {

struct EnvState : kit::Online {
  void SetUp() override {
    kit::Online::SetUp();
    removed = gone = cleared = 0;
    LzsPlcHooks_g.removeAllBreakPoints = [] { ++removed; };
    LzsPlcHooks_g.breakPointGo = [] { ++gone; };
    LzsPlcHooks_g.clearForces = [] { ++cleared; };
  }
  void TearDown() override {
    LzsCsvSetCmdHandler(kLzsCmdDiscradWatch, nullptr);
    kit::Online::TearDown();
  }
  static inline int removed, gone, cleared;
};

TEST_F(EnvState, VexaStateFollowsStartsAndFinishedStops) {
  struct Step {
    u8 state;
    u16 vexa;
  };
  const Step steps[] = {{kLzsStateColdStart, 1},  {kLzsStateSoftStopped, 0}, {kLzsStateWarmStart, 1},
                        {kLzsStateSingleCycle, 1}, {kLzsStateHardStopped, 0}, {kLzsStateSingleCycle, 0},
                        {kLzsStateHotStart, 1},   {kLzsStateDwlPrepare, 1},   {kLzsStateSoftStopReq, 1},
                        {kLzsStateDwlFinished, 1}};
  for (const Step& s : steps) {
    EXPECT_EQ(LzsEnvRegisterSysState(0, s.state), 0);
    EXPECT_EQ(Vexa_State.load(), s.vexa) << "state " << int(s.state);
  }
  EXPECT_EQ(bLastPlcErr_l, 0);
}

TEST_F(EnvState, WatchdogEndsASilentSessionAfterFifteenSecondsPlusTheLockTime) {
  ASSERT_TRUE(LzsCsvSetCmdHandler(kLzsCmdDiscradWatch, [](u8 conn, tLzsPSCmd&) -> u8 {
    return LzsEnvRegisterSysState(conn, kLzsStateDwlLastSeg);
  }));
  struct Case {
    bool lock;
    bool atBreakpoint;
    u32 quiet;  // the longest silence that is still tolerated
    u32 pass;   // length of the kernel passes meanwhile; above 99 ms the smoothed tick counts 20 ms
  };
  for (Case c : {Case{false, false, 15000, 50}, Case{true, true, 16000, 50}, Case{false, false, 15000, 250}}) {
    SCOPED_TRACE(c.pass);
    SetUp();
    ASSERT_EQ(Call(kLzsCmdLogin, {0, 8}).result, 0);
    if (c.lock) {
      EXPECT_TRUE(Call(kLzsCmdDiscradWatch).Find(kLzsLockTime));
    }
    if (c.atBreakpoint) Status_g.store(kIpExecBrkCmd);
    ResClockAdvance(c.quiet, c.pass);
    LzsCmdMainLoop();
    EXPECT_EQ(LzsSysGetStatus(kLzsSysLoggedIn), 255);
    ResClockAdvance(1);
    LzsCmdMainLoop();
    EXPECT_EQ(LzsSysGetStatus(kLzsSysLoggedIn), 0);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysComError), 255);
    EXPECT_EQ(bLastPlcErr_l, kLzsNetErrorLastSession);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(gone, c.atBreakpoint ? 1 : 0);
    EXPECT_EQ(cleared, 1);
    ResClockAdvance(20000);
    LzsCmdMainLoop();
    EXPECT_EQ(removed, 1);  // once per lost session
    Status_g.store(0);
    EXPECT_EQ(Call(kLzsCmdLogin, {0, 8}).result, 0);  // the next programming system logs in
    EXPECT_EQ(LzsSysGetStatus(kLzsSysComError), 0);
  }
}

TEST_F(EnvState, LogoutRemovesBreakpointsAndForces) {
  Call(kLzsCmdLogin, {0, 8});
  EXPECT_EQ(removed + cleared, 0);
  EXPECT_EQ(Call(kLzsCmdLogout).result, 0);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(gone, 0);
}

// The link closes right after the last commands were sent: the kernel ran the last one and could
// not send its receipt, or had not come to them yet (they are never run then). A session whose
// programming system logged out interrupted nothing and registers nothing; a logged-in session
// that is lost registers error 247.
struct LinkGoes : EnvState {
  void TearDown() override {
    if (original) LzsCsvSetCmdHandler(code, original);
    EnvState::TearDown();
  }
  // Command `c` runs as before, then its link goes.
  void GoesAfter(u8 c) {
    code = c;
    original = LzsCsvGetCmdHandler(c);
    self = this;
    LzsCsvSetCmdHandler(c, [](u8 conn, tLzsPSCmd& cmd) -> u8 {
      const u8 r = self->original(conn, cmd);
      self->lb->Release();
      return r;
    });
  }
  u8 code = 0;
  tLzsCmdHandler original = nullptr;
  static inline LinkGoes* self = nullptr;
};

TEST_F(LinkGoes, OnlyALoggedInSessionIsInterrupted) {
  struct Case {
    const char* what;
    std::vector<u8> commands;  // sent one after the other
    bool run;                  // the kernel runs the last one before the link goes
    u8 error;                  // registered afterwards
  };
  const Case cases[] = {
      {"logout run, its receipt lost", {kLzsCmdLogout}, true, 0},
      {"logout left unread", {kLzsCmdLogout}, false, 0},
      {"a query and a logout left unread", {kLzsCmdGetPlcVer, kLzsCmdLogout}, false, 0},
      {"query run, its receipt lost", {kLzsCmdGetPlcVer}, true, kLzsNetErrorLastSession},
      {"query left unread", {kLzsCmdGetPlcVer}, false, kLzsNetErrorLastSession},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_EQ(Call(kLzsCmdLogin, {0, 8}).result, 0);
    if (c.run) GoesAfter(c.commands.back());
    for (u8 command : c.commands) {
      const Bytes block = PgBlock(PgCommand(command));
      ASSERT_EQ(write_to_vexa(lb->session, block.data(), int(block.size())), int(block.size()));
    }
    if (!c.run) lb->Release();
    Passes(3);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysLoggedIn), 0);
    EXPECT_EQ(bLastPlcErr_l, c.error);
    EXPECT_EQ(removed + cleared, 2);  // breakpoints and forces are gone either way
    if (original) LzsCsvSetCmdHandler(code, original);
    original = nullptr;
    // The next programming system is served at once and finds the error of the session before,
    // or none.
    lb = std::make_unique<PgLoopback>(2);
    pg = std::make_unique<PgClient>(lb->Link());
    ASSERT_EQ(Call(kLzsCmdLogin, {0, 8}).result, 0);
    EXPECT_EQ(Call(kLzsCmdGetErrorInf).Find(kLzsErrInf).value_or(Bytes(2)).at(1), c.error ? 0x4F : 0);  // 1103
  }
}

TEST_F(EnvState, HardwareConfigurationSegmentsAreChecked) {
  tPlcMemPtr seg = LzsEnvMemAlloc(16);
  for (u8 type : {u8(kPlcSegHardwareConfig), u8(kPlcSegData)}) {
    LzsMemSetSegHeader(seg, {16, type, 8, 0});
    EXPECT_EQ(LzsEnvCheckSingleSegment(seg), 0);  // every configuration is accepted here
  }
  EXPECT_EQ(LzsEnvCheckSingleSegment(0), 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysError), 0);
}

}  // namespace
