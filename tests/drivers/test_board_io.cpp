// Board I/O on the host board's image: digital inputs and outputs (active low), the analogue
// converter's pipeline, averaging ring and calibration, the temperature sensor and the battery.
// Expected register values follow the calibration line (avg - n0) x (std_n1 - std_n0) / (n1 - n0)
// + std_n0, worked out by hand for the default calibration (10815 -> 10000, 54079 -> 50000).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <bit>
#include <string>

#include "drivers/ai_para.h"
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/host_board.h"
#include "lzs/mem/lzs_byteorder.h"
#include "tests/common/modbus_test_util.h"
#include "tests/oem/temp_dir.h"

namespace {

// The board image must be open before the init calls, which open their devices on it. Calibration
// is reset to the defaults for each test, because Ai_Para is global and several tests change it.
struct BoardIo : ::testing::Test {
  TempDir dir;
  RegBlock reg;
  BoardIo() {
    board_open((dir / "io").c_str());
    set_Ai_Adjust_value();
    io_device_init();
    ai_init();
    di_init();
    do_init();
    tmp_init();
    adc_init();
  }
  ~BoardIo() override {
    // The descriptors are globals that outlive the fixture, so they go back to -1 for the next
    // test. This body runs before dir is destroyed, so the image is closed while its directory
    // still exists.
    for (int* fd : {&Io_Portfd, &ai_fd, &tmp_fd, &adc_fd}) {
      io_close(*fd);
      *fd = -1;
    }
    board_close();
  }
  // One pass adds one sample to each channel's ring. With the default window of ten samples, ten
  // passes replace every sample and bring out one new average.
  static void AiPasses(int n) {
    for (int i = 0; i < n; ++i) ai_input();
  }
  // Takes the channel number from 1, while Ai_Para counts from 0. The value is the length of the
  // averaging window in samples.
  static void SetRt(int ch, u16 rt) { LeSet16(Ai_Para[ch - 1].rt, rt); }
};

TEST_F(BoardIo, StartUpConfiguresPinsAndHandshakeLines) {
  struct Pin {
    u8 pio, mode, level;
  };
  // LEDs and RTS lines mode 2, CTS lines and inputs 0x81; RTS of ports 1-2 low, of ports 3-4 high.
  const Pin pins[] = {{0x43, 2, 1},    {0x1C, 2, 1},    {0x1B, 2, 1},    {0x02, 2, 0},    {0x5B, 2, 0},
                      {0x20, 2, 1},    {0x58, 2, 1},    {0x21, 0x81, 1}, {0x59, 0x81, 1}, {0x14, 0x81, 1},
                      {0x46, 0x81, 1}, {0x54, 2, 1},    {0x2C, 2, 1}};
  // Pins 0x54 and 0x2C are digital outputs 1 and 4; being active low, they must start at 1 to be
  // off.
  for (const Pin& p : pins) {
    EXPECT_EQ(board_pin_mode_get(p.pio), p.mode) << int(p.pio);
    EXPECT_EQ(board_pin_get(p.pio), p.level) << int(p.pio);
  }
  EXPECT_EQ(io_mode(1), 1);
  EXPECT_EQ(io_mode(3), 1);
  EXPECT_EQ(io_mode(4), 2);
  EXPECT_EQ(io_mode(0x82), 0x82);
}

TEST_F(BoardIo, DigitalInputsAndOutputsAreActiveLow) {
  board_pin_set(0x5E, 0);  // input 2
  board_pin_set(0x46, 0);  // input 8
  // Input 3 is marked on although its pin is high: di_input has to write the inputs that are off
  // as well, or this stale 1 would remain.
  write_state(10003, 1, 1);
  di_input();
  for (u16 i = 0; i < 8; ++i) EXPECT_EQ(read_state(10001 + i, 1), i == 1 || i == 7 ? 1 : 0) << i;
  board_pin_set(0x5E, 1);
  di_input();
  EXPECT_EQ(read_state(10002, 1), 0);

  write_coil(2, 1, 1);
  do_output();
  const u8 out_pins[4] = {0x54, 0x1D, 0x44, 0x2C};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(board_pin_get(out_pins[i]), i == 1 ? 0 : 1) << i;
  write_coil(2, 0, 1);
  do_output();
  EXPECT_EQ(board_pin_get(0x1D), 1);
}

TEST_F(BoardIo, DescriptorZeroIsADevice) {
  io_close(Io_Portfd);
  // open returns the lowest free descriptor, so closing 0 makes the device get it. A check that
  // took only values above 0 for open would then skip the inputs.
  const int saved = dup(0);
  close(0);
  Io_Portfd = io_open();
  EXPECT_EQ(Io_Portfd, 0);
  board_pin_set(0x14, 0);
  di_input();
  EXPECT_EQ(read_state(10001, 1), 1);
  io_close(Io_Portfd);
  dup2(saved, 0);
  close(saved);
  // Descriptor 0 is standard input again by now; without the -1 the fixture's destructor would
  // close it.
  Io_Portfd = -1;
}

TEST_F(BoardIo, ScaledAveragesWithTheDefaultCalibration) {
  struct Row {
    u16 raw;
    u16 reg;
  };
  const Row rows[] = {
      {10815, 10000}, {54079, 50000}, {32447, 30000},
      {8000, 7398},    // (8000 - 10815) x 40000 / 43264 = -2602 (towards zero), + 10000
      {100, 0},        // 94: below 400
      {430, 0},        // 399: below 400
      {431, 400},
      {0, 0},
      {64503, 59637},  // past the 32-bit product: (64503 - 10815) x 40000 = 2147520000
      {65000, 60097},
      {65535, 60591},
  };
  for (const Row& r : rows) {
    board_ai_raw_set(1, r.raw);
    // Exactly one default window, so no sample of the previous row takes part in the average.
    AiPasses(10);
    EXPECT_EQ(read_reg_n(30001), r.reg) << r.raw;
  }
}

TEST_F(BoardIo, OtherCalibrationsSaturateOrPassTheAverage) {
  AiPara& p = Ai_Para[2];  // channel 3
  LeSet16(p.n0, 0);
  LeSet16(p.n1, 1000);
  LeSet16(p.std_n0, 0);
  LeSet16(p.std_n1, 65000);
  board_ai_raw_set(3, 2000);  // 130000
  AiPasses(10);
  EXPECT_EQ(read_reg_n(30003), 65535);
  // n0 and n1 are now both 0, which would make the divisor of the calibration line zero; the
  // driver passes the average through instead.
  LeSet16(p.n1, 0);  // one calibration point: the average itself
  board_ai_raw_set(3, 12345);
  AiPasses(10);
  EXPECT_EQ(read_reg_n(30003), 12345);
}

TEST_F(BoardIo, EachTransferClocksOutThePreviousChannel) {
  // All values differ, so a sample credited to a neighbouring channel gives a wrong register, also
  // at the wrap from channel 8 to channel 1.
  const u16 raw[8] = {10815, 11000, 12000, 13000, 14000, 15000, 16000, 54079};
  for (int ch = 1; ch <= 8; ++ch) {
    board_ai_raw_set(ch, raw[ch - 1]);
    LeSet16(Ai_Para[ch - 1].n1, 0);  // registers show the averages
    LeSet16(Ai_Para[ch - 1].n0, 0);
  }
  AiPasses(10);
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(read_reg_n(u16(30000 + ch)), raw[ch - 1]) << ch;
}

TEST_F(BoardIo, RegisterChangesOncePerAveragingWindow) {
  board_ai_raw_set(1, 54079);
  AiPasses(9);
  EXPECT_EQ(read_reg_n(30001), 0);
  AiPasses(1);
  EXPECT_EQ(read_reg_n(30001), 50000);

  // rt 0 (and above 127): the whole ring of 128 samples.
  for (u16 rt : {u16(0), u16(200)}) {
    SetRt(1, rt);
    // Begins the ring at its start, so that the 128th pass is the one that completes it.
    ai_point[0] = 0;
    board_ai_raw_set(1, 10815);
    AiPasses(127);
    EXPECT_EQ(read_reg_n(30001), 50000) << rt;
    AiPasses(1);
    EXPECT_EQ(read_reg_n(30001), 10000) << rt;
    board_ai_raw_set(1, 54079);
    // Fills the ring with the high value again, so that the next rt also starts from 50000.
    AiPasses(128);
  }
}

TEST_F(BoardIo, AveragesIntegerSamples) {
  LeSet16(Ai_Para[0].n1, 0);
  LeSet16(Ai_Para[0].n0, 0);
  SetRt(1, 4);
  for (u16 raw : {u16(1000), u16(2000), u16(3000), u16(4001)}) {
    board_ai_raw_set(1, raw);
    AiPasses(1);
  }
  // The sum is divided as an integer, so 2500.25 becomes 2500.
  EXPECT_EQ(read_reg_n(30001), 2500);  // 10001 / 4
  EXPECT_EQ(ai_org[0], 2500);
}

TEST_F(BoardIo, AShrunkenRingStartsOverInsideTheRing) {
  SetRt(1, 100);
  board_ai_raw_set(1, 54079);
  AiPasses(50);
  EXPECT_EQ(ai_point[0], 50);
  SetRt(1, 10);
  board_ai_raw_set(1, 10815);
  AiPasses(1);  // position 50 lies beyond the new window: the window starts over at 0
  EXPECT_EQ(ai_point[0], 1);
  AiPasses(8);
  // Nine new samples are in and the register has not moved. The tenth overwrites the last old
  // 54079 inside the window, so the average is exactly 10000, with no mixture of both levels.
  EXPECT_EQ(read_reg_n(30001), 0);
  AiPasses(1);
  EXPECT_EQ(read_reg_n(30001), 10000);
  for (u16 p : ai_point) EXPECT_LT(p, 128);
}

TEST_F(BoardIo, TemperatureAveragesSignedSamples) {
  struct Row {
    u16 words[4];
    float celsius;
    u16 code;
  };
  // The code is the upper twelve bits of the word, in sixteenths of a degree: 0x1900 gives 0x190 =
  // 400, and 400 / 16 = 25. Averaged without sign, 0 and 0xFFF would give 2047, which reads as 127
  // degrees.
  const Row rows[] = {
      {{0x1900, 0x1900, 0x1900, 0x1900}, 25.0f, 0x190},
      {{0xF000, 0xF000, 0xF000, 0xF000}, -15.0f, 0xF00},
      {{0x0000, 0xFFF0, 0x0000, 0xFFF0}, 0.0f, 0x000},  // 0 and -0.0625: not +127
      {{0x7FF0, 0x7FF0, 0x7FF0, 0x7FF0}, 127.0f, 0x7FF},
      {{0x8000, 0x8000, 0x8000, 0x8000}, -127.0f, 0x800},
      {{0x0100, 0x0200, 0x0300, 0x0400}, 2.0f, 0x028},  // (16 + 32 + 48 + 64) / 4 = 40 codes = 2.5: whole degrees
  };
  for (const Row& r : rows) {
    for (u16 w : r.words) {
      board_temp_set(w);
      tmp_input();
    }
    EXPECT_EQ(sys_ad_buf.ad3_f.load(), r.celsius) << std::hex << r.words[0];
    EXPECT_EQ(sys_ad_buf.ad3_p.load(), r.code) << std::hex << r.words[0];
  }
}

TEST_F(BoardIo, BatteryInVoltsAndAReadFailureLoggedOnce) {
  board_battery_set(512);
  for (int i = 0; i < 3; ++i) adc_input();
  EXPECT_EQ(sys_ad_buf.ad2_f.load(), 0.0f);  // a row takes four samples
  adc_input();
  EXPECT_EQ(sys_ad_buf.ad2_p.load(), 512);
  // Comparing the bits demands the exact float nearest to 3.3.
  EXPECT_EQ(std::bit_cast<u32>(sys_ad_buf.ad2_f.load()), 0x40533333u);  // 3.3 V

  io_close(adc_fd);
  adc_fd = open((dir / "empty").c_str(), O_RDWR | O_CREAT, 0600);  // every read comes back short
  // LOG_PERROR copies syslog messages to stderr, where the test can capture them. Five failing
  // reads must leave a single line.
  openlog("RTU", LOG_PERROR, 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) adc_input();
  const std::string log = testing::internal::GetCapturedStderr();
  closelog();
  EXPECT_EQ(log, "RTU: Adc_input error 0 !\r\n");
}

// Uses no fixture, since that would open the board. The init calls report 0 even without a device,
// and the input and output calls after them only have to return.
TEST(BoardIoMissing, DevicesThatCannotOpenAreSkipped) {
  board_close();
  EXPECT_EQ(ai_init(), 0);
  EXPECT_EQ(tmp_init(), 0);
  EXPECT_EQ(adc_init(), 0);
  io_device_init();
  EXPECT_LT(Io_Portfd, 0);
  ai_input();
  di_input();
  do_output();
  tmp_input();
  adc_input();
}

}  // namespace
