// The timer task's pass on the host board: the watchdog count, the LEDs (run LED heartbeat, error
// LED while Sys_Err holds a bit, status LED from the kernel's run state) and the clock setting
// asked for through the board image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rtc_event.h"
#include "common/sys_err.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/host_board.h"
#include "oem/lzs_env_state.h"
#include "oem/vexa.h"
#include "task/err_led.h"
#include "task/sys_changed.h"
#include "task/timer_task.h"
#include "tests/common/modbus_test_util.h"
#include "tests/oem/temp_dir.h"

namespace {

std::vector<u8> levels_l;
std::vector<std::string> raised_l;

struct TimerPass : ::testing::Test {
  TempDir dir;
  RegBlock reg;  // the pass scans the inputs into a register space of its own
  tSupervisionOps old_ops = sys_ops;
  TimerPass() {
    board_open((dir / "io").c_str());
    Io_Portfd = io_open();
    sys_ops.link_status = [](const char*) { return 255; };  // the links are not watched here
    Sys_Err.store(0);
  }
  ~TimerPass() override {
    io_close(Io_Portfd);
    Io_Portfd = -1;
    board_close();
    sys_ops = old_ops;
    Sys_Err.store(0);
  }
  // The pin's level after each block of `passes` passes.
  static std::vector<u8> Levels(u8 pin, int blocks, int passes) {
    std::vector<u8> out;
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < passes; ++i) timer_pass();
      out.push_back(board_pin_get(pin));
    }
    return out;
  }
};

TEST_F(TimerPass, StatusLedBlinksEvery25PassesWhileTheKernelRuns) {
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

TEST_F(TimerPass, RunLedHeartbeatAndErrorLedWhileAnErrorBitIsSet) {
  const u32 before = board_watchdog_get();
  for (int left = (25 - icount) % 25; left > 0; --left) timer_pass();  // to the start of a 25-pass block
  ASSERT_EQ(icount, 0);
  const std::vector<u8> run = Levels(RUN_LED_DEF.pio, 4, 25);
  EXPECT_NE(run[0], run[1]);
  EXPECT_EQ(run[0], run[2]);
  EXPECT_NE(run[2], run[3]);
  EXPECT_GE(board_watchdog_get(), before + 100);  // one count per pass
  EXPECT_EQ(Levels(ERR_LED_DEF.pio, 3, 25), (std::vector<u8>{1, 1, 1}));  // off

  Sys_Err.store(kSysErrNet0);
  const std::vector<u8> blink = Levels(ERR_LED_DEF.pio, 4, 25);
  EXPECT_NE(blink[0], blink[1]);
  EXPECT_NE(blink[1], blink[2]);
  EXPECT_NE(blink[2], blink[3]);
  sys_err_clear(kSysErrNet0);
  EXPECT_EQ(Levels(ERR_LED_DEF.pio, 2, 25), (std::vector<u8>{1, 1}));
}

TEST_F(TimerPass, ClockSetThroughTheBoardImageRaisesAckupd) {
  const auto old = ev_trigger;
  ev_trigger = [](const char* name) -> u8 {
    raised_l.push_back(name);
    return 0;
  };
  const TIMER noon{12, 0, 0, 24, 2, 29, 0};
  board_clock_request(reinterpret_cast<const u8*>(&noon));
  timer_pass();
  timer_pass();
  ev_trigger = old;
  EXPECT_EQ(raised_l, std::vector<std::string>{"RTC_ACKUPD"});
  TIMER now{};
  get_clock(&now);
  EXPECT_EQ(now.year, 24);
  EXPECT_EQ(now.month, 2);
  EXPECT_EQ(now.day, 29);
  EXPECT_EQ(now.hour, 12);
}

}  // namespace
