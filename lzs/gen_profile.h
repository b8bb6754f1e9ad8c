// The kernel's differences between the two board generations, as constants: the earlier board's
// program (`rtu_legacy`) builds the same kernel sources with kLegacyGeneration set, and every
// layout, table size and text that differs between the generations is chosen here.
#pragma once
#include "lzs/lzs_types.h"
#include "oem/generation.h"

// Interpreter: the earlier kernel has no extension set 2, so its prefix 0xFD is an invalid main
// opcode (and with it the array stores).
inline constexpr bool kIpHasExt2 = !kLegacyGeneration;
constexpr bool IpOpInGeneration(u8 set, u8 code) {
  return kIpHasExt2 || (set != 2 && !(set == 0 && code == 0xFD));
}

// Firmware tables 0 and 1: the earlier kernel registers one entry fewer of each (no SET_PFLOW at
// the end of table 0, no MOVE of BYTE at the end of table 1).
inline constexpr u16 kStandardFBCount = kLegacyGeneration ? 26 : 27;
inline constexpr u16 kMorvalenFBCount = kLegacyGeneration ? 303 : 304;

// Conversion engine: the earlier kernel has no calendar texts (TIME_OF_DAY, DATE_AND_TIME and
// DATE to text are unknown casts); it converts at most 32 characters of a text (after dropping
// underscores) to a value; an empty integer text is 0 and success; a BOOL text's integer value is
// taken in 32 bits; and 8- and 16-bit targets receive all 32 bits of the value.
inline constexpr bool kConvCalendarText = !kLegacyGeneration;
inline constexpr u32 kConvLiteralMax = kLegacyGeneration ? 32 : 255;
inline constexpr bool kConvEmptyIntegerIsZero = kLegacyGeneration;
inline constexpr bool kConvBoolInteger32 = kLegacyGeneration;
inline constexpr bool kConvNarrowTargetsTakeDword = kLegacyGeneration;
