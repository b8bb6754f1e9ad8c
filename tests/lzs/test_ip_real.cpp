// 64-bit, LREAL and REAL instructions: 8-byte loads and stores, EQ_8/NE_8, the LREAL operators
// and functions, the REAL functions and TRUNC.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "tests/lzs/test_ip_kit.h"
#include "tools/testkit/fixture.h"
#include "tools/testkit/il_asm.h"

namespace {

// IEEE bit patterns of LREAL and REAL values.
constexpr u64 D(double v) { return std::bit_cast<u64>(v); }
constexpr u32 RealBits(float v) { return std::bit_cast<u32>(v); }
// A REAL in the low half of an accumulator whose high half holds a marker that must survive.
constexpr u64 FH(float v) { return 0xA5A5A5A500000000 | RealBits(v); }
constexpr u64 FHs(float v) { return 0x5A5A5A5A00000000 | RealBits(v); }  // the same for RegAEs_g

constexpr u64 kNaN = 0x7FF8000000000000;
constexpr u64 kInf = 0x7FF0000000000000;
constexpr u32 kNaNF = 0x7FC00000;
constexpr u32 kInfF = 0x7F800000;

using ip_kit::ByteLine;

// Tags before an instruction; 0xEE marks "unchanged" in the expectations below.
constexpr u8 kTag0 = kIp64Bit, kTag0s = kIp64Bit;
constexpr u8 kSame = 0xEE;

struct RealCase {
  const char* mnemonic;
  std::vector<u8> code;  // the instruction bytes, written by hand
  u64 ae, aes;           // accumulators before
  u64 want;              // RegAE_g after
  u8 tagAe, tagAes;      // tags after (kSame: unchanged)
};

struct Outcome {
  u8 result, error;
};

// Runs one instruction from code bytes with the given accumulators and tags.
Outcome Step(StdFixture&, u64 ae, u64 aes, u8 tagAe = kTag0, u8 tagAes = kTag0s) {
  RegAE_g.q = ae;
  RegAEs_g.q = aes;
  TypeAE_g = tagAe;
  TypeAEs_g = tagAes;
  u8 r = IpExecCommand();
  return {r, Error_g};
}

void CheckCase(const RealCase& c) {
  SCOPED_TRACE(c.mnemonic);
  ASSERT_EQ(IlAssemble(c.mnemonic).bytes, c.code);
  StdFixture fx(ByteLine(c.code));
  Outcome o = Step(fx, c.ae, c.aes);
  EXPECT_EQ(o.result, 0xFF);
  EXPECT_EQ(o.error, kIpOK);
  EXPECT_EQ(RegAE_g.q, c.want) << std::hex << RegAE_g.q << " vs " << c.want;
  EXPECT_EQ(RegAEs_g.q, c.aes);
  EXPECT_EQ(TypeAE_g, c.tagAe == kSame ? kTag0 : c.tagAe);
  EXPECT_EQ(TypeAEs_g, c.tagAes == kSame ? kTag0s : c.tagAes);
  EXPECT_EQ(LzsMemCodeGetPos(), 8 + 2);
}

// Exact results: operators, comparisons, MIN/MAX, sign bits, EXPT and the exactly known functions.
const RealCase kExact[] = {
    // 64-bit equality compares all 8 bytes; the result goes into the low byte only.
    {"EQ_8", {0xFC, 0x91}, 0x3FF0000000000000, 0x3FF0000000000000, 0x3FF00000000000FF, kIpBit, 0},
    {"EQ_8", {0xFC, 0x91}, D(0.0), D(-0.0), 0x0000000000000000, kIpBit, 0},
    {"EQ_8", {0xFC, 0x91}, 0x0000000100000000, 0x0000000000000000, 0x0000000100000000, kIpBit, 0},
    {"NE_8", {0xFC, 0x92}, D(0.0), D(-0.0), 0x00000000000000FF, kIpBit, 0},
    {"NE_8", {0xFC, 0x92}, 0x1122334455667788, 0x1122334455667788, 0x1122334455667700, kIpBit, 0},
    // LREAL arithmetic: the whole accumulator; TypeAEs_g cleared, TypeAE_g left.
    {"ADD_DOUBLE", {0xFC, 0x7B}, D(1.5), D(2.25), D(3.75), kSame, 0},
    {"SUB_DOUBLE", {0xFC, 0x7E}, D(1.0), D(3.0), D(-2.0), kSame, 0},
    {"MUL_DOUBLE", {0xFC, 0x81}, D(1.5), D(-2.0), D(-3.0), kSame, 0},
    {"DIV_DOUBLE", {0xFC, 0x84}, D(7.0), D(2.0), D(3.5), kSame, 0},
    {"DIV_DOUBLE", {0xFC, 0x84}, D(1.0), D(0x1p-52), D(0x1p52), kSame, 0},  // at the threshold: carried out
    {"DIV_DOUBLE", {0xFC, 0x84}, D(1.0), kNaN, kNaN, kSame, 0},
    // LREAL comparisons: FALSE with a NaN.
    {"GT_DOUBLE", {0xFC, 0x87}, D(2.0), D(1.0), D(2.0) | 0xFF, kIpBit, 0},
    {"GT_DOUBLE", {0xFC, 0x87}, kNaN, D(1.0), kNaN, kIpBit, 0},
    {"GE_DOUBLE", {0xFC, 0x8A}, D(1.0), D(1.0), D(1.0) | 0xFF, kIpBit, 0},
    {"GE_DOUBLE", {0xFC, 0x8A}, D(1.0), kNaN, D(1.0), kIpBit, 0},
    {"LE_DOUBLE", {0xFC, 0x8D}, D(2.0), D(1.0), D(2.0), kIpBit, 0},
    {"LE_DOUBLE", {0xFC, 0x8D}, D(-0.0), D(0.0), D(-0.0) | 0xFF, kIpBit, 0},
    {"LT_DOUBLE", {0xFC, 0x90}, D(-1.0), D(-0.5), D(-1.0) | 0xFF, kIpBit, 0},
    {"LT_DOUBLE", {0xFC, 0x90}, kNaN, D(1.0), kNaN, kIpBit, 0},
    // MIN_DOUBLE: right replaces left unless right >= left; MAX_DOUBLE: unless left >= right.
    {"MIN_DOUBLE", {0xFC, 0xA4}, D(1.0), D(2.0), D(1.0), kSame, 0},
    {"MIN_DOUBLE", {0xFC, 0xA4}, D(2.0), D(1.0), D(1.0), kSame, 0},
    {"MIN_DOUBLE", {0xFC, 0xA4}, D(1.0), kNaN, kNaN, kSame, 0},
    {"MIN_DOUBLE", {0xFC, 0xA4}, kNaN, D(1.0), D(1.0), kSame, 0},
    {"MAX_DOUBLE", {0xFC, 0xA7}, D(1.0), D(2.0), D(2.0), kSame, 0},
    {"MAX_DOUBLE", {0xFC, 0xA7}, D(2.0), D(1.0), D(2.0), kSame, 0},
    {"MAX_DOUBLE", {0xFC, 0xA7}, D(1.0), kNaN, kNaN, kSame, 0},
    // Sign bit of the high word.
    {"ABS_DOUBLE", {0xFC, 0x9A}, D(-2.0), 0, D(2.0), kSame, kSame},
    {"ABS_DOUBLE", {0xFC, 0x9A}, 0xFFF8000000000001, 0, 0x7FF8000000000001, kSame, kSame},
    {"NEG_DOUBLE", {0xFC, 0xBE}, D(1.0), 0, D(-1.0), kSame, kSame},
    {"NEG_DOUBLE", {0xFC, 0xBE}, D(0.0), 0, 0x8000000000000000, kSame, kSame},
    // EXPT with an LREAL base: the exponent as each instruction reads it; tags unchanged.
    {"EXPT_DOUBLE", {0xFC, 0xA0}, D(2.0), D(10.0), D(1024.0), kSame, kSame},
    {"EXPT_DOUBLE_1_SGN", {0xFC, 0xDC}, D(2.0), 0x123456789ABCDEFF, D(0.5), kSame, kSame},
    {"EXPT_DOUBLE_1", {0xFC, 0xDD}, D(2.0), 0x123456789ABCDEFF, 0x4FE0000000000000, kSame, kSame},  // 2^255
    {"EXPT_DOUBLE_2_SGN", {0xFC, 0xDE}, D(2.0), 0x12345678FFFE, D(0.25), kSame, kSame},
    {"EXPT_DOUBLE_2", {0xFC, 0xDF}, D(2.0), 0x12340000000A, D(1024.0), kSame, kSame},
    {"EXPT_DOUBLE_2", {0xFC, 0xDF}, D(2.0), 0x8000, kInf, kSame, kSame},
    {"EXPT_DOUBLE_4_SGN", {0xFC, 0xE2}, D(2.0), 0x00000001FFFFFFFF, D(0.5), kSame, kSame},
    {"EXPT_DOUBLE_4", {0xFC, 0xE3}, D(2.0), 0x0000000100000003, D(8.0), kSame, kSame},
    {"EXPT_DOUBLE_4", {0xFC, 0xE3}, D(2.0), 0xFFFFFFFF, kInf, kSame, kSame},
    {"EXPT_DOUBLE_FLOAT", {0xFC, 0xE6}, D(4.0), FHs(0.5f), D(2.0), kSame, kSame},
    {"EXPT_DOUBLE_DOUBLE", {0xFC, 0xE8}, D(9.0), D(0.5), D(3.0), kSame, kSame},
    // LOG is ln(x) / 2.302585092994046 and clears TypeAEs_g; LN does not.
    {"LOG_DOUBLE", {0xFC, 0xB1}, D(100.0), 0, D(2.0), kSame, 0},
    {"LOG_DOUBLE", {0xFC, 0xB1}, D(1000.0), 0, 0x4007FFFFFFFFFFFF, kSame, 0},  // not log10's 3.0
    {"LN_DOUBLE", {0xFC, 0xB0}, D(1.0), 0, D(0.0), kSame, kSame},
    {"SQRT_DOUBLE", {0xFC, 0xAF}, D(2.0), 0, 0x3FF6A09E667F3BCD, kSame, kSame},
    // REAL: the low 32 bits; the high half of RegAE_g stays.
    {"ABS_FLOAT", {0xFC, 0x14}, FH(-1.5f), 0, FH(1.5f), kSame, kSame},
    {"NEG_FLOAT", {0xFC, 0xBD}, FH(1.5f), 0, FH(-1.5f), kSame, kSame},
    {"NEG_FLOAT", {0xFC, 0xBD}, FH(0.0f), 0, 0xA5A5A5A580000000, kSame, kSame},
    // MIN_FLOAT: right replaces left unless left <= right; MAX_FLOAT: unless left >= right.
    {"MIN_FLOAT", {0xFC, 0x37}, FH(1.0f), FHs(2.0f), FH(1.0f), kSame, 0},
    {"MIN_FLOAT", {0xFC, 0x37}, FH(2.0f), FHs(1.0f), FH(1.0f), kSame, 0},
    {"MIN_FLOAT", {0xFC, 0x37}, FH(1.0f), FHs(NAN), 0xA5A5A5A500000000 | kNaNF, kSame, 0},
    {"MIN_FLOAT", {0xFC, 0x37}, FH(NAN), FHs(1.0f), FH(1.0f), kSame, 0},
    {"MAX_FLOAT", {0xFC, 0x3E}, FH(1.0f), FHs(2.0f), FH(2.0f), kSame, 0},
    {"MAX_FLOAT", {0xFC, 0x3E}, FH(2.0f), FHs(1.0f), FH(2.0f), kSame, 0},
    {"MAX_FLOAT", {0xFC, 0x3E}, FH(1.0f), FHs(NAN), 0xA5A5A5A500000000 | kNaNF, kSame, 0},
    // EXPT with a REAL base, computed in double and rounded to REAL.
    {"EXPT_1", {0xFC, 0x20}, FH(2.0f), 0xFF, 0xA5A5A5A500000000 | kInfF, kSame, kSame},
    {"EXPT_1_SGN", {0xFC, 0x21}, FH(2.0f), 0xFF, 0xA5A5A5A53F000000, kSame, kSame},
    {"EXPT_2", {0xFC, 0x22}, FH(2.0f), 0xFFFF0003, FH(8.0f), kSame, kSame},
    {"EXPT_2_SGN", {0xFC, 0x23}, FH(2.0f), 0xFFFF, FH(0.5f), kSame, kSame},
    {"EXPT_4", {0xFC, 0x24}, FH(2.0f), 0x5A5A5A5A00000010, FH(65536.0f), kSame, kSame},
    {"EXPT_4_SGN", {0xFC, 0x25}, FH(2.0f), 0xFFFFFFFE, FH(0.25f), kSame, kSame},
    {"EXPT_FLOAT", {0xFC, 0x26}, FH(9.0f), FHs(0.5f), FH(3.0f), kSame, kSame},
    {"LOG", {0xFC, 0x18}, FH(100.0f), 0, 0xA5A5A5A540000000, kSame, 0},
    {"LN", {0xFC, 0x17}, FH(1.0f), 0, FH(0.0f), kSame, kSame},
    {"SQRT", {0xFC, 0x16}, FH(2.0f), 0, 0xA5A5A5A53FB504F3, kSame, kSame},
    {"EXP", {0xFC, 0x15}, FH(100.0f), 0, 0xA5A5A5A500000000 | kInfF, kSame, kSame},  // beyond REAL
};

TEST(IpReal, ExactResultsByTable) {
  for (const RealCase& c : kExact) CheckCase(c);
}

// The math functions at 0.5, where each gives a different value, so a function bound to the
// wrong code is caught. LREAL within a few units of the last place; REAL exact after rounding.
TEST(IpReal, MathFunctionsAtOneHalf) {
  struct Fn {
    const char* real;
    u8 realCode;
    const char* lreal;
    u8 lrealCode;
    double want;
    u32 wantReal;
    bool consumes;
  } fns[] = {
      {"EXP", 0x15, "EXP_DOUBLE", 0xAE, 1.6487212707001282, 0x3FD3094C, false},
      {"SQRT", 0x16, "SQRT_DOUBLE", 0xAF, 0.7071067811865476, 0x3F3504F3, false},
      {"LN", 0x17, "LN_DOUBLE", 0xB0, -0.6931471805599453, 0xBF317218, false},
      {"LOG", 0x18, "LOG_DOUBLE", 0xB1, -0.30102999566398114, 0xBE9A209B, true},
      {"SIN", 0x19, "SIN_DOUBLE", 0xB2, 0.479425538604203, 0x3EF57744, false},
      {"COS", 0x1A, "COS_DOUBLE", 0xB3, 0.8775825618903728, 0x3F60A940, false},
      {"TAN", 0x1B, "TAN_DOUBLE", 0xB4, 0.5463024898437905, 0x3F0BDA7B, false},
      {"ASIN", 0x1C, "ASIN_DOUBLE", 0xB5, 0.5235987755982989, 0x3F060A92, false},
      {"ACOS", 0x1D, "ACOS_DOUBLE", 0xB6, 1.0471975511965979, 0x3F860A92, false},
      {"ATAN", 0x1E, "ATAN_DOUBLE", 0xB7, 0.4636476090008061, 0x3EED6338, false},
  };
  for (const Fn& f : fns) {
    SCOPED_TRACE(f.lreal);
    ASSERT_EQ(IlAssemble(f.lreal).bytes, (std::vector<u8>{0xFC, f.lrealCode}));
    ASSERT_EQ(IlAssemble(f.real).bytes, (std::vector<u8>{0xFC, f.realCode}));
    {
      StdFixture fx(ByteLine({0xFC, f.lrealCode}));
      Outcome o = Step(fx, D(0.5), D(7.0));
      EXPECT_EQ(o.error, kIpOK);
      EXPECT_NEAR(RegAE_g.lr(), f.want, 4e-16);
      EXPECT_EQ(TypeAE_g, kTag0);
      EXPECT_EQ(TypeAEs_g, f.consumes ? 0 : kTag0s);
    }
    {
      StdFixture fx(ByteLine({0xFC, f.realCode}));
      Outcome o = Step(fx, FH(0.5f), D(7.0));
      EXPECT_EQ(o.error, kIpOK);
      EXPECT_EQ(RegAE_g.q, 0xA5A5A5A500000000 | f.wantReal) << std::hex << RegAE_g.q;
      EXPECT_EQ(TypeAEs_g, f.consumes ? 0 : kTag0s);
    }
  }
}

// Domain errors and overflow are not reported: the library's NaN or infinity is stored.
TEST(IpReal, MathDomainErrorsStoreNanOrInfinity) {
  struct Dom {
    const char* il;
    u64 ae;
    bool isReal;
    double want;  // NaN: any NaN
  } doms[] = {
      {"SQRT_DOUBLE", D(-1.0), false, NAN},
      {"LN_DOUBLE", D(0.0), false, -INFINITY},
      {"LN_DOUBLE", D(-1.0), false, NAN},
      {"ASIN_DOUBLE", D(2.0), false, NAN},
      {"EXP_DOUBLE", D(1000.0), false, INFINITY},
      {"SQRT", FH(-1.0f), true, NAN},
      {"ACOS", FH(2.0f), true, NAN},
      {"LOG", FH(0.0f), true, -INFINITY},
  };
  for (const Dom& d : doms) {
    SCOPED_TRACE(d.il);
    StdFixture fx(d.il);
    Outcome o = Step(fx, d.ae, 0);
    EXPECT_EQ(o.result, 0xFF);
    EXPECT_EQ(o.error, kIpOK);
    double got = d.isReal ? double(RegAE_g.r()) : RegAE_g.lr();
    if (std::isnan(d.want))
      EXPECT_TRUE(std::isnan(got));
    else
      EXPECT_EQ(got, d.want);
  }
}

// DIV_DOUBLE by a divisor of magnitude below 2^-52 stops with 251 and changes nothing else.
TEST(IpReal, DivDoubleBelowThresholdStops) {
  for (double divisor : {1.0e-16, -1.0e-16, 0.0, -0.0, 0x1p-53}) {
    SCOPED_TRACE(divisor);
    StdFixture fx(ByteLine({0xFC, 0x84}));
    Outcome o = Step(fx, D(1.0), D(divisor));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, kIpDivisionByZero);
    EXPECT_EQ(RegAE_g.q, D(1.0));
    EXPECT_EQ(TypeAE_g, kTag0);
    EXPECT_EQ(TypeAEs_g, kTag0s);
  }
  StdFixture fx(ByteLine({0xFC, 0x84}));
  Outcome o = Step(fx, D(1.0), D(1.0e-15));
  EXPECT_EQ(o.error, kIpOK);
  EXPECT_NEAR(RegAE_g.lr(), 1.0e15, 0.5);
}

