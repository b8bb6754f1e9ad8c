#include "oem/lzs_env_pace.h"

#include <errno.h>
#include <time.h>

namespace {

constexpr u64 kNsPerSec = 1000000000ull;

u64 MonotonicNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return u64(t.tv_sec) * kNsPerSec + u64(t.tv_nsec);
}

void MonotonicSleepUntil(u64 ns) {
  const timespec t{time_t(ns / kNsPerSec), long(ns % kNsPerSec)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

}  // namespace

const tLzsEnvPaceClock kLzsEnvMonotonic{MonotonicNow, MonotonicSleepUntil};

tLzsEnvPacer::tLzsEnvPacer(u32 periodMs, const tLzsEnvPaceClock& clock)
    : clock_(clock), period_(u64(periodMs) * 1000000ull), next_(clock.now()) {
  // Every pacer of a period keeps the same grid, the multiples of the period on the clock, so that
  // the loops of one period wake together: one timer expiry wakes them all.
  if (period_) next_ -= next_ % period_;
}

void tLzsEnvPacer::Wait() {
  next_ += period_;
  const u64 now = clock_.now();
  if (now < next_) {
    clock_.sleepUntil(next_);
    return;
  }
  // Late: this deadline's pass runs now. Deadlines that passed in full meanwhile are skipped, so
  // that the next deadline is the first one after now.
  const u64 skipped = period_ ? (now - next_) / period_ : 0;
  next_ += skipped * period_;
  missed_ += u32(skipped);
}
