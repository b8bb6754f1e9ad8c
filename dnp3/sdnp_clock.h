// The controller's calendar clock as the DNP3 target layer reads and sets it: local time (UTC+8;
// UTC on the earlier board) in whole seconds, the year counted from 2000 and the weekday from
// Sunday (0). The one place
// where the DNP3 integration reaches the clock.
#pragma once
#include "lzs/lzs_types.h"

struct SdnpClock {
  u8 hour, minute, second;
  u8 year;  // since 2000
  u8 month, day;
  u8 week;  // Sunday 0 .. Saturday 6
};

bool sdnp_clock_get(SdnpClock& t);
void sdnp_clock_set(const SdnpClock& t);
