#include "dnp3/sdnp_clock.h"

#include <time.h>

#include "common/rtc_time.h"
#include "drivers/rtc_clock.h"

namespace {

constexpr i64 kLocalOffset = kRtcLocalOffset;  // the current board keeps UTC+8, the earlier UTC

}  // namespace

// The outstation's clock is the board's clock, shown in the controller's local time.
bool sdnp_clock_get(SdnpClock& t) {
  const time_t local = time_t(rtc_clock_now().tv_sec + kLocalOffset);
  tm c;
  if (!gmtime_r(&local, &c)) return false;
  t = SdnpClock{u8(c.tm_hour), u8(c.tm_min), u8(c.tm_sec), u8(c.tm_year % 100), u8(c.tm_mon + 1), u8(c.tm_mday),
                u8(c.tm_wday)};
  return true;
}

void sdnp_clock_set(const SdnpClock& t) {
  tm c{};
  c.tm_year = 100 + t.year;
  c.tm_mon = t.month - 1;
  c.tm_mday = t.day;
  c.tm_hour = t.hour;
  c.tm_min = t.minute;
  c.tm_sec = t.second;
  rtc_clock_set(i64(timegm(&c)) - kLocalOffset);
}
