// The earlier kernel's tick: milliseconds counted in 32 bits without smoothing, taken from the
// monotonic clock of the environment (LzsEnvMonotonicMs) rather than from the settable wall
// clock, so that setting the clock (configuration service, time synchronisation) never moves it
// and timer tasks neither run back to back nor stall after a clock step. The wall clock that
// LzsEnvSetClock installs is not read by this tick.
#include "oem/lzs_env_tick.h"

namespace {

u32 start_l = 0;      // the tick at the origin
u32 origin_l = 0;     // the monotonic reading the tick counts from
bool haveOrigin_l = false;

}  // namespace

void LzsEnvSetClock(tLzsEnvClockFn) {}

void LzsEnvTickReset(u32 start) {
  start_l = start;
  haveOrigin_l = false;  // the next reading is the origin, on whatever clock is installed then
}

u32 LzsEnvGetTickCount() {
  u32 now = LzsEnvMonotonicMs();
  if (!haveOrigin_l) {
    origin_l = now;
    haveOrigin_l = true;
  }
  return start_l + (now - origin_l);
}
