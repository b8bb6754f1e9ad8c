// What the register space of each board generation serves (oem/generation.h): the word layout is
// the same for both; the earlier board uses only the first 1024 input registers and reads its
// coils inverted.
#pragma once
#include "lzs/lzs_types.h"
#include "oem/generation.h"

// Input registers in use: 30001-34096 on the current board, 30001-31024 on the earlier one.
inline constexpr u16 kInputInUse = kLegacyGeneration ? 1024 : 4096;
// read_coil gives the complement of the stored bit (the earlier board's outputs are active low).
inline constexpr bool kCoilReadInverted = kLegacyGeneration;
