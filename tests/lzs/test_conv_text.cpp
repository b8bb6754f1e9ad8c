// Conversion engine: values to their IEC texts, and the calendar behind DATE texts.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "lzs/lib/lzs_conv.h"
#include "oem/generation.h"
#include "tests/lzs/test_conv_kit.h"

namespace {

using namespace conv_kit;

// Runs one cast on the raw bits in v, and a cast narrower than 64 bits picks its own low bytes out
// of them. A failed cast comes back as the text "<failed>", so a table can expect failure the same
// way it expects any other text.
std::string ToText(u8 code, u64 v, u8* rc = nullptr) {
  tIpAE in;
  in.q = v;
  char buf[kLzsCastTextMax + 8];
  // The filler is not zero, so a missing terminator makes strnlen run past the limit checked below
  // instead of passing unnoticed.
  std::memset(buf, 0x55, sizeof buf);
  TypeAE_g = 0;
  u8 r = lzs_typecast_tostring(code, in, buf);
  if (rc) *rc = r;
  // Leaves before the checks on type and length, because a failed cast sets neither the type nor
  // the text.
  if (r != kLzsConvOK) return "<failed>";
  EXPECT_EQ(TypeAE_g, kIpAny);
  // Strictly less, so that the terminator also fits within kLzsCastTextMax.
  EXPECT_LT(strnlen(buf, sizeof buf), kLzsCastTextMax);
  return buf;
}

// The day number sits in the low 32 bits and the milliseconds of the day in the high 32. The
// widening must come before the shift, since shifting a 32-bit value by 32 is undefined.
// Dt(719162, 1) gives 0x00000001000AF93A.
u64 Dt(u32 date, u32 tod) { return u64(tod) << 32 | date; }

struct TextCase {
  u8 code;
  u64 v;
  const char* text;
};

}  // namespace

