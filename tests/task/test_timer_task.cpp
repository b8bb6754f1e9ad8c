// The timer task's pass: the status LED follows the kernel's run state every 25th pass.
#include <gtest/gtest.h>

#include <vector>

#include "oem/lzs_env_state.h"
#include "oem/vexa.h"
#include "task/timer_task.h"

namespace {

std::vector<u8> levels_l;

TEST(TimerTask, StatusLedBlinksEvery25PassesWhileTheKernelRuns) {
  vexa_led_out = [](u8 level) { levels_l.push_back(level); };
  Vexa_State.store(1);
  for (int i = 0; i < 25; ++i) timer_pass();
  ASSERT_EQ(levels_l.size(), 1u);  // whatever the pass count was, one call in 25 passes
  const u8 first = levels_l[0];
  for (int i = 0; i < 50; ++i) timer_pass();
  EXPECT_EQ(levels_l, (std::vector<u8>{first, u8(first ^ 1), first}));

  // Stopped: the LED rests at its idle level 1.
  Vexa_State.store(0);
  for (int i = 0; i < 50; ++i) timer_pass();
  EXPECT_EQ(levels_l, (std::vector<u8>{first, u8(first ^ 1), first, 1, 1}));
  vexa_led_out = nullptr;
}

}  // namespace
