// Conversion engine: texts to values.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "lzs/lib/lzs_conv.h"
#include "oem/generation.h"
#include "tests/lzs/test_conv_kit.h"

namespace {

using namespace conv_kit;

struct ParseCase {
  u8 to;
  std::string text;
  u8 rc;
  u64 out;  // the target's value
  int bytes;
};

void Check(const ParseCase& c, u8 tag) {
  tIpAE out;
  out.q = conv_kit::kFill;
  Error_g = 0;
  TypeAE_g = 0x55;
  EXPECT_EQ(lzs_typecast_fromstring(c.to, c.text.c_str(), &out), c.rc) << int(c.to) << " '" << c.text << "'";
  EXPECT_EQ(out.q, Low(c.out, c.bytes)) << int(c.to) << " '" << c.text << "'" << std::hex << " got " << out.q;
  EXPECT_EQ(TypeAE_g, tag) << int(c.to) << " '" << c.text << "'";
  EXPECT_EQ(Error_g, 0);
}

// The accumulator tag after an integer text: the target's width; the earlier kernel stores all 32
// bits for an 8- or 16-bit target and leaves the target's cast code as the tag.
u8 IntTag(u8 to) {
  u8 t = to & 0x7F;
  if (kLegacyGeneration && t != 3) return to;
  return t == 1 ? kIpByte : t == 2 ? kIpWord : kIpDword;
}

}  // namespace

TEST(ConvFromText, Integers) {
  const ParseCase cases[] = {
      {3, "2#1010", 0, 10, 4},
      {3, "8#17", 0, 15, 4},
      {3, "8#18", 2, 1, 4},
      {3, "16#", 0, 0, 4},
      {3, "16#FFG", 2, 255, 4},
      {3, "16#ffffffff", 0, 0xFFFFFFFF, 4},
      {3, "16#1FFFFFFFF", 0, 0xFFFFFFFF, 4},
      {3, "4294967295", 0, 0xFFFFFFFF, 4},
      {3, "-1", 0, 0xFFFFFFFF, 4},
      {3, "10#5", 2, 10, 4},
      {3, "abc", 2, 0, 4},
      {0x83, "-2147483648", 0, 0x80000000, 4},
      {0x83, "99999999999", 0, 0x7FFFFFFF, 4},
      {0x83, "16#FFFFFFFF", 0, 0x7FFFFFFF, 4},  // the signed parser saturates
      {0x83, "16#-1", 0, 0xFFFFFFFF, 4},
      {0x83, "1.5", 2, 1, 4},
      {0x83, "2147483648", 0, 0x7FFFFFFF, 4},   // 32-bit saturation as on the board
      {0x83, "-2147483649", 0, 0x80000000, 4},
      {3, "4294967296", 0, 0xFFFFFFFF, 4},
  };
  for (const ParseCase& c : cases) Check(c, IntTag(c.to));
  // 8- and 16-bit targets: the current kernel cuts the value to the target, the earlier one stores
  // its 32 bits. An empty text is a failure for the current kernel, 0 and success for the earlier.
  const ParseCase current[] = {
      {0x82, "-5", 0, 0xFFFB, 2},  {0x82, "16#7FFF", 0, 0x7FFF, 2}, {0x82, "16#FFFF", 0, 0xFFFF, 2},
      {0x82, "12a", 2, 12, 2},     {0x82, "1_000", 0, 1000, 2},     {0x82, "_1__0_", 0, 10, 2},
      {0x81, "-1", 0, 0xFF, 1},    {0x81, "300", 0, 44, 1},         {1, "300", 0, 44, 1},
      {1, "16#1FF", 0, 0xFF, 1},   {2, "70000", 0, 4464, 2},        {3, "", 2, 0, 4},
      {0x83, "", 2, 0, 4},         {0x82, "", 2, 0, 2},
  };
  const ParseCase earlier[] = {
      {0x82, "-5", 0, 0xFFFFFFFB, 4}, {0x82, "16#7FFF", 0, 0x7FFF, 4}, {0x82, "16#FFFF", 0, 0xFFFF, 4},
      {0x82, "12a", 2, 12, 4},        {0x82, "1_000", 0, 1000, 4},     {0x82, "_1__0_", 0, 10, 4},
      {0x81, "-1", 0, 0xFFFFFFFF, 4}, {0x81, "300", 0, 300, 4},        {1, "300", 0, 300, 4},
      {1, "16#1FF", 0, 0x1FF, 4},     {2, "70000", 0, 70000, 4},       {3, "", 0, 0, 4},
      {0x83, "", 0, 0, 4},            {0x82, "", 0, 0, 4},
  };
  for (const ParseCase& c : kLegacyGeneration ? std::span<const ParseCase>(earlier) : std::span<const ParseCase>(current)) Check(c, IntTag(c.to));
}

