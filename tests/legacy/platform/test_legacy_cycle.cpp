// The earlier board's 10 ms cycle: the LEDs (status heartbeat every 50 passes, the error LED lit
// for a new error bit, blinking for bits 0x1 and 0x2, every other bit moved into Sys_Err_Save)
// and a serial port's changed settings applied at the next pass.
#include <gtest/gtest.h>
#include <termios.h>

#include <vector>

#include "common/sys_err.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/host_board.h"
#include "init/param_map.h"
#include "task/err_led.h"
#include "task/sys_changed.h"
#include "task/us_device.h"
#include "tests/oem/temp_dir.h"
#include "tests/task/test_us_kit.h"

namespace {

struct Leds : ::testing::Test {
  TempDir dir;
  Leds() {
    board_open((dir / "io").c_str());
    Io_Portfd = io_open();
    Sys_Err.store(0);
    Sys_Err_Save.store(0);
    icount = 0;
    err_led_state = 0;
  }
  ~Leds() override {
    io_close(Io_Portfd);
    Io_Portfd = -1;
    board_close();
    Sys_Err.store(0);
    Sys_Err_Save.store(0);
  }
  // The error LED's level after each of `passes` passes (0 lit: active low).
  static std::vector<u8> ErrLed(int passes) {
    std::vector<u8> out;
    for (int i = 0; i < passes; ++i) {
      err_led_task();
      out.push_back(board_pin_get(ERR_LED_DEF.pio));
    }
    return out;
  }
};

TEST_F(Leds, StatusLedTogglesEvery50Passes) {
  std::vector<u8> level;
  for (int block = 0; block < 3; ++block) {
    for (int i = 0; i < 49; ++i) err_led_task();
    const u8 before = board_pin_get(STAT_LED_DEF.pio);
    err_led_task();
    level.push_back(board_pin_get(STAT_LED_DEF.pio));
    EXPECT_NE(level.back(), before) << "pass " << 50 * (block + 1);
  }
  EXPECT_NE(level[0], level[1]);
  EXPECT_EQ(level[0], level[2]);
}

TEST_F(Leds, ErrorBitLightsOnceAndMovesIntoTheSavedWord) {
  EXPECT_EQ(ErrLed(2), (std::vector<u8>{1, 1}));  // no error: off
  Sys_Err.store(0x100);
  EXPECT_EQ(ErrLed(1), (std::vector<u8>{0}));  // lit for one pass
  EXPECT_EQ(Sys_Err.load(), 0u);
  EXPECT_EQ(Sys_Err_Save.load(), 0x100);
  EXPECT_EQ(ErrLed(2), (std::vector<u8>{1, 1}));  // then out
  Sys_Err.store(0x10);
  ErrLed(1);
  EXPECT_EQ(Sys_Err_Save.load(), 0x110);  // bits add up
}

TEST_F(Leds, BitsOneAndTwoStayAndBlink) {
  Sys_Err.store(0x2 | 0x400);
  EXPECT_EQ(ErrLed(4), (std::vector<u8>{0, 1, 0, 1}));
  EXPECT_EQ(Sys_Err.load(), 0x2u);
  EXPECT_EQ(Sys_Err_Save.load(), 0x402);
}

using ustest::UsBoard;

TEST_F(UsBoard, ChangedSettingsOfASerialPortTakeEffectAtTheNextPass) {
  ASSERT_EQ(Open(1), 1);
  termios t{};
  ASSERT_EQ(tcgetattr(get_us_fd(1), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
  SetBaud(1, 9600);
  sys_changed();  // nothing asked: the port keeps its speed
  ASSERT_EQ(tcgetattr(get_us_fd(1), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
  std::atomic_ref<u8>(*sys_para_us0_lab).store(1);
  sys_changed();
  EXPECT_EQ(*sys_para_us0_lab, 0);
  ASSERT_EQ(tcgetattr(get_us_fd(1), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
}

// The board has serial ports 1-3 only: start-up opens those three and no port 4, even where a
// device of that name exists.
TEST_F(UsBoard, StartUpOpensSerialPortsOneToThreeOnly) {
  for (int id = 1; id <= 4; ++id) Line(id);
  Init_State = kInitTestPort4;  // no test settings either
  us_device_init();
  for (int id = 1; id <= 3; ++id) EXPECT_GE(get_us_fd(id), 0) << id;
  EXPECT_LT(get_us_fd(4), 0);
}

}  // namespace
