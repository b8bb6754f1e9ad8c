// Values the conversion and type-cast tests write expectations with: the accumulator's fill
// pattern and the bit patterns of REAL and LREAL values as accumulator contents.
#pragma once
#include <bit>

#include "lzs/lzs_types.h"

namespace conv_kit {

// What the accumulator holds before a conversion writes its target's bytes.
constexpr u64 kFill = 0xAAAAAAAAAAAAAAAAull;

inline u64 R(float f) { return std::bit_cast<u32>(f); }
inline u64 L(double d) { return std::bit_cast<u64>(d); }
// The expected accumulator: the target's low bytes over the fill pattern.
inline u64 Low(u64 v, int bytes) {
  u64 mask = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
  return (kFill & ~mask) | (v & mask);
}

}  // namespace conv_kit
