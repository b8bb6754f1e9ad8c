// Paces a thread's loop on absolute deadlines of CLOCK_MONOTONIC, so that the loop's period does
// not grow by the work done in each pass.
#pragma once
#include <time.h>

#include "lzs/lzs_types.h"

class tLzsEnvPacer {
 public:
  explicit tLzsEnvPacer(u32 periodMs);
  // Sleeps until one period after the previous deadline. A pass that ran past its deadline starts
  // the next at once, and the deadlines count again from then: no burst of passes catches up.
  void Wait();

 private:
  timespec period_;
  timespec next_;
};
