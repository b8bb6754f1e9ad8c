#include "dnp3/stack/dnp_types.h"

// Days from 1970-01-01 of a proleptic Gregorian date and back, by 400-year eras starting 1 March
// (so the leap day ends each era's year).
namespace {

i64 DaysFromCivil(i64 y, unsigned m, unsigned d) {
  y -= m <= 2;
  const i64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + i64(doe) - 719468;
}

void CivilFromDays(i64 z, i64& y, unsigned& m, unsigned& d) {
  z += 719468;
  const i64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = i64(yoe) + era * 400 + (m <= 2);
}

}  // namespace

u64 dnp_time_to_ms(const DnpTime& t) {
  // A month outside 1..12 carries into the year; a day of 0 is the last day of the month before.
  const i64 months = i64(t.year) * 12 + (i64(t.month) - 1);
  const i64 y = months >= 0 ? months / 12 : (months - 11) / 12;
  const unsigned m = unsigned(months - y * 12) + 1;
  const i64 days = DaysFromCivil(y, m, 1) + i64(t.dayOfMonth) - 1;
  const i64 ms = ((days * 24 + t.hour) * 60 + t.minutes) * 60000 + t.mSecsAndSecs;
  return u64(ms) & 0xFFFFFFFFFFFFull;  // 48 bits on the wire
}

void dnp_time_from_ms(u64 ms, DnpTime& t) {
  const i64 days = i64(ms / 86400000);
  u64 rest = ms % 86400000;
  i64 y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  t.year = u16(y);
  t.month = u8(m);
  t.dayOfMonth = u8(d);
  t.dayOfWeek = u8((days + 4) % 7);  // Sunday 0 .. Saturday 6; 1970-01-01 was a Thursday
  t.hour = u8(rest / 3600000);
  rest %= 3600000;
  t.minutes = u8(rest / 60000);
  t.mSecsAndSecs = u16(rest % 60000);
  t.invalid = false;
  t.qualifier = kDnpTimeAbsolute;
}
