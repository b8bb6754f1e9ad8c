// The earlier board's definition tables and board I/O on the host board's image: only the error
// and status LEDs are set up, the outputs are active low although read_coil gives the complement
// of a coil here, and the converter is set up at 600 kHz with a pause of 100 us after each
// transfer; every failing set-up step is printed and the inputs then stay unread.
#include <gtest/gtest.h>

#include <string>

#include "common/regspace.h"
#include "drivers/ai_para.h"
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/host_board.h"
#include "tests/common/modbus_test_util.h"
#include "tests/oem/temp_dir.h"

namespace {

TEST(LegacyBoardTables, EntriesOfTheEarlierBoard) {
  EXPECT_EQ(NET0_DEF.state, 1);
  EXPECT_EQ(NET1_DEF.state, 1);
  EXPECT_EQ(FC_DEF.spi_id, 0);
  EXPECT_EQ(FC_DEF.state, 1);
  EXPECT_EQ((std::array{SPI_DEF.spi0, SPI_DEF.spi1, SPI_DEF.spi2, SPI_DEF.spi3}), (std::array<u8, 4>{1, 1, 0, 1}));
  EXPECT_EQ(ERR_LED_DEF.state, 4);
  EXPECT_EQ(ERR_LED_DEF.pio, 0x43);
  EXPECT_EQ(STAT_LED_DEF.state, 4);
  EXPECT_EQ(STAT_LED_DEF.pio, 0x1B);
  EXPECT_EQ(kAiSpi.max_speed_hz, 600000u);
  EXPECT_EQ(kAiSpi.delay_us, 100);
}

struct LegacyBoardIo : ::testing::Test {
  TempDir dir;
  RegBlock reg;
  void Start(bool with_board) {
    if (with_board) board_open((dir / "io").c_str());
    testing::internal::CaptureStdout();
    set_Ai_Adjust_value();  // prints each channel's upper point
    testing::internal::GetCapturedStdout();
    io_device_init();
    di_init();
    do_init();
  }
  ~LegacyBoardIo() override {
    for (int* fd : {&Io_Portfd, &ai_fd}) {
      io_close(*fd);
      *fd = -1;
    }
    board_close();
  }
};

TEST_F(LegacyBoardIo, StartUpSetsUpTheTwoLedsAndNoSerialLines) {
  Start(true);
  struct Pin {
    u8 pio, mode;
  };
  // LEDs mode 2; inputs 0x81 and outputs 2 as on the current board; the current board's run LED
  // (0x1C), RTS (0x02, 0x5B, 0x20, 0x58) and CTS (0x21, 0x59) pins are not touched.
  const Pin pins[] = {{0x43, 2}, {0x1B, 2}, {0x14, 0x81}, {0x46, 0x81}, {0x54, 2}, {0x2C, 2}, {0x1C, 0},
                      {0x02, 0}, {0x5B, 0}, {0x20, 0},    {0x58, 0},    {0x21, 0}, {0x59, 0}};
  for (const Pin& p : pins) EXPECT_EQ(board_pin_mode_get(p.pio), p.mode) << int(p.pio);
  for (u8 pio : {0x02, 0x5B, 0x20, 0x58}) EXPECT_EQ(board_pin_get(pio), 1) << int(pio);  // as the image had it
}

TEST_F(LegacyBoardIo, OutputsAreActiveLowAndInputsToo) {
  Start(true);
  write_coil(2, 1, 1);  // coil 00002 stored as 1: read_coil gives 0 on this board
  ASSERT_EQ(read_coil(2, 1), 0);
  do_output();
  const u8 out_pins[4] = {0x54, 0x1D, 0x44, 0x2C};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(board_pin_get(out_pins[i]), i == 1 ? 0 : 1) << i;
  write_coil(2, 0, 1);
  do_output();
  EXPECT_EQ(board_pin_get(0x1D), 1);

  board_pin_set(0x5E, 0);  // input 2
  di_input();
  EXPECT_EQ(read_state(10002, 1), 1);
  EXPECT_EQ(read_state(10001, 1), 0);
}

TEST_F(LegacyBoardIo, ConverterSetUpTriesEveryStepAndReportsEachFailure) {
  Start(false);  // no image: the converter cannot be opened
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ai_init(), 0);
  const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "open AI device failed\n");
  EXPECT_EQ(err,
            "can't set spi mode: Bad file descriptor\n"
            "can't set bits per word: Bad file descriptor\n"
            "can't set max speed hz: Bad file descriptor\n");
  EXPECT_EQ(ai_fd, -1);
  write_reg_n(30011, 77);
  for (int i = 0; i < 128; ++i) ai_input();
  EXPECT_EQ(read_reg_n(30011), 77);  // unread
}

TEST_F(LegacyBoardIo, OpenConverterAveragesTheWholeRing) {
  Start(true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ai_init(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  board_ai_raw_set(3, 10815);
  // The first pass clocks out nothing new for channel 3 yet; 127 more fill its ring but one.
  for (int i = 0; i < 127; ++i) ai_input();
  EXPECT_EQ(read_reg_n(30013), 0);
  ai_input();
  // 127 samples of 10815 and a first one of 10815 too (the image held it before the scan).
  EXPECT_EQ(read_reg_n(30013), 10815);
  EXPECT_EQ(read_reg_n(30003), 10000);
}

}  // namespace
