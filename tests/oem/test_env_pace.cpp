// The pacer of the kernel loop and the platform's 10 ms loops, on a clock of the test's own: each
// pass takes the time the test gives it, and the test checks where the pacer sleeps to.
#include <gtest/gtest.h>

#include <vector>

#include "oem/lzs_env_pace.h"

namespace {

constexpr u64 kMs = 1000000;
u64 now_l = 0;
std::vector<u64> sleeps_l;

u64 Now() { return now_l; }
void SleepUntil(u64 ns) {
  sleeps_l.push_back(ns);
  if (ns > now_l) now_l = ns;
}
const tLzsEnvPaceClock kTestClock{Now, SleepUntil};

TEST(Pacer, DeadlinesStayOnTheirGridAndWholeMissedPeriodsAreSkipped) {
  struct Pass {
    u64 work_ms;   // how long the pass takes
    u64 sleep_ms;  // where the pacer then sleeps to (0: it returns at once)
    u32 missed;    // deadlines skipped so far
  };
  // Period 10 ms from t = 1000 ms.
  const Pass passes[] = {
      {3, 1010, 0},   // on time: sleeps to the next deadline
      {9, 1020, 0},   // ends 1 ms before the deadline: still sleeps
      {12, 0, 0},     // ends at 1032, past 1030: the next pass starts at once
      {1, 1040, 0},   // ends at 1033: sleeps to 1040 of the grid, not to 1043
      {35, 0, 2},     // ends at 1075: 1050 and 1060 are skipped, the pass of 1070 starts at once
      {2, 1080, 2},   // ends at 1077: back on the grid
      {10, 0, 2},     // ends exactly at 1090: starts at once
      {0, 1100, 2},
      {1000, 0, 101},  // a stall of a second, to 2100: 1110 to 2090 are skipped
      {0, 2110, 101},
  };
  now_l = 1000 * kMs;
  tLzsEnvPacer pace(10, kTestClock);
  for (const Pass& p : passes) {
    sleeps_l.clear();
    now_l += p.work_ms * kMs;
    pace.Wait();
    if (p.sleep_ms) {
      ASSERT_EQ(sleeps_l.size(), 1u) << "after a pass of " << p.work_ms << " ms";
      EXPECT_EQ(sleeps_l[0], p.sleep_ms * kMs) << "after a pass of " << p.work_ms << " ms";
    } else {
      EXPECT_TRUE(sleeps_l.empty()) << "after a pass of " << p.work_ms << " ms";
    }
    EXPECT_EQ(pace.Missed(), p.missed) << "after a pass of " << p.work_ms << " ms";
  }
}

// Pacers started at different moments share one grid, the multiples of their period, so that
// the loops wake together; the first wait is the rest of the period it started in.
TEST(Pacer, PacersOfOnePeriodShareTheirDeadlines) {
  for (u64 start_ms : {1000, 1003, 1009}) {
    now_l = start_ms * kMs + 250;
    tLzsEnvPacer pace(10, kTestClock);
    sleeps_l.clear();
    pace.Wait();
    pace.Wait();
    EXPECT_EQ(sleeps_l, (std::vector<u64>{1010 * kMs, 1020 * kMs})) << "started at " << start_ms << " ms";
  }
}

}  // namespace