TEST(ConvFromText, RealAndLreal) {
  const ParseCase cases[] = {
      {4, "1.5E3", 0, R(1500.0f), 4},
      {4, "1,5", 2, 0, 4},
      {4, "", 0, R(0.0f), 4},
      {4, "-0", 0, R(-0.0f), 4},
      {4, "1_000.5", 0, R(1000.5f), 4},
      {4, "0.1", 0, R(0.1f), 4},
      {4, "1e39", 0, R(std::numeric_limits<float>::infinity()), 4},
      {4, "1e65536", 0, R(std::numeric_limits<float>::infinity()), 4},
      {4, "1-2", 0, R(1.0f), 4},  // allowed characters; the number is what parses
      {4, "inf", 2, 0, 4},
      {4, " 1", 2, 0, 4},
      {0x84, "2", 0, R(2.0f), 4},
      {6, "0.1", 0, L(0.1), 8},
      {6, "-2.5e-3", 0, L(-2.5e-3), 8},
      {6, "1,5", 2, 0, 8},  // all 64 bits cleared
      {6, "nan", 2, 0, 8},
      {0x86, "3", 0, L(3.0), 8},
  };
  for (const ParseCase& c : cases) Check(c, (c.to & 0x7F) == 4 ? kIpDword : kIp64Bit);
}

TEST(ConvFromText, Bool) {
  const ParseCase cases[] = {
      {0, "TRUE", 0, 0xFF, 1}, {0, "True", 0, 0xFF, 1},  {0, "true", 0, 0xFF, 1},  {0, "1", 0, 0xFF, 1},
      {0, "01", 0, 0xFF, 1},   {0, "1x", 0, 0xFF, 1},    {0, "4294967297", 2, 0, 1}, {0, "FALSE", 0, 0, 1},
      {0, "false", 0, 0, 1},   {0, "0", 0, 0, 1},        {0, "yes", 2, 0, 1},      {0, "00", 2, 0, 1},
      {0, "", 2, 0, 1},        {0, "2", 2, 0, 1},        {0, "T_RUE", 0, 0xFF, 1}, {0, "truex", 2, 0, 1},
  };
  for (const ParseCase& c : cases) Check(c, kIpBit);
  // The integer value counts in 16 bits for the current kernel, in 32 for the earlier one.
  Check({0, "65537", u8(kLegacyGeneration ? 2 : 0), kLegacyGeneration ? 0u : 0xFFu, 1}, kIpBit);
}

TEST(ConvFromText, Time) {
  const ParseCase cases[] = {
      {12, "T#1h30m", 0, 5400000, 4},
      {12, "t#1h_30m", 0, 5400000, 4},
      {12, "TIME#-2s", 0, u32(-2000), 4},
      {12, "time#1s", 0, 1000, 4},
      {12, "T#90m", 0, 5400000, 4},
      {12, "T#24d", 0, 2073600000, 4},
      {12, "T#1d2h3m4s5ms", 0, 93784005, 4},
      {12, "T#5ms7", 0, 5, 4},
      {12, "T#1ms1s", 0, 1, 4},
      {12, "T#596h31m23s647ms", 0, 2147483647, 4},
      {12, "T#-596h31m23s647ms", 0, u32(-2147483647), 4},
      {12, "T#0ms", 0, 0, 4},
      {12, "T#" + std::string(40, '_') + "1s", 0, 1000, 4},     // longer than 32 characters
      // failures leave the sign
      {12, "T#1m1h", 2, 1, 4},
      {12, "T#1s1s", 2, 1, 4},
      {12, "T#1d1d", 2, 1, 4},
      {12, "T#25d", 2, 1, 4},
      {12, "T#1.5s", 2, 1, 4},
      {12, "5s", 2, 1, 4},
      {12, "T#", 2, 1, 4},
      {12, "T#5", 2, 1, 4},
      {12, "T#5s ", 2, 1, 4},
      {12, "T#1H", 2, 1, 4},
      {12, "T#-1x", 2, u32(-1), 4},
      {12, "T#1193047h", 2, 1, 4},  // 32-bit product would wrap below the limit
      {12, "T#596h31m23s648ms", 2, 1, 4},
      {12, "T#99999999999ms", 2, 1, 4},
  };
  for (const ParseCase& c : cases) Check(c, kIpDword);
}

