// Start of the kernel's environment.
#pragma once
#include "lzs/lzs_types.h"

// The arena, an empty breakpoint table, the block transport (mode 0), the kernel's services and
// their start (LzsPlcStart with a cold start). Always 0.
u8 LzsEnvInitialize();
