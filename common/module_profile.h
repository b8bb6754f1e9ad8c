// The job rings of each board generation (oem/generation.h).
#pragma once
#include "oem/generation.h"

// Jobs a request ring holds: 32 on the current board, 16 on the earlier one.
inline constexpr int kModRingSlots = kLegacyGeneration ? 16 : 32;
// Rings 4 and 8 have no slots; on the earlier board, which has no serial port 4, ring 3 neither.
constexpr bool mod_ring_has_slots(int ring) { return ring != 4 && ring != 8 && !(kLegacyGeneration && ring == 3); }
// The bus ring refuses an empty entry (type 0xFF) on the current board only.
inline constexpr bool kFcRefusesEmptyJob = !kLegacyGeneration;