// A whole run: the dump of the division error points behind the two opcode bytes.
TEST(IpReal, DivDoubleErrorInARunWritesTheDump) {
  StdFixture fx("LD_CONST_8 1.0\nLDS_CONST_8 1.0e-16\nDIV_DOUBLE\nRET");
  EXPECT_EQ(fx.Run(), kIpDivisionByZero);
  // code 15; length 12, error 251, program 1, instance 4, position 8 + 10 + 10 + 2, no callers
  std::vector<u8> want = {15, 12, 0, 251, 0, 1, 0, 4, 0, 30, 0, 0, 0};
  EXPECT_EQ(fx.Events(), want);
  EXPECT_EQ(RegAE_g.lr(), 1.0);
}

// The 64-bit integer group and the other members listed as not supported stop the run with 253
// and consume only their two opcode bytes.
TEST(IpReal, UnsupportedMembersStopWith253) {
  const u8 codes[] = {0x2D, 0x45, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7C, 0x7D, 0x7F, 0x80, 0x82, 0x83, 0x85,
                      0x86, 0x88, 0x89, 0x8B, 0x8C, 0x8E, 0x8F, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
                      0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA2, 0xA3, 0xA5, 0xA6, 0xA8, 0xA9, 0xAA, 0xAB,
                      0xAC, 0xAD, 0xBC, 0xE0, 0xE1, 0xE4, 0xE5, 0xE7};
  for (u8 code : codes) {
    SCOPED_TRACE(int(code));
    StdFixture fx(ByteLine({0xFC, code, 0x07}));
    EXPECT_EQ(fx.Run(), kIpOpcodeNotSupported);
    std::vector<u8> want = {15, 12, 0, 253, 0, 1, 0, 4, 0, 10, 0, 0, 0};
    EXPECT_EQ(fx.Events(), want);
  }
}

