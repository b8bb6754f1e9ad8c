// Explicit little- and big-endian access to packed bytes. Every wire, file and segment record
// is read and written through these, never through a cast of the bytes to a wider type.
#pragma once
#include <cstdint>
#include <cstring>

inline std::uint16_t LeGet16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t LeGet32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t LeGet64(const std::uint8_t* p) { return LeGet32(p) | (std::uint64_t(LeGet32(p + 4)) << 32); }
inline void LeSet16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void LeSet32(std::uint8_t* p, std::uint32_t v) {
  LeSet16(p, std::uint16_t(v));
  LeSet16(p + 2, std::uint16_t(v >> 16));
}
inline void LeSet64(std::uint8_t* p, std::uint64_t v) {
  LeSet32(p, std::uint32_t(v));
  LeSet32(p + 4, std::uint32_t(v >> 32));
}

// A little-endian value of N bytes (1, 2, 4 or 8), widened to 64 bits; and its store.
template <int N>
inline std::uint64_t LeGetN(const std::uint8_t* p) {
  static_assert(N == 1 || N == 2 || N == 4 || N == 8);
  if constexpr (N == 1) return *p;
  if constexpr (N == 2) return LeGet16(p);
  if constexpr (N == 4) return LeGet32(p);
  if constexpr (N == 8) return LeGet64(p);
}
template <int N>
inline void LeSetN(std::uint8_t* p, std::uint64_t v) {
  static_assert(N == 1 || N == 2 || N == 4 || N == 8);
  if constexpr (N == 1) *p = std::uint8_t(v);
  if constexpr (N == 2) LeSet16(p, std::uint16_t(v));
  if constexpr (N == 4) LeSet32(p, std::uint32_t(v));
  if constexpr (N == 8) LeSet64(p, v);
}

inline std::uint16_t BeGet16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t BeGet32(const std::uint8_t* p) { return (std::uint32_t(BeGet16(p)) << 16) | BeGet16(p + 2); }
inline void BeSet16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v);
}
inline void BeSet32(std::uint8_t* p, std::uint32_t v) {
  BeSet16(p, std::uint16_t(v >> 16));
  BeSet16(p + 2, std::uint16_t(v));
}
