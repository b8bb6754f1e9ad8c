#include "oem/lzs_env_pace.h"

#include <errno.h>

namespace {

constexpr long kNsPerSec = 1000000000L;

timespec Plus(timespec t, long ns) {
  t.tv_nsec += ns;
  t.tv_sec += t.tv_nsec / kNsPerSec;
  t.tv_nsec %= kNsPerSec;
  return t;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

tLzsEnvPacer::tLzsEnvPacer(u32 periodMs) : periodNs_(long(periodMs) * 1000000L) {
  clock_gettime(CLOCK_MONOTONIC, &next_);
}

void tLzsEnvPacer::Wait() {
  next_ = Plus(next_, periodNs_);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!Before(now, next_)) {
    next_ = now;
    return;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr) == EINTR) {
  }
}
