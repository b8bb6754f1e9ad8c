// The host board's device image and the board definition tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "drivers/board_def.h"
#include "drivers/host_board.h"
#include "tests/oem/temp_dir.h"

namespace {

// Runs the simulated board against an image file and compares the fixed pin and port tables with
// their expected values. The board functions take no handle, so the open image is state shared by
// the whole process: a test opens it with board_open, changes it through the setters, and checks
// it through the getters or in the file's own bytes. Closing it after each test keeps one test's
// image out of the next. The table tests read constants and need no open image.
struct HostBoard : ::testing::Test {
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string path = dir / "io";
  // The body runs before the members are destroyed, so the image is closed ahead of its directory,
  // even when a failed ASSERT ends the test early.
  ~HostBoard() override { board_close(); }
};

TEST_F(HostBoard, NewImageHoldsTheIdleBoard) {
  ASSERT_TRUE(board_open(path.c_str()));
  EXPECT_EQ(std::filesystem::file_size(path), 4608u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (u16 pin = 0; pin < kBoardPins; ++pin) EXPECT_EQ(board_pin_get(pin), 1) << pin;  // active low: idle
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(board_ai_raw_get(ch), 0);
  EXPECT_EQ(board_temp_get(), 0x1900);
  EXPECT_EQ(board_battery_get(), 512u);
  EXPECT_EQ(board_pid_get(), 0u);
  EXPECT_EQ(board_watchdog_get(), 0u);
  EXPECT_EQ(board_clock_offset_get(), 0);
}

TEST_F(HostBoard, ValuesSurviveReopeningAndReachTheFile) {
  ASSERT_TRUE(board_open(path.c_str()));
  board_pin_set(0x5E, 0);
  board_pin_mode_set(0x5E, 0x81);
  board_ai_raw_set(8, 54079);
  board_temp_set(0xF000);
  board_battery_set(0x12345678);
  board_pid_set(4242);
  board_watchdog_kick();
  board_watchdog_kick();
  // Negative and far outside 32 bits, so a narrowed or unsigned field would show up after
  // reopening.
  board_clock_offset_set(-3600000000000);
  board_close();
  EXPECT_EQ(board_pin_get(0x5E), 0);  // closed: reads 0 whatever the file holds
  EXPECT_EQ(board_battery_get(), 0u);

  // Reopening a valid image must keep its contents; a reset to the idle board would bring pin 0x5E
  // back to 1.
  ASSERT_TRUE(board_open(path.c_str()));
  EXPECT_EQ(board_pin_get(0x5E), 0);
  EXPECT_EQ(board_pin_get(0x5D), 1);
  EXPECT_EQ(board_pin_mode_get(0x5E), 0x81);
  EXPECT_EQ(board_ai_raw_get(8), 54079);
  EXPECT_EQ(board_temp_get(), 0xF000);
  EXPECT_EQ(board_battery_get(), 0x12345678u);
  EXPECT_EQ(board_pid_get(), 4242u);
  EXPECT_EQ(board_watchdog_get(), 2u);
  EXPECT_EQ(board_clock_offset_get(), -3600000000000);

  // The layout other processes read: pin levels from byte 64, converter words from byte 32.
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 4), "RTUB");
  EXPECT_EQ(u8(bytes[64 + 0x5E]), 0);
  EXPECT_EQ(u8(bytes[64 + 0x5D]), 1);
  // Channel 8 is the eighth 16-bit word, at 32 + 2 * 7 = 46, low byte first: 0x3F + 0xD3 * 256 =
  // 63 + 54016 = 54079. The casts keep a signed char from spreading its sign bit.
  EXPECT_EQ(u8(bytes[32 + 14]) | u8(bytes[32 + 15]) << 8, 54079);
}

TEST_F(HostBoard, PassStartsOfTheLast512Passes) {
  ASSERT_TRUE(board_open(path.c_str()));
  EXPECT_EQ(board_pass_ns(1), 0u);
  for (int i = 0; i < 3; ++i) board_watchdog_kick();
  EXPECT_EQ(board_watchdog_get(), 3u);
  EXPECT_GT(board_pass_ns(1), 0u);
  // Not strictly less, because two quick kicks may read the same clock value.
  EXPECT_LE(board_pass_ns(1), board_pass_ns(2));
  EXPECT_LE(board_pass_ns(2), board_pass_ns(3));
  EXPECT_EQ(board_pass_ns(0), 0u);
  EXPECT_EQ(board_pass_ns(4), 0u);  // not yet run
  for (int i = 0; i < 600; ++i) board_watchdog_kick();
  // After 3 + 600 = 603 kicks the 512 kept passes are 92 to 603, so 91 reads 0 and 92 is the
  // oldest with a time.
  EXPECT_EQ(board_pass_ns(603 - 512), 0u);  // overwritten
  EXPECT_GT(board_pass_ns(603 - 511), 0u);
  EXPECT_GE(board_pass_ns(603), board_pass_ns(603 - 511));
}