// ---- TRUNC ----

struct TruncCase {
  std::vector<u8> code;  // EF, source code, target code
  u64 ae;
  u64 want;
  u8 tag;    // TypeAE_g after (kSame: unchanged)
  u8 error;
};

const TruncCase kTrunc[] = {
    // REAL 300.7 to BYTE: 300 cut to 8 bits; only the low byte changes.
    {{0xEF, 0x04, 0x01}, FH(300.7f), 0xA5A5A5A54396592C, kIpByte, 0},
    // LREAL 5.0e9 to DWORD: saturated; the high word stays.
    {{0xEF, 0x06, 0x03}, D(5.0e9), 0x41F2A05FFFFFFFFF, kIpDword, 0},
    {{0xEF, 0x06, 0x02}, D(65537.9), 0x40F0001E66660001, kIpWord, 0},
    {{0xEF, 0x04, 0x03}, FH(INFINITY), 0xA5A5A5A5FFFFFFFF, kIpDword, 0},
    {{0xEF, 0x04, 0x03}, FH(NAN), 0xA5A5A5A500000000, kIpDword, 0},
    {{0xEF, 0x04, 0x03}, FH(-3.7f), 0xA5A5A5A500000000, kIpDword, 0},  // unsigned target: 0
    {{0xEF, 0x06, 0x01}, D(0.99), 0x3FEFAE147AE14700, kIpByte, 0},
    // BOOL: FALSE only for zero of either sign.
    {{0xEF, 0x04, 0x00}, FH(-0.0f), 0xA5A5A5A580000000, kIpBit, 0},
    {{0xEF, 0x04, 0x00}, FH(0.5f), 0xA5A5A5A53F0000FF, kIpBit, 0},
    {{0xEF, 0x06, 0x00}, kNaN, kNaN | 0xFF, kIpBit, 0},
    // Signed targets keep the sign, truncating toward zero, and saturate to the DINT range.
    {{0xEF, 0x04, 0x83}, FH(-3.7f), 0xA5A5A5A5FFFFFFFD, kIpDword, 0},
    {{0xEF, 0x06, 0x81}, D(-3.7), 0xC00D9999999999FD, kIpByte, 0},
    {{0xEF, 0x06, 0x82}, D(-300.0), 0xC072C0000000FED4, kIpWord, 0},
    {{0xEF, 0x06, 0x83}, D(1.0e10), 0x4202A05F7FFFFFFF, kIpDword, 0},
    {{0xEF, 0x06, 0x83}, D(-1.0e10), 0xC202A05F80000000, kIpDword, 0},
    {{0xEF, 0x06, 0x83}, D(-2147483648.9), 0xC1E0000080000000, kIpDword, 0},  // truncates into range
    {{0xEF, 0x06, 0x83}, D(-2147483649.0), 0xC1E0000080000000, kIpDword, 0},
    {{0xEF, 0x06, 0x83}, D(2147483647.9), 0x41DFFFFF7FFFFFFF, kIpDword, 0},
    {{0xEF, 0x06, 0x83}, kNaN, 0x7FF8000000000000, kIpDword, 0},
    // A source other than REAL or LREAL, or a target with no conversion: 253, nothing written.
    {{0xEF, 0x05, 0x01}, D(2.5), D(2.5), kSame, kIpOpcodeNotSupported},
    {{0xEF, 0x84, 0x01}, FH(2.5f), FH(2.5f), kSame, kIpOpcodeNotSupported},
    {{0xEF, 0x04, 0x04}, FH(2.5f), FH(2.5f), kSame, kIpOpcodeNotSupported},
    {{0xEF, 0x06, 0x08}, D(2.5), D(2.5), kSame, kIpOpcodeNotSupported},
};

