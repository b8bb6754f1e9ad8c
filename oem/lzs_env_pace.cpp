#include "oem/lzs_env_pace.h"

#include <errno.h>

namespace {

constexpr long kNsPerSec = 1000000000L;

// Both nanosecond fields are below one second, so their sum fits a 32-bit long.
timespec Plus(timespec t, const timespec& d) {
  t.tv_sec += d.tv_sec;
  t.tv_nsec += d.tv_nsec;
  if (t.tv_nsec >= kNsPerSec) {
    t.tv_nsec -= kNsPerSec;
    ++t.tv_sec;
  }
  return t;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

tLzsEnvPacer::tLzsEnvPacer(u32 periodMs) : period_{time_t(periodMs / 1000), long(periodMs % 1000) * 1000000L} {
  clock_gettime(CLOCK_MONOTONIC, &next_);
}

void tLzsEnvPacer::Wait() {
  next_ = Plus(next_, period_);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!Before(now, next_)) {
    next_ = now;
    return;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr) == EINTR) {
  }
}
