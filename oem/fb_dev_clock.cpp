// Clock and clock-event blocks: the one-second, periodic, calendar and alarm events, and reading
// and setting the clock (hour, minute, second, year 0-99, month, day, weekday 1 Monday .. 7
// Sunday).
#include "common/rtc_event.h"
#include "oem/fb_dev.h"

using namespace devfb;

bool devfb::InTime(u16 off, TIMER* t) {
  u8 b[7];
  for (u16 i = 0; i < 7; ++i) {
    const u16 v = InUint(u16(off + 2 * i));
    if (v > 0xFF) return false;
    b[i] = u8(v);
  }
  *t = TIMER{b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
  return true;
}

u8 ev_sec_cfg_fb() {
  ev_sec_cfg(InBool(8) ? 1 : 0);
  return kIecOK;
}

u8 ev_time_cfg_fb() {
  const u16 kind = InUint(14);
  if (kind < 4) ev_time_cfg(InBool(12) ? 1 : 0, u8(kind));
  return Ok(kind < 4);
}

u8 ev_calendar_cfg_fb() {
  const u16 kind = InUint(14);
  if (kind < 3) ev_cale_cfg(InBool(12) ? 1 : 0, u8(kind));
  return Ok(kind < 3);
}

// The alarm date has no year: it is checked against the current year, as the configuration
// service checks an alarm it is given.
u8 ev_clock_cfg_fb() {
  u16 v[6];  // label, month, day, hour, minute, second
  bool ok = true;
  for (u16 i = 0; i < 6; ++i) {
    v[i] = InUint(u16(12 + 2 * i));
    ok = ok && v[i] <= 0xFF;
  }
  TIMER t;
  get_clock(&t);
  t = TIMER{u8(v[3]), u8(v[4]), u8(v[5]), t.year, u8(v[1]), u8(v[2]), 0};
  ok = ok && filt_date(&t);
  if (ok) ev_clk_cfg(u8(v[0]), t.month, t.day, t.hour, t.minute, t.second);
  return Ok(ok);
}

u8 ev_rtc_set_fb() {
  ev_rtc_set();
  return kIecOK;
}

u8 clock_get_fb() {
  TIMER t;
  get_clock(&t);
  const u8 v[7] = {t.hour, t.minute, t.second, t.year, t.month, t.day, u8(t.week == 0 ? 7 : t.week)};
  for (u16 i = 0; i < 7; ++i) OutUint(u16(8 + 2 * i), v[i]);
  return kIecOK;
}

// Accepted for a valid date and time whose weekday is the date's own (1 Monday .. 7 Sunday).
u8 clock_set_fb() {
  TIMER t;
  bool ok = InTime(12, &t) && filt_date(&t);
  if (ok) {
    const int week = (diff_day(t.year, t.month, t.day) + 6) % 7;
    ok = t.week == (week == 0 ? 7 : week);
  }
  if (ok) set_clock(&t);
  return Ok(ok);
}
