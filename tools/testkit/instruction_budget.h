// Bounds every task cycle by a budget of interpreted instructions instead of the wall clock, for
// fuzzing: the cycle watchdog's clock advances one step at each reading, and the interpreter reads
// it once per stride of its run loop's check points (of instructions when it steps), so a cycle
// ends with the cycle-length error after two to three strides, however slow the instrumented
// build runs. The kernel's reset for tests puts the
// system's watchdog back: call this after it.
#pragma once
#include "lzs/ip/lzs_ip.h"

inline u32 InstructionBudgetClock() {
  static u32 steps = 0;
  return ++steps;
}

inline void UseInstructionBudget() { IpSetCycleWatchdog(2, InstructionBudgetClock); }
