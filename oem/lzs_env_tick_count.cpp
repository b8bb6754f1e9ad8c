// The kernel's tick, smoothed from the wall clock (oem/lzs_env_tick.h).
#include <time.h>

#include "oem/lzs_env_tick.h"

namespace {

bool SystemClock(tLzsEnvWallClock& now) {
  timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
  now = {std::int64_t(ts.tv_sec), u32(ts.tv_nsec / 1000)};
  return true;
}

tLzsEnvClockFn clock_l = SystemClock;
u32 count = 0;      // the tick returned
u32 count_old = 0;  // the tick of the previous smoothed step
std::int64_t sec_old = 0;
u32 msec_old = 0;

}  // namespace

void LzsEnvSetClock(tLzsEnvClockFn clock) { clock_l = clock ? clock : SystemClock; }

void LzsEnvTickReset(u32 start) {
  count = count_old = start;
  sec_old = 0;
  msec_old = 0;
}

u32 LzsEnvGetTickCount() {
  tLzsEnvWallClock now;
  if (!clock_l(now)) return count;
  u32 ms = now.usec / 1000;
  u64 ds = u64(now.sec) - u64(sec_old);
  if (ds == 0) {
    if (ms != msec_old) count += ms - msec_old;
  } else if (ds == 1) {
    count += ms - msec_old + 1000;
  } else {
    // The clock was set: take the new reading and move on by 1 ms.
    sec_old = now.sec;
    msec_old = ms;
    return count++;
  }
  if (count - count_old > 99) count = count_old + 20;
  count_old = count;
  sec_old = now.sec;
  msec_old = ms;
  return count;
}
