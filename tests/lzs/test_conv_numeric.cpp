// Conversion engine: numeric to numeric.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>

#include "lzs/lib/lzs_conv.h"
#include "oem/generation.h"
#include "tests/lzs/test_conv_kit.h"

namespace {

using namespace conv_kit;

struct NumCase {
  const char* name;
  u8 from, to;
  u64 in;
  u64 out;  // the target's value
  int bytes;
  u8 tag;
  // For an 8- or 16-bit target: the 32-bit working value, which the earlier kernel stores whole.
  u64 wide = 0;
  u64 Out() const { return Wide() ? wide : out; }
  int Bytes() const { return Wide() ? 4 : bytes; }
  bool Wide() const { return kLegacyGeneration && (to & 0x7F) != 0 && (to & 0x7F) <= 2; }
};

const float kNanF = std::numeric_limits<float>::quiet_NaN();
const float kInfF = std::numeric_limits<float>::infinity();
const double kNanD = std::numeric_limits<double>::quiet_NaN();

const NumCase kCases[] = {
    // BOOL, sign and zero extension, narrowing
    {"BOOL TRUE to INT", 0, 0x82, 0xFF, 1, 2, kIpWord, 1},
    {"BOOL 0x02 to DINT", 0, 0x83, 0x02, 1, 4, kIpDword},
    {"BOOL TRUE to REAL", 0, 4, 0xFF, R(1.0f), 4, kIpDword},
    {"INT 0 to BOOL", 0x82, 0, 0, 0, 1, kIpBit},
    {"INT 2 to BOOL", 0x82, 0, 2, 0xFF, 1, kIpBit},
    {"INT 256 to BOOL", 0x82, 0, 0x100, 0xFF, 1, kIpBit},
    {"BYTE 0x100 (low byte 0) to BOOL", 1, 0, 0x100, 0, 1, kIpBit},
    {"SINT -1 to INT", 0x81, 0x82, 0xFF, 0xFFFF, 2, kIpWord, 0xFFFFFFFF},
    {"USINT 255 to INT", 1, 0x82, 0xFF, 0x00FF, 2, kIpWord, 0xFF},
    {"SINT -128 to DINT", 0x81, 0x83, 0x80, 0xFFFFFF80, 4, kIpDword},
    {"INT -1 to UDINT", 0x82, 3, 0xFFFF, 0xFFFFFFFF, 4, kIpDword},
    {"UINT 65535 to UDINT", 2, 3, 0xFFFF, 0xFFFF, 4, kIpDword},
    {"INT 300 to SINT", 0x82, 0x81, 300, 44, 1, kIpByte, 300},
    {"DINT 70000 to INT", 0x83, 0x82, 70000, 4464, 2, kIpWord, 70000},
    {"DWORD to WORD keeps the low bits", 3, 2, 0x12345678, 0x5678, 2, kIpWord, 0x12345678},
    {"DWORD to TIME", 3, 12, 0x89ABCDEF, 0x89ABCDEF, 4, kIpDword},
    // integers to REAL and LREAL
    {"UDINT 16#FFFFFFFF to REAL", 3, 4, 0xFFFFFFFF, R(4294967296.0f), 4, kIpDword},
    {"DINT -1 to REAL", 0x83, 4, 0xFFFFFFFF, R(-1.0f), 4, kIpDword},
    {"UINT 65535 to REAL", 2, 4, 0xFFFF, R(65535.0f), 4, kIpDword},
    {"INT -1 to REAL", 0x82, 4, 0xFFFF, R(-1.0f), 4, kIpDword},
    {"DINT 16777217 to REAL rounds to nearest", 0x83, 4, 16777217, R(16777216.0f), 4, kIpDword},
    {"TIME -1 to REAL", 12, 4, 0xFFFFFFFF, R(-1.0f), 4, kIpDword},
    {"TIME -1 to LREAL", 12, 6, 0xFFFFFFFF, L(-1.0), 8, kIp64Bit},
    {"TIME 16#80000000 to REAL", 12, 4, 0x80000000, R(-2147483648.0f), 4, kIpDword},
    {"UDINT 16#FFFFFFFF to LREAL", 3, 6, 0xFFFFFFFF, L(4294967295.0), 8, kIp64Bit},
    {"DINT -7 to LREAL", 0x83, 6, 0xFFFFFFF9, L(-7.0), 8, kIp64Bit},
    // REAL to integers: half away from zero, saturation, NaN
    {"REAL 2.5 to DINT", 4, 0x83, R(2.5f), 3, 4, kIpDword},
    {"REAL -2.5 to DINT", 4, 0x83, R(-2.5f), 0xFFFFFFFD, 4, kIpDword},
    {"REAL 1.4999999 to DINT", 4, 0x83, R(1.4999999f), 1, 4, kIpDword},
    {"REAL 0.49999997 to DINT", 4, 0x83, R(0.49999997f), 0, 4, kIpDword},
    {"REAL 8388609.0 to DINT", 4, 0x83, R(8388609.0f), 8388609, 4, kIpDword},
    {"REAL -8388609.0 to DINT", 4, 0x83, R(-8388609.0f), u32(-8388609), 4, kIpDword},
    {"REAL 1e-39 to DINT", 4, 0x83, R(1e-39f), 0, 4, kIpDword},
    {"REAL 1e10 to DINT", 4, 0x83, R(1e10f), 0x7FFFFFFF, 4, kIpDword},
    {"REAL -1e10 to DINT", 4, 0x83, R(-1e10f), 0x80000000, 4, kIpDword},
    {"REAL 3e9 to UDINT saturates signed", 4, 3, R(3e9f), 0x7FFFFFFF, 4, kIpDword},
    {"REAL NaN to DINT", 4, 0x83, R(kNanF), 0, 4, kIpDword},
    {"REAL +inf to DINT", 4, 0x83, R(kInfF), 0x7FFFFFFF, 4, kIpDword},
    {"REAL -inf to DINT", 4, 0x83, R(-kInfF), 0x80000000, 4, kIpDword},
    {"REAL 40000.0 to INT", 4, 0x82, R(40000.0f), 0x9C40, 2, kIpWord, 40000},
    {"REAL 1.5 to TIME", 4, 12, R(1.5f), 2, 4, kIpDword},
    {"REAL 1e-39 to BOOL", 4, 0, R(1e-39f), 0, 1, kIpBit},
    {"REAL -1.0 to BOOL", 4, 0, R(-1.0f), 0xFF, 1, kIpBit},
    {"REAL 0.3 to BOOL (rounds to 0, still TRUE)", 4, 0, R(0.3f), 0xFF, 1, kIpBit},
    {"REAL NaN to BOOL", 4, 0, R(kNanF), 0, 1, kIpBit},
    {"REAL 1.5 to LREAL", 4, 6, R(1.5f), L(1.5), 8, kIp64Bit},
    {"REAL 0.1 to LREAL widens exactly", 4, 6, R(0.1f), L(double(0.1f)), 8, kIp64Bit},
    {"REAL 2.5 to REAL gives the whole number", 4, 4, R(2.5f), R(3.0f), 4, kIpDword},
    {"REAL -2.5 to REAL stays negative", 4, 4, R(-2.5f), R(-3.0f), 4, kIpDword},
    // LREAL to integers and REAL
    {"LREAL 4294967295.0 to UDINT", 6, 3, L(4294967295.0), 0xFFFFFFFF, 4, kIpDword},
    {"LREAL 5e9 to UDINT", 6, 3, L(5e9), 0xFFFFFFFF, 4, kIpDword},
    {"LREAL 3e9 to UDINT", 6, 3, L(3e9), 0x7FFFFFFF, 4, kIpDword},
    {"LREAL -3e9 to DINT", 6, 0x83, L(-3e9), 0x80000000, 4, kIpDword},
    {"LREAL -2147483648.0 to DINT", 6, 0x83, L(-2147483648.0), 0x80000000, 4, kIpDword},
    {"LREAL -2.5 to DINT", 6, 0x83, L(-2.5), 0xFFFFFFFD, 4, kIpDword},
    {"LREAL 2.5 to INT", 6, 0x82, L(2.5), 3, 2, kIpWord, 3},
    {"LREAL 0.49999999999999994 to DINT", 6, 0x83, L(0.49999999999999994), 0, 4, kIpDword},
    {"LREAL NaN to DINT", 6, 0x83, L(kNanD), 0, 4, kIpDword},
    {"LREAL 1e-38 to BOOL", 6, 0, L(1e-38), 0, 1, kIpBit},
    {"LREAL -2e-38 to BOOL", 6, 0, L(-2e-38), 0xFF, 1, kIpBit},
    {"LREAL 0.1 to REAL", 6, 4, L(0.1), R(0.1f), 4, kIpDword},
    {"LREAL 1e300 to REAL", 6, 4, L(1e300), R(kInfF), 4, kIpDword},
    {"LREAL -2.5 to LREAL stays negative", 6, 6, L(-2.5), L(-3.0), 8, kIp64Bit},
    {"LREAL 5e9 to LREAL saturates positive", 6, 6, L(5e9), L(4294967295.0), 8, kIp64Bit},
    {"LREAL 4294967295.0 to LREAL", 6, 6, L(4294967295.0), L(4294967295.0), 8, kIp64Bit},
    {"LREAL -5e9 to LREAL saturates negative", 6, 6, L(-5e9), L(-2147483648.0), 8, kIp64Bit},
    // BCD
    {"BCD 16#4567 to DINT", 28, 0x83, 0x00004567, 4567, 4, kIpDword},
    {"BCD 16#99999999 to UDINT", 28, 3, 0x99999999, 99999999, 4, kIpDword},
    {"BCD nibble 16#F is taken as 15", 28, 3, 0x0000001F, 25, 4, kIpDword},
    {"DINT 4567 to BCD", 0x83, 28, 4567, 0x00004567, 4, kIpDword},
    {"DINT 99999999 to BCD", 0x83, 28, 99999999, 0x99999999, 4, kIpDword},
    {"DINT 100000000 to BCD: top quotient 10", 0x83, 28, 100000000, 0xA0000000, 4, kIpDword},
    {"UDINT 16#FFFFFFFF to BCD: top quotient 429 cut to 4 bits", 3, 28, 0xFFFFFFFF, 0xD4967295, 4, kIpDword},
    {"BCD 16#12 to REAL", 28, 4, 0x12, R(12.0f), 4, kIpDword},
    // bit 7 on REAL and TIME codes changes nothing
    {"REAL with bit 7 to DINT", 0x84, 0x83, R(2.5f), 3, 4, kIpDword},
    {"TIME with bit 7 to DWORD", 0x8C, 3, 7, 7, 4, kIpDword},
};

}  // namespace

