/*
 * Computes the check one byte at a time through a table built at compile time; for zero bytes of
 * data the result is 0xFFFF.
 */
#include "dnp3/stack/dnp_crc.h"

#include <array>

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

u16 dnp_crc(const u8* data, std::size_t len) {
  u16 crc = 0;
  for (std::size_t i = 0; i < len; ++i) crc = u16((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
  return u16(~crc);
}
