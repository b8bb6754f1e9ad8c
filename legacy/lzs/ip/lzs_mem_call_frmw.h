// The earlier kernel's direct call of a firmware function by its number.
#pragma once
#include "lzs/lzs_types.h"

// Calls the firmware function `number` (table in bits 15-14, entry in bits 13-0) through the
// dispatcher and returns the dispatcher's answer: 255 on success, 0 on failure (with the
// interpreter error and firmware text the dispatcher sets). Nothing in this program calls it.
u8 LzsMemCallFrmwMod(u16 number);
