/*
 * Converts between UTC seconds and local calendar fields, adding kRtcLocalOffset one way and
 * subtracting it the other, and checks dates against a month table.
 */
#include "common/rtc_time.h"

#include <time.h>

// Days before each month, with the year's length last: February 2024 has 60 - 31 = 29 days.
const u16 kMonYday[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

int leapyear(int year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

namespace {

// Days in month 1-12 of `year`.
int MonthDays(int year, int month) {
  const int leap = leapyear(year);
  return kMonYday[leap][month] - kMonYday[leap][month - 1];
}

}  // namespace

// Counts from 1 January 2000 as day 0: 1 March 2024 gives 8766 + 60 = 8826.
int diff_day(int year, int month, int day) {
  if (year < 100) year += 2000;
  if (year < 2000) return -1;
  if (month < 1 || month > 12) return -2;
  if (day < 1 || day > MonthDays(year, month)) return month != 2 ? -3 : leapyear(year) ? -4 : -5;
  int days = 0;
  for (int y = 2000; y < year; ++y) days += leapyear(y) ? 366 : 365;
  return days + kMonYday[leapyear(year)][month - 1] + day - 1;
}

int filt_date(const TIMER* t) {
  // The month is checked before MonthDays uses it as a table index.
  if (!t || t->year >= 100 || t->month < 1 || t->month > 12) return 0;
  if (t->day < 1 || t->day > MonthDays(2000 + t->year, t->month)) return 0;
  return t->hour < 24 && t->minute < 60 && t->second < 60 ? 1 : 0;
}

void rtc_local(i64 utc, TIMER* t) {
  const time_t local = time_t(utc + kRtcLocalOffset);
  tm b{};
  gmtime_r(&local, &b);
  t->hour = u8(b.tm_hour);
  t->minute = u8(b.tm_min);
  t->second = u8(b.tm_sec);
  t->year = u8(b.tm_year + 1900 - 2000);
  t->month = u8(b.tm_mon + 1);
  t->day = u8(b.tm_mday);
  t->week = u8(b.tm_wday);
}

i64 rtc_utc(const TIMER* t) {
  tm b{};
  b.tm_sec = t->second;
  b.tm_min = t->minute;
  b.tm_hour = t->hour;
  b.tm_mday = t->day;
  b.tm_mon = t->month - 1;
  b.tm_year = t->year + 100;
  // timegm carries excess fields over instead of refusing them: 31 April becomes 1 May.
  return i64(timegm(&b)) - kRtcLocalOffset;
}