TEST(IpReal, TruncByTable) {
  ASSERT_EQ(IlAssemble("TRUNC 4, 1").bytes, (std::vector<u8>{0xEF, 0x04, 0x01}));
  for (const TruncCase& c : kTrunc) {
    SCOPED_TRACE(std::to_string(c.code[1]) + " -> " + std::to_string(c.code[2]));
    StdFixture fx(ByteLine(c.code));
    Outcome o = Step(fx, c.ae, 0x1234, kIpWord, kIp64Bit);
    EXPECT_EQ(o.result, c.error ? 0 : 0xFF);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(RegAE_g.q, c.want) << std::hex << RegAE_g.q;
    EXPECT_EQ(TypeAE_g, c.tag == kSame ? u8(kIpWord) : c.tag);
    EXPECT_EQ(TypeAEs_g, kIp64Bit);
    EXPECT_EQ(LzsMemCodeGetPos(), 8 + 3);
  }
}

// ---- 8-byte loads and stores ----

constexpr u8 kBytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08};  // in memory, low word first

// Instance 4 (current) holds the value at 0x10, a handle word for FAR at 0x20 and a reference
// {instance 5, 0x30} for BYREF at 0x24; instance 5 holds the value at 0x30. IND uses the
// reference register pointing at the same place.
void LayOut(StdFixture& fx) {
  u8* own = fx.Data(4);
  u8* far = fx.Data(5);
  for (int i = 0; i < 8; ++i) own[0x10 + i] = far[0x30 + i] = kBytes[i];
  own[0x20] = 5, own[0x21] = 0;
  own[0x24] = 5, own[0x25] = 0, own[0x26] = 0x30, own[0x27] = 0;
  RegRef_g = {5, 0x30};
}

