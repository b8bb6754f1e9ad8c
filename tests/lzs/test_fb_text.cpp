// STRING, TIME and REAL math functions of firmware table 1. STRING inputs: LEN and FIND at 16 (and
// 52), LEFT and RIGHT at 48 with the length at 83 (SINT, USINT) or 84, CONCAT at 48 and 84; a
// STRING result is the text from 14. TIME inputs at 16 and 20; REAL math takes IN at 16.
#include <cmath>
#include <limits>
#include <string>

#include "tests/lzs/test_fb_kit.h"

namespace {

using namespace fbt;

const std::string k20a(20, 'a'), k20b(20, 'b'), k32(32, 'x');

// A STRING whose characters run on for 40 bytes without a NUL.
Bytes Unterminated() {
  Bytes b(42, 'u');
  b[0] = 35;
  b[1] = 0;
  return b;
}

Case Len(const Bytes& s, int r) { return {0x4068, {{16, s}}, W(r), kTrue}; }
Case Find(const char* a, const char* b, int r) { return {0x4076, {{16, S(a)}, {52, S(b)}}, W(r), kTrue}; }
// LEFT and RIGHT: the length at 83 when it is one byte, else at 84.
Case Cut(u16 number, const char* in, const Bytes& l, const std::string& r, Eno e = kTrue) {
  return {number, {{48, S(in)}, {u16(l.size() == 1 ? 83 : 84), l}}, T(r), e, true};
}
Case Concat(const Bytes& a, const Bytes& b, const std::string& r) {
  return {0x4075, {{48, a}, {84, b}}, T(r), kTrue, true};
}
Case Time(u16 number, long long a, long long b, long long r, Eno e) {
  return {number, {{16, D(a)}, {20, D(b)}}, D(r), e};
}

TEST(FbText, LenFindConcat) {
  CheckAll({
      Len(S(""), 0),
      Len(S(k32), 32),
      Len(Unterminated(), 32),  // read as at most 32 characters
      Find("abcabc", "ca", 3),
      Find("aab", "ab", 2),
      Find("abc", "x", 0),
      Find("abc", "", 0),
      Find("ab", "abc", 0),
      Concat(S("abc"), S("de"), "abcde"),
      Concat(S(k20a), S(k20b), k20a + std::string(12, 'b')),
      Concat(Unterminated(), S("de"), std::string(32, 'u')),
  });
}

// Each length type reads its own bytes: 0xFFFF is -1 as INT but 65535 as UINT, and a DINT length
// of 16#00010002 is not 2.
TEST(FbText, LeftAndRightByLengthType) {
  CheckAll({
      Cut(0x4069, "abcdef", W(3), "abc"),  // LEFT_INT
      Cut(0x4069, "abc", W(10), "abc"),
      Cut(0x4069, "abc", W(-1), "", kFalse),
      Cut(0x4069, k32.c_str(), W(32), k32),
      Cut(0x406A, "abc", B8(-1), "", kFalse),  // LEFT_SINT
      Cut(0x406A, "abcdef", B8(2), "ab"),
      Cut(0x406B, "abcdef", D(-1), "", kFalse),  // LEFT_DINT
      Cut(0x406B, "abcdef", D(0x00010002), "abcdef"),
      Cut(0x406C, "abc", W(40000), "abc"),  // LEFT_UINT
      Cut(0x406C, "abcdef", W(0xFFFF), "abcdef"),
      Cut(0x406C, "abcdef", W(0), ""),
      Cut(0x406D, "abcdef", B8(0xFF), "abcdef"),  // LEFT_USINT
      Cut(0x406D, "abcdef", B8(2), "ab"),
      Cut(0x406E, "abcdef", D(0xFFFFFFFF), "abcdef"),  // LEFT_UDINT
      Cut(0x406E, "abcdef", D(4), "abcd"),
      Cut(0x406F, "abcdef", W(2), "ef"),  // RIGHT_INT
      Cut(0x406F, "abc", W(-1), "", kFalse),
      Cut(0x4070, "abcdef", B8(-1), "", kFalse),  // RIGHT_SINT
      Cut(0x4070, "abcdef", B8(3), "def"),
      Cut(0x4071, "abc", D(0), ""),  // RIGHT_DINT
      Cut(0x4071, "abc", D(0x00010001), "abc"),
      Cut(0x4071, "abcdef", D(-2), "", kFalse),
      Cut(0x4072, "abc", W(5), "abc"),  // RIGHT_UINT
      Cut(0x4072, "abcdef", W(0xFFFF), "abcdef"),
      Cut(0x4073, "abcdef", B8(0xFF), "abcdef"),  // RIGHT_USINT
      Cut(0x4073, "abcdef", B8(1), "f"),
      Cut(0x4074, "abcdef", D(0xFFFFFFFF), "abcdef"),  // RIGHT_UDINT
      Cut(0x4074, "abcdef", D(2), "ef"),
  });
}

TEST(FbText, TimeArithmetic) {
  CheckAll({
      Time(0x4077, 2147483647, 1, 0, kFalse),  // ADD_TIME
      Time(0x4077, -2147483648LL, -1, 0, kFalse),
      Time(0x4077, -5, 3, -2, kTrue),
      Time(0x4078, -2147483648LL, 1, 0, kFalse),  // SUB_TIME
      Time(0x4078, 2147483647, -1, 0, kFalse),
      Time(0x4078, 5, 7, -2, kTrue),
  });
}

// REAL math. Each row holds the value worked out by hand (to seven digits) and, where the function
// computes, the C library's double routine on the same input rounded to single precision, which
// the result must match bit for bit.
TEST(FbText, RealMath) {
  using Lib = double (*)(double);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    u16 number;
    float in;
    float approx;  // by hand; NaN for a NaN result
    Eno eno;
    Lib lib;  // null: no library expectation
  };
  const Lib sqrt_ = [](double x) { return std::sqrt(x); }, ln = [](double x) { return std::log(x); },
            log10_ = [](double x) { return std::log10(x); }, exp_ = [](double x) { return std::exp(x); },
            sin_ = [](double x) { return std::sin(x); }, cos_ = [](double x) { return std::cos(x); },
            tan_ = [](double x) { return std::tan(x); }, asin_ = [](double x) { return std::asin(x); },
            acos_ = [](double x) { return std::acos(x); }, atan_ = [](double x) { return std::atan(x); };
  const Row rows[] = {
      {0x407D, 4.0f, 2.0f, kTrue, sqrt_},  // SQRT
      {0x407D, 2.0f, 1.4142136f, kTrue, sqrt_},
      {0x407D, -1.0f, 0.0f, kFalse, nullptr},
      {0x407D, nan, nan, kTrue, nullptr},  // a NaN passes
      {0x407E, 1.0f, 0.0f, kTrue, ln},  // LN
      {0x407E, 10.0f, 2.3025851f, kTrue, ln},
      {0x407E, 0.0f, 0.0f, kFalse, nullptr},
      {0x407E, nan, nan, kTrue, nullptr},
      {0x407F, 100.0f, 2.0f, kTrue, log10_},  // LOG
      {0x407F, 2.0f, 0.30103f, kTrue, log10_},
      {0x407F, -1.0f, 0.0f, kFalse, nullptr},
      {0x407F, nan, nan, kTrue, nullptr},
      {0x4080, 1.0f, 2.7182817f, kTrue, exp_},  // EXP
      {0x4080, 88.0f, 1.6516363e38f, kTrue, exp_},
      {0x4080, 89.0f, 0.0f, kFalse, nullptr},
      {0x4080, -104.0f, 0.0f, kTrue, nullptr},
      {0x4080, nan, nan, kTrue, nullptr},
      {0x4081, 0.5f, 0.4794256f, kTrue, sin_},  // SIN
      {0x4081, 260000.0f, 0.9756365f, kTrue, sin_},
      {0x4081, 300000.0f, 0.0f, kFalse, nullptr},
      {0x4081, nan, 0.0f, kFalse, nullptr},
      {0x4082, 0.5f, 0.8775826f, kTrue, cos_},  // COS
      {0x4082, -260001.0f, 0.0f, kFalse, nullptr},
      {0x4082, nan, 0.0f, kFalse, nullptr},
      {0x4083, 0.5f, 0.5463025f, kTrue, tan_},  // TAN
      {0x4083, 260000.0f, 0.0f, kFalse, nullptr},
      {0x4083, -260000.0f, 0.0f, kFalse, nullptr},
      {0x4083, 1.5707964f, 0.0f, kFalse, nullptr},  // the REAL nearest pi/2: cosine inside +-1e-6
      {0x4083, nan, nan, kTrue, nullptr},
      {0x4084, 0.5f, 0.5235988f, kTrue, asin_},  // ASIN
      {0x4084, 1.0000001f, 0.0f, kFalse, nullptr},
      {0x4084, nan, 0.0f, kFalse, nullptr},
      {0x4085, 0.5f, 1.0471976f, kTrue, acos_},  // ACOS
      {0x4085, -1.5f, 0.0f, kFalse, nullptr},
      {0x4085, nan, 0.0f, kFalse, nullptr},
      {0x4086, 1.0f, 0.7853982f, kTrue, atan_},  // ATAN
      {0x4086, 1e30f, 1.5707964f, kTrue, atan_},
      {0x4086, nan, nan, kTrue, nullptr},
  };
  Frame fr;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "number 0x" << std::hex << r.number << " of " << r.in);
    fr.Fill();
    fr.Place({{16, F(r.in)}});
    ASSERT_EQ(fr.Call(r.number), 255);
    float out = std::bit_cast<float>(LeGet32(fr.Data() + 12));
    EXPECT_EQ(fr.Data()[9], r.eno == kTrue ? 0xAB : 0xAA);
    if (std::isnan(r.approx)) {
      EXPECT_TRUE(std::isnan(out));
      continue;
    }
    EXPECT_NEAR(out, r.approx, std::fabs(r.approx) * 2e-7f);
    if (r.lib) {
      EXPECT_EQ(std::bit_cast<u32>(out), std::bit_cast<u32>(float(r.lib(double(r.in)))));
    }
  }
}

// SQRT of -0.0 keeps the sign.
TEST(FbText, SqrtOfNegativeZero) {
  CheckAll({{0x407D, {{16, D(0x80000000)}}, D(0x80000000), kTrue}});
}

}  // namespace
