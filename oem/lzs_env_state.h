// What the environment keeps of the controller state for the platform.
#pragma once
#include <atomic>

#include "lzs/lzs_types.h"

// 1 from a start until the stop event task has finished, else 0. Read by the status LED and the
// configuration service on other threads.
extern std::atomic<u16> Vexa_State;

// The start command used when a hardware run/stop switch returns to RUN: 1, cold start.
u8 LzsEnvHardwareRun();
