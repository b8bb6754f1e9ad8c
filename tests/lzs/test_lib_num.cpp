// Kernel library: integer helpers, number parsing and number texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "lzs/lib/lzs_lib.h"

// Checks the integer helpers, the parsers from text to number and the conversions from number to
// text against exact results. The 16-bit routines take wider arguments and use the low half, so
// several cases pass values beyond 16 bits. The parsers also report through an end pointer how far
// they read, which is compared along with the value. The text routines write into a buffer of the
// caller and return it.
TEST(LibInt, AbsWrapsTheMostNegativeValue) {
  EXPECT_EQ(lzs_abs(-5), 5);
  // 0x8000 is -32768 in 16 bits and has no positive counterpart, so it comes back unchanged. 70000
  // leaves 70000 - 65536 = 4464.
  EXPECT_EQ(lzs_abs(0x8000), -32768);
  EXPECT_EQ(lzs_abs(0x1FFFF), 1);  // low 16 bits: -1
  EXPECT_EQ(lzs_abs(70000), 4464);
  EXPECT_EQ(lzs_labs(-7), 7);
  EXPECT_EQ(lzs_labs(INT32_MIN), INT32_MIN);
  EXPECT_EQ(lzs_labs(INT32_MAX), INT32_MAX);
}

// Dividing by 0 gives quotient 0 and the numerator as remainder. INT32_MIN / -1 does not fit and
// gives INT32_MIN with remainder 0. Otherwise the quotient is cut towards zero and the remainder
// takes the numerator's sign: -7 / 2 is -3, remainder -1.
TEST(LibInt, DivisionNeverTraps) {
  struct Case {
    i32 num, den, quot, rem;
  };
  const Case signedCases[] = {
      {7, 2, 3, 1},   {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1},
      {5, 0, 0, 5},   {-5, 0, 0, -5},  {INT32_MIN, -1, INT32_MIN, 0}, {INT32_MIN, 1, INT32_MIN, 0},
      {INT32_MIN, 2, -1073741824, 0},
  };
  for (const Case& c : signedCases) {
    // No row expects 99, so a field left unwritten is noticed.
    LZSLDIV_T r{99, 99};
    lzs_ldiv(&r, c.num, c.den);
    EXPECT_EQ(r.quot, c.quot) << c.num << "/" << c.den;
    EXPECT_EQ(r.rem, c.rem) << c.num << "/" << c.den;
  }
  LZSLDIV_T r{};
  lzs_uldiv(&r, 0xFFFFFFFF, 16);
  EXPECT_EQ(u32(r.quot), 0x0FFFFFFFu);
  EXPECT_EQ(r.rem, 15);
  lzs_uldiv(&r, 0x80000001, 0);
  EXPECT_EQ(r.quot, 0);
  // The fields are signed, so the unsigned remainder has to be cast back before comparing.
  EXPECT_EQ(u32(r.rem), 0x80000001u);
}

TEST(LibParse, StrtolAndStrtoul) {
  struct Case {
    const char* s;
    int base;
    // Both routines read the same text but differ out of range. For "-2147483649" the signed one
    // stops at INT32_MIN, while the unsigned one negates modulo 2^32 and gives 2147483647. A
    // magnitude beyond 32 bits gives 0xFFFFFFFF there, with or without a minus.
    i32 sl;
    u32 ul;
    // Counts leading blanks, sign and prefix, hence 7 for "  -0x1F". Without a valid digit it is 0
    // and the end pointer goes back to the start, even past blanks or "0x".
    int used;  // characters consumed
  };
  const Case cases[] = {
      {"  -0x1F", 0, -31, 0xFFFFFFE1, 7},
      {"12abc", 10, 12, 12, 2},
      {"99999999999", 10, INT32_MAX, 0xFFFFFFFF, 11},
      {"-99999999999", 10, INT32_MIN, 0xFFFFFFFF, 12},
      {"-1", 10, -1, 0xFFFFFFFF, 2},
      {"2147483647", 10, INT32_MAX, 2147483647, 10},
      {"2147483648", 10, INT32_MAX, 2147483648u, 10},
      {"-2147483648", 10, INT32_MIN, 2147483648u, 11},
      {"-2147483649", 10, INT32_MIN, 2147483647u, 11},
      {"4294967295", 10, INT32_MAX, 0xFFFFFFFF, 10},
      {"4294967296", 10, INT32_MAX, 0xFFFFFFFF, 10},
      {"017", 0, 15, 15, 3},
      {"018", 0, 1, 1, 2},
      {"0x", 16, 0, 0, 0},
      {"ff", 16, 255, 255, 2},
      {"FFz", 16, 255, 255, 2},
      {"+7", 10, 7, 7, 2},
      {"zz", 36, 1295, 1295, 2},
      {"1010", 2, 10, 10, 4},
      {"102", 2, 2, 2, 2},
      {"", 10, 0, 0, 0},
      {"   ", 10, 0, 0, 0},
      {"-", 10, 0, 0, 0},
      {"\xB5" "5", 10, 0, 0, 0},  // a non-ASCII character ends the number
      {"\t\n 42", 10, 42, 42, 5},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(lzs_strtol(c.s, &end, c.base), c.sl) << c.s;
    EXPECT_EQ(end, c.s + c.used) << c.s;
    // Reset so that the second parser cannot pass on the pointer left by the first.
    end = nullptr;
    EXPECT_EQ(lzs_strtoul(c.s, &end, c.base), c.ul) << c.s;
    EXPECT_EQ(end, c.s + c.used) << c.s;
  }
  EXPECT_EQ(lzs_strtol("123", nullptr, 10), 123);
}

