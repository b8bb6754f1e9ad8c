// What the Modbus codec of each board generation offers (oem/generation.h).
#pragma once
#include "oem/generation.h"

// Master jobs of signal types 5 and 6 (single coil, single register) have a request form on the
// current board; the earlier board sends nothing for them.
inline constexpr bool kMasterSingleWrites = !kLegacyGeneration;
