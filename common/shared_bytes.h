// Little-endian fields of records that other threads change at the same time (the blocks of the
// shared parameter map, the PID working values): every byte is read and written with one relaxed
// atomic access, so a reader never races a writer. A multi-byte value may still combine two
// writes; the records' owners accept that, as the board's firmware always has.
#pragma once
#include <atomic>
#include <bit>

#include "lzs/lzs_types.h"

inline u8 SharedGet8(const u8* p) {
  return std::atomic_ref<u8>(*const_cast<u8*>(p)).load(std::memory_order_relaxed);
}
inline void SharedSet8(u8* p, u8 v) { std::atomic_ref<u8>(*p).store(v, std::memory_order_relaxed); }

inline u16 SharedGet16(const u8* p) { return u16(SharedGet8(p) | (SharedGet8(p + 1) << 8)); }
inline void SharedSet16(u8* p, u16 v) {
  SharedSet8(p, u8(v));
  SharedSet8(p + 1, u8(v >> 8));
}
inline u32 SharedGet32(const u8* p) { return SharedGet16(p) | (u32(SharedGet16(p + 2)) << 16); }
inline void SharedSet32(u8* p, u32 v) {
  SharedSet16(p, u16(v));
  SharedSet16(p + 2, u16(v >> 16));
}
inline float SharedGetF(const u8* p) { return std::bit_cast<float>(SharedGet32(p)); }
inline void SharedSetF(u8* p, float v) { SharedSet32(p, std::bit_cast<u32>(v)); }

// A copy of `n` bytes between records either of which other threads may use at the same time.
inline void SharedCopy(u8* dst, const u8* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) SharedSet8(dst + i, SharedGet8(src + i));
}