// The current kernel takes texts of up to 255 characters as they stand; the earlier one up to 32
// characters after the underscores are dropped. A longer text fails, the output untouched.
TEST(ConvFromText, LengthLimit) {
  if constexpr (kLegacyGeneration) {
    Check({0x83, std::string(31, '0') + "7", 0, 7, 4}, kIpDword);
    Check({0x83, std::string(31, '0') + "_" + std::string(40, '_') + "7", 0, 7, 4}, kIpDword);
    Check({12, "T#" + std::string(26, '0') + "25ms", 0, 25, 4}, kIpDword);
    for (const std::string& text : {std::string(32, '0') + "7", std::string(40, '9'), "T#" + std::string(60, '0') + "25ms",
                                    std::string(300, '1')}) {
      for (u8 code : {0x82, 0x83, 0x55, 4, 12}) {  // the length is checked before the code
        tIpAE out;
        out.q = conv_kit::kFill;
        Error_g = 0;
        TypeAE_g = 0x55;
        EXPECT_EQ(lzs_typecast_fromstring(code, text.c_str(), &out), kLzsConvFail) << int(code);
        EXPECT_EQ(out.q, conv_kit::kFill);
        EXPECT_EQ(TypeAE_g, 0x55);
        EXPECT_EQ(Error_g, 0);
      }
    }
    return;
  }
  Check({12, "T#" + std::string(60, '0') + "25ms", 0, 25, 4}, kIpDword);
  std::string t255 = std::string(254, '0') + "7";
  Check({0x83, t255, 0, 7, 4}, kIpDword);
  Check({12, "T#" + std::string(250, '0') + "7ms", 0, 7, 4}, kIpDword);

  std::string t256 = std::string(255, '0') + "7";
  tIpAE out;
  out.q = conv_kit::kFill;
  Error_g = 0;
  for (u8 code : {0x83, 0x55}) {  // the length is checked before the code
    EXPECT_EQ(lzs_typecast_fromstring(code, t256.c_str(), &out), kLzsConvFail) << int(code);
    EXPECT_EQ(out.q, conv_kit::kFill);
    EXPECT_EQ(Error_g, 0);
  }
  i32 v = 0;
  EXPECT_EQ(lzs_strtotime(&v, ("T#" + std::string(300, '_') + "1s").c_str()), kLzsConvFail);
}

// (The earlier kernel writes all four bytes of a 16-bit target.)
TEST(ConvFromText, IntoMemoryWritesOnlyTheTargetWidth) {
  u8 buf[10];
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(lzs_typecast_fromstring(0x82, "-2", buf), kLzsConvOK);
  EXPECT_EQ(buf[0], 0xFE);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2], kLegacyGeneration ? 0xFF : 0xAA);
  EXPECT_EQ(buf[3], kLegacyGeneration ? 0xFF : 0xAA);
  EXPECT_EQ(buf[4], 0xAA);
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(lzs_typecast_fromstring(6, "x", buf), kLzsConvFail);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[8], 0xAA);
}

TEST(ConvFromText, UnknownCodesStopWith253AndLeaveTheOutput) {
  for (u8 code : {u8(8), u8(16), u8(20), u8(24), u8(28), u8(5), u8(0x80), u8(0x8C), u8(0xFF)}) {
    tIpAE out;
    out.q = conv_kit::kFill;
    Error_g = 0;
    EXPECT_EQ(lzs_typecast_fromstring(code, "1", &out), kLzsConvFail) << int(code);
    EXPECT_EQ(Error_g, kIpOpcodeNotSupported);
    EXPECT_EQ(out.q, conv_kit::kFill);
  }
  Error_g = 0;
}

TEST(ConvFromText, ParseRoutines) {
  u32 dw = 99;
  EXPECT_EQ(lzs_strtodw(&dw, "16#10"), kLzsConvOK);
  EXPECT_EQ(dw, 16u);
  i32 l = 99;
  EXPECT_EQ(lzs_strtolong(&l, "-8#10"), kLzsConvFail);  // "-8" is no base
  EXPECT_EQ(l, -8);
  u8 b = 7;
  EXPECT_EQ(lzs_strtobool(&b, "FaLsE"), kLzsConvOK);
  EXPECT_EQ(b, 0);
  char t[16];
  take_lit("_a_b__c_", t);
  EXPECT_STREQ(t, "abc");
}
