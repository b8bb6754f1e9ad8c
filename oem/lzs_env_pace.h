// Paces a thread's loop on absolute deadlines of CLOCK_MONOTONIC, the multiples of its period, so
// that the loop's period does not grow by the work done in each pass nor by a late wake-up, and
// loops of the same period wake at the same instants.
#pragma once
#include "lzs/lzs_types.h"

// The clock a pacer reads and sleeps on, in nanoseconds; tests give a clock of their own.
struct tLzsEnvPaceClock {
  u64 (*now)();
  void (*sleepUntil)(u64 ns);
};
extern const tLzsEnvPaceClock kLzsEnvMonotonic;

class tLzsEnvPacer {
 public:
  explicit tLzsEnvPacer(u32 periodMs, const tLzsEnvPaceClock& clock = kLzsEnvMonotonic);
  // Sleeps until the next deadline, one period after the previous one. A pass that ran past its
  // deadline starts the next at once; when whole periods went by meanwhile, their deadlines are
  // skipped (no burst of passes catches up) and counted, and the deadlines stay on their grid.
  void Wait();
  // Deadlines skipped so far.
  u32 Missed() const { return missed_; }

 private:
  const tLzsEnvPaceClock clock_;
  const u64 period_;
  u64 next_;
  u32 missed_ = 0;
};
