// Kernel start-up and the kernel thread's pass: no stored program, the event handles, the
// retentive area, "RESET" and the status LED.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "lzs/online/lzs_dsv.h"
#include "oem/generation.h"
#include "oem/lzs_env_tick.h"
#include "oem/nvmem.h"
#include "oem/v24/vexa_ring.h"
#include "oem/vexa.h"
#include "tests/lzs/test_sched_kit.h"
#include "tests/oem/temp_dir.h"

namespace {

std::vector<u8> led;
void RecordLed(u8 level) { led.push_back(level); }

struct Vexa : ::testing::Test {
  void SetUp() override {
    vexa_reset();
    LzsPlcHooks_g = {};
    Vexa_State.store(0);
    led.clear();
    vexa_led_out = RecordLed;
    vexa_led_state = 1;
  }
  void TearDown() override { vexa_led_out = nullptr; }
  TempDir dir{true};
};

TEST_F(Vexa, WithoutAStoredProgramTheKernelStaysStoppedAndAnswers) {
  ASSERT_EQ(mkdir("board", 0700), 0);
  ASSERT_TRUE(NvMemOpen(dir.Device("board/mram").c_str()));
  std::memset(LzsPtr(FM_ADDR), 0xAA, kNvFmSize + kNvVexaIoSize);
  init_vexa();
  // The current kernel writes the empty arena header before the retentive area; the earlier one
  // leaves those bytes alone.
  EXPECT_EQ(std::vector<u8>(LzsPtr(FM_ADDR), LzsPtr(FM_ADDR) + kNvFmSize),
            std::vector<u8>(kNvFmSize, kLegacyGeneration ? 0xAA : 0));
  EXPECT_EQ(std::vector<u8>(LzsPtr(VEXA_IO_ADDR), LzsPtr(VEXA_IO_ADDR) + kNvVexaIoSize),
            std::vector<u8>(kNvVexaIoSize, 0xAA));
  EXPECT_EQ(LzsDsvGetEventHandle(), 8);  // handles 0 to 7 are the kernel's
  EXPECT_EQ(Vexa_State.load(), 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun | kLzsSysValidResource), 0);
  for (int i = 0; i < 4; ++i) vexa_state_led();
  EXPECT_EQ(led, (std::vector<u8>{1, 1, 1, 1}));

  PgLoopback lb(1);
  PgClient pg(lb.Link());
  auto r = pg.Login();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result, 0);
}

TEST_F(Vexa, ResetEventTakesEffectOnlyWhileTheProgramRuns) {
  init_vexa();
  Resource res({{"RESET", 1, kTaskInterrupt, 1, 0, kit::Count()}, {"C", 2, kTaskCyclic, 0, 0, kit::Count()}});
  EXPECT_EQ(LzsIpTriggerInterruptString("RESET"), 0);  // stopped: ignored
  vexa_pass();
  EXPECT_EQ(kit::Counter(res, 0), 0u);
  ASSERT_EQ(LzsColdStart(), 0);
  EXPECT_EQ(LzsIpTriggerInterruptString("RESET"), 0);
  for (int i = 0; i < 3; ++i) vexa_pass();
  EXPECT_EQ(kit::Counter(res, 0), 1u);
  EXPECT_EQ(kit::Counter(res, 1), 2u);

  // Running: the LED blinks.
  EXPECT_EQ(Vexa_State.load(), 1);
  for (int i = 0; i < 4; ++i) vexa_state_led();
  EXPECT_EQ(led, (std::vector<u8>{0, 1, 0, 1}));
}

// The kernel thread's pass hands the tick to the scheduler on the current board; on the earlier
// board only vexa_timer, which its 10 ms cycle calls, does.
TEST_F(Vexa, TheKernelPassFeedsTheTickOnTheCurrentBoardOnly) {
  ResKernelReset();  // the test clock
  init_vexa();
  Resource res({{"T", 1, kTaskTimer, 1, 10, kit::Count()}});
  ASSERT_EQ(LzsColdStart(), 0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  LzsEnvGetTickCount();  // the tick counts from here
  ResClockAdvance(50);
  vexa_pass();
  vexa_pass();
  EXPECT_EQ(kit::Counter(res, 0), kLegacyGeneration ? 0u : 1u);
  vexa_timer();
  vexa_pass();
  EXPECT_EQ(kit::Counter(res, 0), 1u);
}

}  // namespace