TEST(IpReal, Loads8ByTable) {
  struct Load {
    const char* il;
    std::vector<u8> code;
    bool second, inverted;
  } loads[] = {
      {"LD_NEAR_8 0x10", {0xFC, 0x5A, 0x10, 0x00}, false, false},
      {"LD_FAR_8 0x20 0x30", {0xFC, 0x5B, 0x20, 0x00, 0x30, 0x00}, false, false},
      {"LD_BYREF_8 0x24", {0xFC, 0x5C, 0x24, 0x00}, false, false},
      {"LD_IND_8", {0xFC, 0x5D}, false, false},
      {"LDN_NEAR_8 0x10", {0xFC, 0x5F, 0x10, 0x00}, false, true},
      {"LDN_FAR_8 0x20 0x30", {0xFC, 0x60, 0x20, 0x00, 0x30, 0x00}, false, true},
      {"LDN_BYREF_8 0x24", {0xFC, 0x61, 0x24, 0x00}, false, true},
      {"LDN_IND_8", {0xFC, 0x62}, false, true},
      {"LDS_NEAR_8 0x10", {0xFC, 0x63, 0x10, 0x00}, true, false},
      {"LDS_FAR_8 0x20 0x30", {0xFC, 0x64, 0x20, 0x00, 0x30, 0x00}, true, false},
      {"LDS_BYREF_8 0x24", {0xFC, 0x65, 0x24, 0x00}, true, false},
      {"LDS_IND_8", {0xFC, 0x66}, true, false},
      {"LDNS_NEAR_8 0x10", {0xFC, 0x68, 0x10, 0x00}, true, true},
      {"LDNS_FAR_8 0x20 0x30", {0xFC, 0x69, 0x20, 0x00, 0x30, 0x00}, true, true},
      {"LDNS_BYREF_8 0x24", {0xFC, 0x6A, 0x24, 0x00}, true, true},
      {"LDNS_IND_8", {0xFC, 0x6B}, true, true},
      {"LD_CONST_8 0x0877665544332211", {0xFC, 0x5E, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08}, false, false},
      {"LDS_CONST_8 0x0877665544332211", {0xFC, 0x67, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08}, true, false},
  };
  for (const Load& l : loads) {
    SCOPED_TRACE(l.il);
    ASSERT_EQ(IlAssemble(l.il).bytes, l.code);
    StdFixture fx(ByteLine(l.code));
    LayOut(fx);
    Outcome o = Step(fx, 0x0101010101010101, 0x0202020202020202, kIpWord, kIpByte);
    EXPECT_EQ(o.error, kIpOK);
    u64 want = l.inverted ? 0xF78899AABBCCDDEE : 0x0877665544332211;
    EXPECT_EQ(l.second ? RegAEs_g.q : RegAE_g.q, want);
    EXPECT_EQ(l.second ? RegAE_g.q : RegAEs_g.q, l.second ? 0x0101010101010101 : 0x0202020202020202);
    EXPECT_EQ(l.second ? TypeAEs_g : TypeAE_g, kIp64Bit);
    EXPECT_EQ(l.second ? TypeAE_g : TypeAEs_g, l.second ? kIpWord : kIpByte);
    EXPECT_EQ(LzsMemCodeGetPos(), 8 + l.code.size());
  }
}

