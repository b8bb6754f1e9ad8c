// The earlier kernel's tick: milliseconds counted in 32 bits without smoothing, taken from the
// monotonic clock of the environment (LzsEnvMonotonicMs) rather than from the settable wall
// clock, so that setting the clock (configuration service, time synchronisation) never moves it
// and timer tasks neither run back to back nor stall after a clock step. The wall clock that
// LzsEnvSetClock installs is not read by this tick.
#include "oem/lzs_env_tick.h"

#include <atomic>

namespace {

// Read by the kernel thread and the 10 ms cycle alike, so every field is atomic.
std::atomic<u32> start_l{0};        // the tick at the origin
std::atomic<u32> origin_l{0};       // the monotonic reading the tick counts from
std::atomic<bool> haveOrigin_l{false};

}  // namespace

void LzsEnvSetClock(tLzsEnvClockFn) {}

void LzsEnvTickReset(u32 start) {
  start_l.store(start);
  haveOrigin_l.store(false);  // the next reading is the origin, on whatever clock is installed then
}

u32 LzsEnvGetTickCount() {
  const u32 now = LzsEnvMonotonicMs();
  if (!haveOrigin_l.load()) {
    origin_l.store(now);
    haveOrigin_l.store(true);
  }
  return start_l.load() + (now - origin_l.load());
}
