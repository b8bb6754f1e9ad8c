// Calendar arithmetic of the controller's clock. The controller shows local time at a fixed
// offset of eight hours ahead of UTC, with no daylight saving; every conversion here uses the UTC
// functions with that offset, so the host's time zone plays no part. The earlier board's clock
// shows UTC itself (an offset of 0).
#pragma once
#include <cstdint>

#include "lzs/lzs_types.h"
#include "oem/generation.h"


// A clock value: local time, one byte per field.
struct TIMER {
  u8 hour;    // 0-23
  u8 minute;  // 0-59
  u8 second;  // 0-59
  u8 year;    // years since 2000, 0-99
  u8 month;   // 1-12
  u8 day;     // 1-31
  u8 week;    // weekday as read: 0 Sunday to 6 Saturday
};
static_assert(sizeof(TIMER) == 7);

constexpr i64 kRtcLocalOffset = kLegacyGeneration ? 0 : 28800;  // seconds of local time ahead of UTC

// Days before each month: the row of common years, then the row of leap years.
extern const u16 kMonYday[2][13];

// 1 when `year` is a leap year (divisible by 400, or by 4 and not by 100), else 0.
int leapyear(int year);

// Days from 2000-01-01 (0) to the date; a year below 100 means 2000 + year. -1 year before 2000,
// -2 month 0 or above 12, -3 day 0 or beyond a month of 30 or 31 days, -4 day 0 or above 29 in
// February of a leap year, -5 day 0 or above 28 in February of a common year.
int diff_day(int year, int month, int day);

// 1 when the record is a valid clock value (year below 100, an existing date, hour, minute and
// second in range), else 0. The weekday is not checked.
int filt_date(const TIMER* t);

// The local time of the UTC second `utc`.
void rtc_local(i64 utc, TIMER* t);
// The UTC second of the local time in `t` (the weekday plays no part). Fields out of their
// range carry over into the next larger field, as the C library's conversion does.
i64 rtc_utc(const TIMER* t);