TEST(ConvToText, IntegersAndBool) {
  // Bits above the width of the type must not count: 0x12345 read as 16 bits is 0x2345, hence
  // 9029, and 0x100 has a zero low byte, hence FALSE. Codes 0x81 to 0x83 read the same widths as 1
  // to 3, but signed.
  const TextCase cases[] = {
      {0, 0xFF, "TRUE"},          {0, 0x01, "TRUE"},        {0, 0x100, "FALSE"},
      {1, 0x1FF, "255"},          {2, 0x12345, "9029"},     {3, 0xFFFFFFFF, "4294967295"},
      {3, 0, "0"},                {0x81, 0xFF, "-1"},       {0x81, 0x7F, "127"},
      {0x82, 0x8000, "-32768"},   {0x83, 100000, "100000"}, {0x83, 0x80000000, "-2147483648"},
      {0x83, 0xFFFFFFFB, "-5"},   {0x83, 0x7FFFFFFF, "2147483647"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ToText(c.code, c.v), c.text) << int(c.code) << " " << c.v;
}

TEST(ConvToText, Time) {
  // The value is a signed 32-bit count of milliseconds. Zero units are left out except the
  // milliseconds, so 3600000 gives 1h0ms. The case 0x80000000 matters because its magnitude,
  // 2147483648, does not fit a signed 32-bit integer.
  const TextCase cases[] = {
      {12, 0, "time#0ms"},
      {12, 1500, "time#1s500ms"},
      {12, 3600000, "time#1h0ms"},
      {12, 60000, "time#1m0ms"},
      {12, u32(-90061001), "time#-1d1h1m1s1ms"},
      {12, 0xFFFFFFFF, "time#-1ms"},
      {12, 0x80000000, "time#-24d20h31m23s648ms"},
      {12, 0x7FFFFFFF, "time#24d20h31m23s647ms"},
      {12, 86400000, "time#1d0ms"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ToText(c.code, c.v), c.text) << c.v;
}

TEST(ConvToText, DateTimeOfDayAndDateAndTime) {
  // Day 0 is 1 January of year 1. Day 1154 is three common years (1095) plus 59 days, hence 29
  // February of year 4. A time of day wraps at 86400000: 0xFFFFFFFF leaves 61367295 ms after 49
  // whole days, which is 17:02:47.295.
  const TextCase cases[] = {
      {24, 0, "0001-01-01"},
      {24, 58, "0001-02-28"},
      {24, 59, "0001-03-01"},
      {24, 364, "0001-12-31"},
      {24, 365, "0002-01-01"},
      {24, 1154, "0004-02-29"},
      {24, 1460, "0004-12-31"},   // last day of the first leap year
      {24, 1461, "0005-01-01"},
      {24, 36523, "0100-12-31"},  // 100 is no leap year
      {24, 36524, "0101-01-01"},
      {24, 719162, "1970-01-01"},
      {24, 730119, "2000-01-01"},
      {24, 730178, "2000-02-29"},
      {24, 730484, "2000-12-31"},  // 31 December of a leap year
      {24, 730485, "2001-01-01"},
      {24, 3652058, "9999-12-31"},
      {24, 3652059, "10000-01-01"},
      {16, 5, "00:00:00.005"},
      {16, 45296789, "12:34:56.789"},
      {16, 86399999, "23:59:59.999"},
      {16, 86400000, "00:00:00.000"},
      {16, 0xFFFFFFFF, "17:02:47.295"},
      {20, Dt(730119, 45296789), "2000-01-01-12:34:56.789"},
      {20, Dt(0, 0), "0001-01-01-00:00:00.000"},
      {20, Dt(3652058, 86399999), "9999-12-31-23:59:59.999"},
      {20, Dt(3652059, 86399999), "10000-01-01-23:59:59.999"},  // the longest text, 24 characters
  };
  // The earlier kernel has no calendar texts: these casts are unknown (253).
  for (const TextCase& c : cases) {
    u8 rc = 0;
    // Cleared for each case, so that the error checked below was raised by this cast and not by an
    // earlier one.
    Error_g = 0;
    EXPECT_EQ(ToText(c.code, c.v, &rc), kLegacyGeneration ? "<failed>" : c.text) << int(c.code) << " " << c.v;
    EXPECT_EQ(Error_g, kLegacyGeneration ? kIpOpcodeNotSupported : 0);
  }
  // With the earlier kernel the last case leaves an error behind, which must not reach the next
  // test.
  Error_g = 0;
}

TEST(ConvToText, DateDecoderMatchesTheCalendarOverTheWholeRange) {
  using namespace std::chrono;
  const sys_days epoch = sys_days(year{1} / January / 1);
  // The bound is inclusive, as day 3652058 is 31 December 9999.
  for (u32 n = 0; n <= 3652058; ++n) {
    year_month_day ymd(epoch + days(n));
    u16 d, m, y;
    MyLzsDateDecode(n, &d, &m, &y);
    // A plain comparison keeps millions of passing days cheap, and FAIL returns from the test at
    // the first wrong day instead of reporting every later one.
    if (d != unsigned(ymd.day()) || m != unsigned(ymd.month()) || y != int(ymd.year())) {
      FAIL() << "day " << n << ": " << y << "-" << m << "-" << d << ", expected " << int(ymd.year()) << "-"
             << unsigned(ymd.month()) << "-" << unsigned(ymd.day());
    }
  }
}

TEST(ConvToText, DateDecoderStaysBoundedBeyondTheRange) {
  // 23920275 is 65535 * 365 and 23920640 is 65536 * 365, where a year count taken as n / 365 stops
  // fitting the u16 year. At 0xFFFFFFFF, adding one to the day number would wrap to 0.
  for (u32 n : {3652059u, 23920275u, 23920640u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    u16 d, m, y;
    MyLzsDateDecode(n, &d, &m, &y);
    EXPECT_GE(d, 1) << n;
    EXPECT_LE(d, 31) << n;
    EXPECT_GE(m, 1) << n;
    EXPECT_LE(m, 12) << n;
    // A u16 year has at most five digits, so date, separator and time take 10 + 1 + 1 + 12
    // characters. The "<failed>" of the earlier kernel is within the bound too.
    EXPECT_LE(ToText(20, Dt(n, 0xFFFFFFFF)).size(), 24u) << n;
  }
}

TEST(ConvToText, CalendarHelpers) {
  // The count includes the given year and follows the Gregorian rule: 2000 gives 500 - 20 + 5 =
  // 485.
  EXPECT_EQ(MyLzsDateNumLeapYears(4), 1);
  EXPECT_EQ(MyLzsDateNumLeapYears(100), 24);
  EXPECT_EQ(MyLzsDateNumLeapYears(400), 97);
  EXPECT_EQ(MyLzsDateNumLeapYears(2000), 485);
  // True is exactly 0xFF, not 1.
  EXPECT_EQ(MyLzsDateIsLeapYear(2000), 0xFF);
  EXPECT_EQ(MyLzsDateIsLeapYear(1900), 0);
  EXPECT_EQ(MyLzsDateIsLeapYear(2024), 0xFF);
  EXPECT_EQ(MyLzsDateIsLeapYear(2023), 0);
  u16 h, m, s, ms;
  MyLzsTimeOfDayDecode(45296789, &h, &m, &s, &ms);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(m, 34);
  EXPECT_EQ(s, 56);
  EXPECT_EQ(ms, 789);
}

// The current kernel: six significant digits cut, a guard digit rounding only whole numbers, a
// three-digit exponent. The earlier kernel: the C library's "%g" (six digits rounded to nearest,
// two-digit exponent from 1e6 and below 1e-4, "nan").
TEST(ConvToText, RealAndLreal) {
  const double inf = std::numeric_limits<double>::infinity();
  // Ties go to the even digit, so 654321.5 gives 654322. Rounding comes before the choice of form:
  // 999999.5 becomes 1000000 and therefore takes an exponent. Negative zero keeps its sign, a
  // negative NaN does not.
  const TextCase earlier[] = {
      {6, L(0.0), "0"},
      {6, L(-0.0), "-0"},
      {6, L(1.0), "1"},
      {6, L(-2.5), "-2.5"},
      {6, L(3.14159265), "3.14159"},
      {6, L(2.0 / 3.0), "0.666667"},
      {6, L(987.654), "987.654"},
      {6, L(654321.5), "654322"},
      {6, L(199999.5), "200000"},
      {6, L(100000.0), "100000"},
      {6, L(999999.0), "999999"},
      {6, L(999999.5), "1e+06"},
      {6, L(1000000.0), "1e+06"},
      {6, L(1234567.0), "1.23457e+06"},
      {6, L(7654321.0), "7.65432e+06"},
      {6, L(1.5e10), "1.5e+10"},
      {6, L(0.0001), "0.0001"},
      {6, L(0.004567), "0.004567"},
      {6, L(0.00001), "1e-05"},
      {6, L(-1e-7), "-1e-07"},
      {6, L(1e300), "1e+300"},
      {6, L(std::numeric_limits<double>::max()), "1.79769e+308"},
      {6, L(-std::numeric_limits<double>::max()), "-1.79769e+308"},
      {6, L(std::numeric_limits<double>::denorm_min()), "4.94066e-324"},
      {6, L(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {6, L(-std::numeric_limits<double>::quiet_NaN()), "nan"},
      {6, L(inf), "inf"},
      {6, L(-inf), "-inf"},
      {4, R(1234567.0f), "1.23457e+06"},
      {4, R(99999.9f), "99999.9"},
      {4, R(1e38f), "1e+38"},
      {4, R(0.1f), "0.1"},
      {4, R(1.0e-5f), "1e-05"},
      {4, R(-1.0f), "-1"},
      {4, R(std::numeric_limits<float>::quiet_NaN()), "nan"},
      {4, R(std::numeric_limits<float>::infinity()), "inf"},
      {4, R(-std::numeric_limits<float>::infinity()), "-inf"},
      {0x84, R(2.5f), "2.5"},
      {0x86, L(2.5), "2.5"},
  };
  // Leading zeros use up the six digits, so 0.004567 keeps only 0.00456 and 0.000005 becomes 0.
  // The float nearest to 99999.9 is 99999.8984375, which cuts to 99999.8. NaN gives an empty text
  // and negative zero loses its sign.
  const TextCase current[] = {
      {6, L(0.0), "0"},
      {6, L(-0.0), "0"},
      {6, L(1.0), "1"},
      {6, L(-2.5), "-2.5"},
      {6, L(3.14159265), "3.14159"},
      {6, L(2.0 / 3.0), "0.66666"},
      {6, L(987.654), "987.653"},
      {6, L(654321.5), "654322"},
      {6, L(199999.5), "200000"},
      {6, L(999999.0), "999999"},
      {6, L(999999.5), "9.99999e+005"},
      {6, L(1000000.0), "1e+006"},
      {6, L(7654321.0), "7.65432e+006"},
      {6, L(1.5e10), "1.5e+010"},
      {6, L(0.004567), "0.00456"},
      {6, L(0.000005), "0"},
      {6, L(1e-7), "1e-007"},
      {6, L(-1e-7), "-1e-007"},
      {6, L(1e300), "1e+300"},
      {6, L(std::numeric_limits<double>::max()), "1.79769e+308"},
      {6, L(std::numeric_limits<double>::denorm_min()), "4.94065e-324"},
      {6, L(std::numeric_limits<double>::quiet_NaN()), ""},
      {6, L(inf), "inf"},
      {6, L(-inf), "-inf"},
      {4, R(99999.9f), "99999.8"},
      {4, R(1e38f), "9.99999e+037"},
      {4, R(0.1f), "0.1"},
      {4, R(-1.0f), "-1"},
      {4, R(std::numeric_limits<float>::quiet_NaN()), ""},
      {4, R(std::numeric_limits<float>::infinity()), "inf"},
      {4, R(-std::numeric_limits<float>::infinity()), "-inf"},
      {0x84, R(2.5f), "2.5"},
      {0x86, L(2.5), "2.5"},
  };
  // The two tables differ in length and so in type; spans give both branches of the choice one
  // type.
  for (const TextCase& c : kLegacyGeneration ? std::span<const TextCase>(earlier) : std::span<const TextCase>(current)) EXPECT_EQ(ToText(c.code, c.v), c.text) << int(c.code) << " " << std::hex << c.v;
}

TEST(ConvToText, TextRoutines) {
  char buf[kLzsCastTextMax];
  EXPECT_EQ(lzs_ftostr(12.5f, buf), 0);
  EXPECT_STREQ(buf, "12.5");
  EXPECT_EQ(lzs_dtostr(-0.25, buf), 0);
  EXPECT_STREQ(buf, "-0.25");
  // The same bits go through the unsigned and the signed routine, which must disagree on the top
  // bit.
  lzs_dwtostr(0x80000000, buf);
  EXPECT_STREQ(buf, "2147483648");
  lzs_inttostr(0x80000000, buf);
  EXPECT_STREQ(buf, "-2147483648");
  lzs_timetostr(61001, buf);
  EXPECT_STREQ(buf, "time#1m1s1ms");
  // From here on the calendar routines are called directly, so they must work in both generations,
  // even where the cast refuses their codes.
  lzs_todtostr(3600000, buf);
  EXPECT_STREQ(buf, "01:00:00.000");
  lzs_datetostr(719162, buf);
  EXPECT_STREQ(buf, "1970-01-01");
  lzs_dttostr(Dt(719162, 1), buf);
  EXPECT_STREQ(buf, "1970-01-01-00:00:00.001");
}

// (With the earlier kernel the calendar casts as well.)
TEST(ConvToText, UnknownCodesStopWith253AndLeaveTheOutput) {
  // 0x8C and 0x90 are the known codes 12 and 16 with the top bit set. That bit is accepted on 4
  // and 6, but not on these.
  std::vector<u8> codes = {5, 8, 28, 0x80, 0x8C, 0x90, 0xFF};
  if constexpr (kLegacyGeneration) codes.insert(codes.end(), {16, 20, 24});
  for (u8 code : codes) {
    char buf[4] = {'x', 'y', 'z', 0};
    tIpAE in;
    in.q = 1;
    Error_g = 0;
    // A recognisable mark shows that a refused cast leaves the type of the accumulator alone, just
    // as it leaves the text.
    TypeAE_g = 0x55;
    EXPECT_EQ(lzs_typecast_tostring(code, in, buf), kLzsConvFail) << int(code);
    EXPECT_EQ(Error_g, kIpOpcodeNotSupported);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(TypeAE_g, 0x55);
  }
  Error_g = 0;
}
