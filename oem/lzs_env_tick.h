// The kernel's millisecond tick, smoothed from the wall clock: a step above 99 ms counts 20 ms
// and a clock jump (forwards or backwards) costs 1 ms, so the tick never jumps. Elapsed times are
// tick differences modulo 2^32. The earlier kernel's tick (legacy/oem/lzs_env_tick_count.cpp)
// counts the milliseconds of LzsEnvMonotonicMs without smoothing and never reads the wall clock.
#pragma once
#include "lzs/lzs_types.h"

struct tLzsEnvWallClock {
  std::int64_t sec;
  u32 usec;
};
// Reads the wall clock; false when it cannot be read.
using tLzsEnvClockFn = bool (*)(tLzsEnvWallClock& now);

// Replaces the wall clock the tick is taken from (tests drive time this way); null restores the
// system's clock.
void LzsEnvSetClock(tLzsEnvClockFn clock);
// Puts the tick state back to its start values: the tick at `start` (0 at kernel start; tests
// start near the wrap at 2^32), no earlier clock reading.
void LzsEnvTickReset(u32 start = 0);

u32 LzsEnvGetTickCount();

// Milliseconds of the system's CLOCK_MONOTONIC modulo 2^32: never set, never smoothed.
u32 LzsEnvSystemMonotonicMs();
// The clock of every time-out of the kernel and its environment (a stalled data phase, a silent
// session): LzsEnvSystemMonotonicMs unless a test replaced it. Elapsed times are differences
// modulo 2^32.
u32 LzsEnvMonotonicMs();
// Replaces the clock of the time-outs (tests drive time this way); null restores the system's.
void LzsEnvSetMonotonicClock(u32 (*clock)());
