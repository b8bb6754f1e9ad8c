/*
 * Serves the time-out clock through a replaceable function pointer.
 */
#include "oem/lzs_env_tick.h"

#include <time.h>

namespace {

u32 (*monotonic_l)() = LzsEnvSystemMonotonicMs;

}  // namespace

u32 LzsEnvSystemMonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Computed in 64 bits, then cut to 32: 4294968 s gives 704.
  return u32(u64(ts.tv_sec) * 1000u + u64(ts.tv_nsec) / 1000000u);
}

u32 LzsEnvMonotonicMs() { return monotonic_l(); }

void LzsEnvSetMonotonicClock(u32 (*clock)()) { monotonic_l = clock ? clock : LzsEnvSystemMonotonicMs; }
