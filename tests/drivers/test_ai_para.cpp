// Default analogue calibration: the bytes of a new ".ad_para.cfg".
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/ai_para.h"

namespace {

TEST(AiPara, DefaultsOfEveryChannel) {
  std::memset(Ai_Para, 0xEE, sizeof Ai_Para);
  set_Ai_Adjust_value();
  const u8 expected[32] = {0x01, 0x00, 0x0A, 0x00, 0x10, 0x27, 0x50, 0xC3, 0x3F, 0x2A, 0x3F,
                           0xD3, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0xA0, 0x41, 0x00, 0x00,
                           0x60, 0x40, 0x00, 0x00, 0xB0, 0x41, 0xEE, 0xEE, 0xEE, 0xEE};
  static_assert(sizeof Ai_Para == 256);
  for (int ch = 0; ch < kAiChannels; ++ch)
    EXPECT_EQ(std::memcmp(&Ai_Para[ch], expected, 32), 0) << ch;  // the reserved words keep their value
}

}  // namespace
