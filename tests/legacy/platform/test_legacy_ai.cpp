// The earlier board's analogue inputs with the default calibration: the raw average, the scaled
// value (0 below 100), the engineering value as a float low word first and the range alarm, each
// in its own register; the default averages the whole ring.
#include <gtest/gtest.h>

#include <bit>

#include "common/regspace.h"
#include "drivers/ai_para.h"
#include "drivers/board_io.h"
#include "lzs/mem/lzs_byteorder.h"
#include "tests/common/modbus_test_util.h"

namespace {

struct LegacyAi : ::testing::Test {
  RegBlock regs;
  LegacyAi() {
    testing::internal::CaptureStdout();
    set_Ai_Adjust_value();
    out = testing::internal::GetCapturedStdout();
  }
  std::string out;
  static float Float(u16 reg) { return std::bit_cast<float>(u32(read_reg_n(reg)) | (u32(read_reg_n(reg + 1)) << 16)); }
};

TEST_F(LegacyAi, DefaultsAverageTheWholeRingAndPrintTheUpperPoint) {
  EXPECT_EQ(out, "c350c350c350c350c350c350c350c350");
  for (const AiPara& p : Ai_Para) EXPECT_EQ(LeGet16(p.rt), 0);
}

TEST_F(LegacyAi, AverageScaledEngineeringValueAndAlarm) {
  const struct {
    u16 raw, scaled;
    float value;
    u16 alarm;
  } cases[] = {
      {10815, 10000, 4.0f, 0},
      {54079, 50000, 20.0f, 0},
      {8000, 7397, 2.958950f, 1},  // 10000 - 2815 * 40000 / 43264; 4 - 16 * 2815 / 43264 is below 3.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    ai_store(2, Ai_Para[2], c.raw);
    EXPECT_EQ(read_reg_n(30013), c.raw);
    EXPECT_EQ(read_reg_n(30003), c.scaled);
    EXPECT_FLOAT_EQ(Float(30035), c.value);
    EXPECT_EQ(read_reg_n(30023), c.alarm);
  }
  ai_store(7, Ai_Para[7], 60000);
  EXPECT_GT(Float(30045), 22.0f);
  EXPECT_EQ(read_reg_n(30028), 2);
  EXPECT_EQ(read_reg_n(30008), 55474);  // 10000 + 49185 * 40000 / 43264
  // A scaled value below 100 reads 0; a negative one too.
  LeSet16(Ai_Para[0].std_n0, 150);
  ai_store(0, Ai_Para[0], 10760);
  EXPECT_EQ(read_reg_n(30001), 0);
  ai_store(0, Ai_Para[0], 100);
  EXPECT_EQ(read_reg_n(30001), 0);
}

}  // namespace
