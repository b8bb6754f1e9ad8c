/*
 * Computes the CRC one byte at a time from a 256-entry table built at compile time, where each
 * entry is its index after eight bitwise steps.
 */
#include "tools/dnp3master/crc.h"

#include <array>

namespace dnp3m {

namespace {
constexpr std::array<u16, 256> MakeTable() {
  std::array<u16, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    u16 c = u16(i);
    for (int b = 0; b < 8; ++b) c = (c & 1) ? u16((c >> 1) ^ 0xA6BC) : u16(c >> 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<u16, 256> kTable = MakeTable();
}  // namespace

u16 Crc(std::span<const u8> bytes) {
  u16 crc = 0;
  for (u8 b : bytes) crc = u16((crc >> 8) ^ kTable[(crc ^ b) & 0xFF]);
  return u16(~crc);
}

}  // namespace dnp3m
