#include "dnp3/sdnp_clock.h"

#include <time.h>

#include "drivers/host_board.h"

namespace {

constexpr i64 kLocalOffset = 8 * 3600;  // the controller keeps UTC+8
constexpr i64 kNs = 1000000000;

i64 RealNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return i64(ts.tv_sec) * kNs + ts.tv_nsec;
}

}  // namespace

// The host board keeps the clock as an offset to the host's clock; setting it changes only that.
bool sdnp_clock_get(SdnpClock& t) {
  const time_t local = time_t((RealNs() + board_clock_offset_get()) / kNs + kLocalOffset);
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
  const i64 utc = i64(timegm(&c)) - kLocalOffset;
  board_clock_offset_set(utc * kNs - RealNs());
}