TEST(ConvNumeric, IntoTheAccumulatorKeepsTheUpperBytes) {
  for (const NumCase& c : kCases) {
    tIpAE in, out;
    in.q = c.in;
    out.q = conv_kit::kFill;
    TypeAE_g = 0x55;
    Error_g = 0;
    ASSERT_EQ(lzs_typecast_numeric(c.from, c.to, in, &out), kLzsConvOK) << c.name;
    EXPECT_EQ(out.q, Low(c.Out(), c.Bytes())) << c.name << std::hex << " got " << out.q;
    EXPECT_EQ(TypeAE_g, c.tag) << c.name;
    EXPECT_EQ(Error_g, 0) << c.name;
  }
}

TEST(ConvNumeric, IntoMemoryWritesOnlyTheTargetWidth) {
  for (const NumCase& c : kCases) {
    u8 buf[9];
    std::memset(buf, 0xAA, sizeof buf);
    tIpAE in;
    in.q = c.in;
    ASSERT_EQ(lzs_typecast_numeric(c.from, c.to, in, buf), kLzsConvOK) << c.name;
    for (int i = 0; i < c.Bytes(); ++i) EXPECT_EQ(buf[i], u8(c.Out() >> (8 * i))) << c.name << " byte " << i;
    for (int i = c.Bytes(); i < 9; ++i) EXPECT_EQ(buf[i], 0xAA) << c.name << " byte " << i;
  }
}

TEST(ConvNumeric, InPlaceConversion) {
  tIpAE a;
  a.SetLr(-2.5);
  ASSERT_EQ(lzs_typecast_numeric(6, 0x83, a, &a), kLzsConvOK);
  EXPECT_EQ(a.d(), 0xFFFFFFFDu);
  EXPECT_EQ(a.dw2(), u32(L(-2.5) >> 32));
}

TEST(ConvNumeric, UnknownCodesStopWith253AndLeaveTheOutput) {
  const struct {
    u8 from, to;
  } cases[] = {{5, 3}, {3, 5}, {8, 3}, {3, 8}, {6, 8}, {16, 3}, {3, 16}, {20, 3}, {24, 3}, {3, 24}, {0x7F, 3}};
  for (const auto& c : cases) {
    tIpAE in, out;
    in.q = 1;
    out.q = conv_kit::kFill;
    TypeAE_g = 0x55;
    Error_g = 0;
    EXPECT_EQ(lzs_typecast_numeric(c.from, c.to, in, &out), kLzsConvFail) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(Error_g, kIpOpcodeNotSupported);
    EXPECT_EQ(out.q, conv_kit::kFill);
    EXPECT_EQ(TypeAE_g, 0x55);
  }
  Error_g = 0;
}
