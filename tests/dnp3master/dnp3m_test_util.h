// Helpers of the test master's tests: hexadecimal bytes and link frames built with a CRC written
// bit by bit from the definition (polynomial 0x3D65, most significant bit first, on bit-reversed
// bytes, initial 0, result bit-reversed and complemented), not the table-driven one under test.
#pragma once
#include <string_view>

#include "tools/dnp3master/bytes.h"

namespace dnp3m_test {

using dnp3m::Bytes;

inline Bytes H(std::string_view hex) { return dnp3m::ParseHex(hex).value(); }

inline u16 Reverse(u16 v, int bits) {
  u16 r = 0;
  for (int i = 0; i < bits; ++i)
    if (v >> i & 1) r |= u16(1u << (bits - 1 - i));
  return r;
}

inline u16 RefCrc(const u8* p, size_t n) {
  u16 c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= u16(Reverse(p[i], 8) << 8);
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? u16((c << 1) ^ 0x3D65) : u16(c << 1);
  }
  return u16(Reverse(c, 16) ^ 0xFFFF);
}

// A link frame {05 64 len control dest src CRC, data in blocks of 16 with their CRCs}.
inline Bytes Frame(u8 control, u16 dest, u16 src, const Bytes& data = {}) {
  Bytes f{0x05, 0x64, u8(5 + data.size()), control, u8(dest), u8(dest >> 8), u8(src), u8(src >> 8)};
  auto crc = [&f](size_t from) {
    u16 c = RefCrc(&f[from], f.size() - from);
    f.push_back(u8(c));
    f.push_back(u8(c >> 8));
  };
  crc(0);
  for (size_t at = 0; at < data.size(); at += 16) {
    size_t from = f.size();
    f.insert(f.end(), data.begin() + at, data.begin() + std::min(at + 16, data.size()));
    crc(from);
  }
  return f;
}

}  // namespace dnp3m_test