TEST_F(HostBoard, EachClockRequestIsTakenOnce) {
  ASSERT_TRUE(board_open(path.c_str()));
  u8 t[7] = {};
  EXPECT_FALSE(board_clock_request_take(t));
  const u8 noon[7] = {12, 0, 0, 24, 2, 29, 4};
  board_clock_request(noon);
  ASSERT_TRUE(board_clock_request_take(t));
  EXPECT_EQ(std::vector<u8>(t, t + 7), std::vector<u8>(noon, noon + 7));
  EXPECT_FALSE(board_clock_request_take(t));
  // The same seven bytes again count as a new request, so taking one cannot depend on the contents
  // having changed.
  board_clock_request(noon);
  EXPECT_TRUE(board_clock_request_take(t));
}

TEST_F(HostBoard, ForeignOrShortFileIsMadeANewImage) {
  {
    // The inner block closes the stream, so the 12 bytes are in the file before board_open looks
    // at it.
    std::ofstream f(path, std::ios::binary);
    f << "not an image";
  }
  ASSERT_TRUE(board_open(path.c_str()));
  EXPECT_EQ(std::filesystem::file_size(path), 4608u);
  EXPECT_EQ(board_pin_get(3), 1);
  EXPECT_EQ(board_temp_get(), 0x1900);
}

TEST_F(HostBoard, OutOfRangeAccessIsHarmless) {
  ASSERT_TRUE(board_open(path.c_str()));
  board_pin_set(kBoardPins, 0);
  board_pin_set(0xFFFF, 0);
  EXPECT_EQ(board_pin_get(kBoardPins), 0);
  board_ai_raw_set(0, 1);
  board_ai_raw_set(9, 1);
  EXPECT_EQ(board_ai_raw_get(0), 0);
  EXPECT_EQ(board_ai_raw_get(9), 0);
  // Channels run from 1 to 8; this shows that the write to channel 0 did not land in its
  // neighbour.
  EXPECT_EQ(board_ai_raw_get(1), 0);
  board_pin_set(7, 5);  // any non-zero level is 1
  EXPECT_EQ(board_pin_get(7), 1);
}

TEST_F(HostBoard, NeverOpensThroughALinkOrSomethingElse) {
  const std::string victim = dir / "victim";
  {
    std::ofstream f(victim);
    f << "keep";
  }
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  EXPECT_FALSE(board_open(path.c_str()));
  // Still the four bytes of "keep": the refused open neither truncated nor extended the link's
  // target.
  EXPECT_EQ(std::filesystem::file_size(victim), 4u);
  EXPECT_FALSE(board_open(dir.path.c_str()));
  EXPECT_FALSE(board_open((dir / "no/io").c_str()));
  EXPECT_FALSE(board_is_open());
}

TEST(BoardDef, CurrentBoardHasEveryInterfacePortAndBus) {
  for (u8 state : {NET0_DEF.state, NET1_DEF.state, US0_DEF.state, US1_DEF.state, US2_DEF.state, US3_DEF.state})
    EXPECT_EQ(state, 1);
  EXPECT_EQ(FC_DEF.spi_id, 0);
  EXPECT_EQ(FC_DEF.state, 1);
  EXPECT_EQ(SPI_DEF.spi0, 1);
  EXPECT_EQ(SPI_DEF.spi1, 0);
  EXPECT_EQ(SPI_DEF.spi2, 1);
  EXPECT_EQ(SPI_DEF.spi3, 1);
}

TEST(BoardDef, PinsOfLedsHandshakesAndDigitalIo) {
  struct Pin {
    IoDefine io;
    u8 state, pio;
  };
  // The expected state goes with the role: 4 for the LEDs, 2 for rts and digital outputs, 0x81 for
  // cts and digital inputs.
  const Pin pins[] = {
      {ERR_LED_DEF, 4, 0x43},     {RUN_LED_DEF, 4, 0x1C},     {STAT_LED_DEF, 4, 0x1B},
      {US0_DEF.rts, 2, 0x02},     {US1_DEF.rts, 2, 0x5B},     {US2_DEF.rts, 2, 0x20},
      {US3_DEF.rts, 2, 0x58},     {US2_DEF.cts, 0x81, 0x21},  {US3_DEF.cts, 0x81, 0x59},
      {Do_Define[0].pio, 2, 0x54}, {Do_Define[3].pio, 2, 0x2C}, {Di_Define[0].pio, 0x81, 0x14},
      {Di_Define[1].pio, 0x81, 0x5E}, {Di_Define[7].pio, 0x81, 0x46},
  };
  for (const Pin& p : pins) {
    EXPECT_EQ(p.io.state, p.state) << int(p.pio);
    EXPECT_EQ(p.io.pio, p.pio);
  }
  const u8 di_pins[8] = {0x14, 0x5E, 0x30, 0x04, 0x4C, 0x4B, 0x4F, 0x46};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Di_Define[i].pio.pio, di_pins[i]);
    // Inputs are numbered from register 10001 to 10008, outputs below from 1 to 4, both in table
    // order whatever the pin number.
    EXPECT_EQ(Di_Define[i].reg_adr, 10001 + i);
  }
  const u8 do_pins[4] = {0x54, 0x1D, 0x44, 0x2C};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Do_Define[i].pio.pio, do_pins[i]);
    EXPECT_EQ(Do_Define[i].reg_adr, 1 + i);
  }
}

}  // namespace