TEST(LibParse, AtolAtoiAtof) {
  EXPECT_EQ(lzs_atol("-12x"), -12);
  // Keeps the low 16 bits as a signed value: 40000 - 65536 = -25536.
  EXPECT_EQ(lzs_atoi("70000"), 4464);
  EXPECT_EQ(lzs_atoi("65537"), 1);
  EXPECT_EQ(lzs_atoi("40000"), -25536);
  EXPECT_EQ(lzs_atof("2.5"), 2.5);
}

TEST(LibParse, Strtod) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* s;
    double v;
    // An exponent without digits is given back: "1.5e" uses 3 characters and leaves the 'e'. A
    // second point ends the number, so "1..2" uses 2.
    int used;
  };
  const Case cases[] = {
      {"1.5e", 1.5, 3},
      {"1.5E+", 1.5, 3},
      {"1e600", inf, 5},
      {"1e65536", inf, 7},    // the exponent does not wrap to 0
      {"1e40000", inf, 7},
      {"1e-65536", 0.0, 8},
      {"-1e600", -inf, 6},
      {"0e600", 0.0, 5},      // zero stays zero, no NaN
      {"1.5E3", 1500.0, 5},
      {"  +12.25xyz", 12.25, 8},
      {"0.5", 0.5, 3},
      {".5", 0.5, 2},
      {"5.", 5.0, 2},
      {"1e-2", 0.01, 4},
      {"123456789012345678", 123456789012345678.0, 18},
      {"1234567890123456789", 1234567890123456780.0, 19},  // the 19th digit only moves the exponent
      {"0.000000000000000000001", 1e-21, 23},             // leading zeros are not significant
      {"", 0.0, 0},
      {".", 0.0, 0},
      {"e5", 0.0, 0},
      {"-", 0.0, 0},
      {"1..2", 1.0, 2},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    double v = lzs_strtod(c.s, &end);
    EXPECT_EQ(v, c.v) << c.s;
    EXPECT_EQ(end, c.s + c.used) << c.s;
  }
  // -0.0 compares equal to 0.0, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(lzs_strtod("-0", nullptr)));
  EXPECT_FALSE(std::signbit(lzs_strtod("0", nullptr)));
}

TEST(LibParse, StrtodComposesThePowersOfTen) {
  // 1e23 is the mantissa 1 times 1e1 * 1e2 * 1e4 * 1e16 in this order, which rounds differently from
  // the nearest double to 10^23.
  double p = 1.0;
  // The exponent 23 is 1 + 2 + 4 + 16, so 1e8 has no part in the product. Each step rounds, so the
  // order must be kept.
  p *= 1e1;
  p *= 1e2;
  p *= 1e4;
  p *= 1e16;
  EXPECT_EQ(std::bit_cast<u64>(lzs_strtod("1e23", nullptr)), std::bit_cast<u64>(p));
  // A negative exponent divides by the power.
  EXPECT_EQ(lzs_strtod("3e-5", nullptr), 3.0 / 1e5);
  // The mantissa is built as two integers: 123456789 * 1e9 + 987654321.
  EXPECT_EQ(lzs_strtod("123456789.987654321", nullptr), (1.0e9 * 123456789 + 987654321) / 1e9);
}

TEST(LibText, LtoaUltoaItoa) {
  // The longest text here is -1 in base 2: 32 digits and the NUL, so the buffer needs at least 33
  // bytes.
  char buf[kLzsNumTextMax];
  struct Case {
    i32 v;
    // Bases outside 2 to 36 are treated as 10. A minus appears in base 10; in bases 16 and 2 the
    // 32-bit pattern is written, so -1 becomes "FFFFFFFF".
    int base;
    const char* text;
  };
  const Case cases[] = {
      {-5, 10, "-5"},
      {255, 16, "FF"},
      {255, 1, "255"},
      {255, 37, "255"},
      {0, 10, "0"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MAX, 10, "2147483647"},
      {35, 36, "Z"},
      {-1, 16, "FFFFFFFF"},
      {-1, 2, "11111111111111111111111111111111"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lzs_ltoa(c.v, buf, c.base), buf);
    EXPECT_STREQ(buf, c.text) << c.v << " base " << c.base;
  }
  EXPECT_STREQ(lzs_ultoa(0xFFFFFFFF, buf, 10), "4294967295");
  EXPECT_STREQ(lzs_ultoa(0xFFFFFFFF, buf, 0), "4294967295");
  EXPECT_STREQ(lzs_ultoa(8, buf, 8), "10");
  // The low 16 bits, 0x8000, are taken as signed.
  EXPECT_STREQ(lzs_itoa(0x18000, buf, 10), "-32768");
  EXPECT_STREQ(lzs_itoa(70000, buf, 10), "4464");
}