TEST(IpReal, Stores8ByTable) {
  struct Store {
    const char* il;
    std::vector<u8> code;
    int inst;
    int off;
    bool inverted;
  } stores[] = {
      {"ST_NEAR_8 0x40", {0xFC, 0x6C, 0x40, 0x00}, 4, 0x40, false},
      {"ST_FAR_8 0x20 0x30", {0xFC, 0x6D, 0x20, 0x00, 0x30, 0x00}, 5, 0x30, false},
      {"ST_BYREF_8 0x24", {0xFC, 0x6E, 0x24, 0x00}, 5, 0x30, false},
      {"ST_IND_8", {0xFC, 0x6F}, 5, 0x30, false},
      {"STN_NEAR_8 0x40", {0xFC, 0x70, 0x40, 0x00}, 4, 0x40, true},
      {"STN_FAR_8 0x20 0x30", {0xFC, 0x71, 0x20, 0x00, 0x30, 0x00}, 5, 0x30, true},
      {"STN_BYREF_8 0x24", {0xFC, 0x72, 0x24, 0x00}, 5, 0x30, true},
      {"STN_IND_8", {0xFC, 0x73}, 5, 0x30, true},
  };
  for (const Store& s : stores) {
    SCOPED_TRACE(s.il);
    ASSERT_EQ(IlAssemble(s.il).bytes, s.code);
    StdFixture fx(ByteLine(s.code));
    LayOut(fx);
    u8* d = fx.Data(u16(s.inst)) + s.off;
    d[-1] = d[8] = 0x5C;
    Outcome o = Step(fx, 0x0123456789ABCDEF, 0, kIpWord, kIpByte);
    EXPECT_EQ(o.error, kIpOK);
    std::vector<u8> want = s.inverted ? std::vector<u8>{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}
                                      : std::vector<u8>{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    EXPECT_EQ(std::vector<u8>(d, d + 8), want);
    EXPECT_EQ(d[-1], 0x5C);
    EXPECT_EQ(d[8], 0x5C);
    EXPECT_EQ(RegAE_g.q, 0x0123456789ABCDEF);
    EXPECT_EQ(TypeAE_g, kIpWord);
    EXPECT_EQ(TypeAEs_g, kIpByte);
  }
}

// LD_CONST_8 followed by ST_NEAR_8 copies the 8 code bytes unchanged, low word at the lower offset.
TEST(IpReal, ConstantRoundTripInARun) {
  StdFixture fx(ByteLine({0xFC, 0x5E, 1, 2, 3, 4, 5, 6, 7, 8, 0xFC, 0x6C, 0x20, 0x00, 0x07}));
  EXPECT_EQ(fx.Run(), kIpOK);
  EXPECT_EQ(fx.task.m_Status, kIpCycleEnd);
  const u8* d = fx.Data(4) + 0x20;
  EXPECT_EQ(std::vector<u8>(d, d + 8), (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// 8-byte operands that do not lie wholly inside their segment stop the run; nothing is written.
TEST(IpReal, Operands8OutsideTheirSegmentStop) {
  {
    StdFixture fx("LD_NEAR_8 252\nRET");  // 252 + 8 > 256
    EXPECT_EQ(fx.Run(), kIpArryIndexInvalid);
  }
  {
    StdFixture fx("ST_NEAR_8 250\nRET");
    u8* d = fx.Data(4);
    for (int i = 250; i < 256; ++i) d[i] = 0x77;
    RegAE_g.q = 0;
    EXPECT_EQ(fx.Run(), kIpArryIndexInvalid);
    for (int i = 250; i < 256; ++i) EXPECT_EQ(d[i], 0x77);
  }
  {
    StdFixture fx(ByteLine({0xFC, 0x5E, 1, 2, 3}));  // constant cut off by the end of the code
    EXPECT_EQ(fx.Run(), kIpOpcodeInvalid);
  }
  {
    StdFixture fx(ByteLine({0xEF, 0x04}));  // TRUNC without its target byte
    RegAE_g.q = FH(2.5f);
    EXPECT_EQ(IpExecCommand(), 0);
    EXPECT_EQ(Error_g, kIpOpcodeInvalid);
    EXPECT_EQ(RegAE_g.q, FH(2.5f));
  }
}

}  // namespace
