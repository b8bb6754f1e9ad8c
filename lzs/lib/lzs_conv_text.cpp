// IEC text forms of integers, times and dates, and the calendar arithmetic behind them.
#include "lzs/lib/lzs_conv.h"
#include "lzs/lib/lzs_lib.h"

static const u16 myArrnDaysPerMonth_s[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// ---- calendar ----

u16 MyLzsDateNumLeapYears(u16 wYear) { return u16(wYear / 4 - wYear / 100 + wYear / 400); }

u8 MyLzsDateIsLeapYear(u16 wYear) { return (wYear % 4 == 0 && wYear % 100 != 0) || wYear % 400 == 0 ? 0xFF : 0; }

// Day number to date, on 16-bit quantities as the board computes it; exact for 0 (0001-01-01) to
// 3652058 (9999-12-31). Larger day numbers give a bounded date of a wrapped year.
void MyLzsDateDecode(u32 dwDate_p, u16* pwDay_p, u16* pwMonth_p, u16* pwYear_p) {
  u16 y = u16(dwDate_p / 365 + 1);
  u16 r = u16(dwDate_p % 365 + 1);
  u16 leaps = MyLzsDateNumLeapYears(y);
  while (leaps >= r) {  // the leap days before the year push the date back into an earlier year
    y = u16(y - 1);
    r = u16(r + 365);
    leaps = MyLzsDateNumLeapYears(y);
  }
  bool leap = MyLzsDateIsLeapYear(y) != 0;
  if (leap) leaps = u16(leaps - 1);  // the year's own leap day lies inside it
  r = u16(r - leaps);
  u16 m = 0;
  for (; m < 12; ++m) {
    u16 days = u16(myArrnDaysPerMonth_s[m] + (m == 1 && leap ? 1 : 0));
    if (r <= days) break;
    r = u16(r - days);
  }
  // Only a day beyond every month of the year is 1 January of the next; in a leap year day 366 is
  // 31 December, which the month walk has already found.
  if (m == 12) {
    *pwDay_p = 1;
    *pwMonth_p = 1;
    *pwYear_p = u16(y + 1);
    return;
  }
  *pwDay_p = r;
  *pwMonth_p = u16(m + 1);
  *pwYear_p = y;
}

void MyLzsTimeOfDayDecode(u32 dwTod, u16* pwHours, u16* pwMins, u16* pwSecs, u16* pwMilliSecs) {
  *pwMilliSecs = u16(dwTod % 1000);
  *pwSecs = u16(dwTod / 1000 % 60);
  *pwMins = u16(dwTod / 60000 % 60);
  *pwHours = u16(dwTod / 3600000 % 24);
}

// ---- building texts ----

// Decimal digits of v, at least `width` of them (leading zeros), at p; returns the end.
static char* PutDec(char* p, u32 v, int width) {
  char tmp[10];
  int n = 0;
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width) tmp[n++] = '0';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

static char* PutText(char* p, const char* s) {
  while (*s) *p++ = *s++;
  return p;
}

static char* PutDate(char* p, u32 days) {
  u16 d, m, y;
  MyLzsDateDecode(days, &d, &m, &y);
  p = PutDec(p, y, 4);
  *p++ = '-';
  p = PutDec(p, m, 2);
  *p++ = '-';
  return PutDec(p, d, 2);
}

static char* PutTod(char* p, u32 tod) {
  u16 h, m, s, ms;
  MyLzsTimeOfDayDecode(tod, &h, &m, &s, &ms);
  p = PutDec(p, h, 2);
  *p++ = ':';
  p = PutDec(p, m, 2);
  *p++ = ':';
  p = PutDec(p, s, 2);
  *p++ = '.';
  return PutDec(p, ms, 3);
}

u8 lzs_dwtostr(u32 dwValue, char* pszNum) {
  lzs_ultoa(dwValue, pszNum, 10);
  return 0;
}

u8 lzs_inttostr(u32 dwValue, char* pszNum) {
  lzs_ltoa(i32(dwValue), pszNum, 10);
  return 0;
}

u8 lzs_timetostr(u32 lValue, char* pszNum) {
  char* p = PutText(pszNum, "time#");
  u32 m = lValue;
  if (i32(lValue) < 0) {
    *p++ = '-';
    m = 0u - lValue;  // 16#80000000 has the magnitude 2147483648
  }
  static const struct {
    u32 ms;
    const char* unit;
  } kUnits[] = {{86400000, "d"}, {3600000, "h"}, {60000, "m"}, {1000, "s"}};
  for (const auto& u : kUnits) {
    u32 n = m / u.ms;
    m %= u.ms;
    if (n == 0) continue;
    p = PutDec(p, n, 1);
    p = PutText(p, u.unit);
  }
  p = PutDec(p, m, 1);
  p = PutText(p, "ms");
  *p = 0;
  return 0;
}

u8 lzs_todtostr(u32 dwValue, char* pszNum) {
  *PutTod(pszNum, dwValue) = 0;
  return 0;
}

u8 lzs_datetostr(u32 dwValue, char* pszNum) {
  *PutDate(pszNum, dwValue) = 0;
  return 0;
}

u8 lzs_dttostr(u64 t64Value, char* pszNum) {
  char* p = PutDate(pszNum, u32(t64Value));
  *p++ = '-';
  *PutTod(p, u32(t64Value >> 32)) = 0;
  return 0;
}
