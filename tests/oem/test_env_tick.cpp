// The kernel's tick: smoothed from an injected wall clock (current kernel), or the monotonic clock's
// milliseconds unsmoothed and untouched by the wall clock (earlier kernel).
#include <gtest/gtest.h>

#include "oem/generation.h"
#include "oem/lzs_env_tick.h"

namespace {

tLzsEnvWallClock now_l;
bool clockWorks_l = true;

bool TestClock(tLzsEnvWallClock& now) {
  now = now_l;
  return clockWorks_l;
}

u32 mono_l = 0;
u32 TestMonotonic() { return mono_l; }

struct Tick : ::testing::Test {
  void SetUp() override {
    if constexpr (kLegacyGeneration) return;
    LzsEnvSetClock(TestClock);
    LzsEnvTickReset();
    clockWorks_l = true;
    Set(1700000000, 0);
    EXPECT_EQ(LzsEnvGetTickCount(), 0u);  // the first reading is a jump from 0: 0, then 1
  }
  void TearDown() override {
    LzsEnvSetClock(nullptr);
    LzsEnvSetMonotonicClock(nullptr);
  }
  static void Set(std::int64_t sec, u32 ms) { now_l = {sec, ms * 1000 + 321}; }
};

// The earlier kernel: every step of the monotonic clock counts in full (no smoothing), across the
// 32-bit wrap; a setting of the wall clock, forwards or backwards, moves nothing.
TEST_F(Tick, EarlierKernelCountsTheMonotonicClockAndIgnoresWallClockSteps) {
  if constexpr (!kLegacyGeneration) return;
  LzsEnvSetClock(TestClock);
  LzsEnvSetMonotonicClock(TestMonotonic);
  mono_l = 0xFFFFFF00u;
  Set(1700000000, 0);
  LzsEnvTickReset(5);
  EXPECT_EQ(LzsEnvGetTickCount(), 5u);  // the first reading is the origin
  struct Step {
    u32 mono;          // added to the monotonic clock
    std::int64_t sec;  // wall clock, relative to the start
    u32 tick;          // expected result
  };
  const Step steps[] = {
      {80, 0, 85},
      {0, 0, 85},
      {251, 0, 336},         // a long step counts in full
      {0, -3600, 336},       // wall clock set back an hour: no change
      {10, 7200, 346},       // set forward: only the monotonic 10 ms
      {3600000, 0, 3600346}, // an hour of monotonic time: all of it, across the wrap
  };
  for (const Step& s : steps) {
    mono_l += s.mono;
    Set(1700000000 + s.sec, 0);
    EXPECT_EQ(LzsEnvGetTickCount(), s.tick) << s.mono << " " << s.sec;
  }
  clockWorks_l = false;  // a wall clock that cannot be read changes nothing either
  mono_l += 7;
  EXPECT_EQ(LzsEnvGetTickCount(), 3600353u);
}

TEST_F(Tick, StepsUpTo99MsCountAsTheyAreLongerOnesAs20AndJumpsAs1) {
  if constexpr (kLegacyGeneration) return;  // the earlier kernel's tick: above
  struct Step {
    std::int64_t sec;  // relative to the start
    u32 ms;
    u32 tick;  // expected result
  };
  const Step steps[] = {
      {0, 80, 81},     // +80 from the tick 1 left by the first jump
      {0, 80, 81},     // no change
      {0, 179, 180},   // +99 is still counted
      {0, 430, 200},   // +251: counted as 20
      {1, 10, 220},    // next second, +580: 20
      {1, 60, 270},    // +50
      {2, 5, 290},     // next second, +945: 20
      {-3600, 5, 290}, // clock set back an hour: the old tick, then +1
      {-3600, 15, 301},
      {7200, 0, 301},  // clock set forward: the old tick again, then +1
      {7200, 50, 352},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.sec << "s " << s.ms << "ms");
    Set(1700000000 + s.sec, s.ms);
    EXPECT_EQ(LzsEnvGetTickCount(), s.tick);
  }
}

TEST_F(Tick, BackwardsWithinASecondCounts20AndAFailedReadingChangesNothing) {
  if constexpr (kLegacyGeneration) return;
  Set(1700000000, 500);
  EXPECT_EQ(LzsEnvGetTickCount(), 20u);  // 1 + 500 -> 20 above the last step (0)
  Set(1700000000, 490);
  EXPECT_EQ(LzsEnvGetTickCount(), 40u);
  clockWorks_l = false;
  Set(1700000000, 495);
  EXPECT_EQ(LzsEnvGetTickCount(), 40u);
  EXPECT_EQ(LzsEnvGetTickCount(), 40u);
  clockWorks_l = true;
  EXPECT_EQ(LzsEnvGetTickCount(), 45u);
}

TEST(TickSystemClock, AdvancesWithoutJumps) {
  LzsEnvSetClock(nullptr);
  LzsEnvTickReset();
  u32 first = LzsEnvGetTickCount();
  u32 second = LzsEnvGetTickCount();
  EXPECT_EQ(first, 0u);  // both kernels start at the tick they were reset to
  EXPECT_LE(second - first, 99u);
}

}  // namespace
