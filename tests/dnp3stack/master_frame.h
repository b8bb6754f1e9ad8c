// The master's side of the DNP3 wire for tests, written apart from the stack: its own link check
// (bit by bit from the definition), framing and de-framing, so that a misreading of the protocol in
// the stack shows up as a difference instead of being mirrored.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace master_frame {
using Bytes = std::vector<std::uint8_t>;
}

// The link check: polynomial 0x3D65 bit-reflected (0xA6BC), initial 0, complemented; one table
// entry per byte value, each worked out bit by bit from the definition.
inline constexpr auto kMasterCrcTable = [] {
  std::array<std::uint16_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    std::uint16_t crc = std::uint16_t(v);
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA6BC) : std::uint16_t(crc >> 1);
    t[std::size_t(v)] = crc;
  }
  return t;
}();

inline std::uint16_t MasterCrc(const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) crc = std::uint16_t((crc >> 8) ^ kMasterCrcTable[(crc ^ data[i]) & 0xFF]);
  return std::uint16_t(~crc);
}

// A link frame with every check, user data in blocks of 16.
inline master_frame::Bytes LinkFrame(std::uint8_t ctrl, std::uint16_t dest, std::uint16_t src,
                                     const master_frame::Bytes& user) {
  master_frame::Bytes f = {0x05, 0x64, std::uint8_t(5 + user.size()), ctrl, std::uint8_t(dest), std::uint8_t(dest >> 8),
                           std::uint8_t(src), std::uint8_t(src >> 8)};
  auto append_crc = [&f](std::size_t from) {
    const std::uint16_t c = MasterCrc(f.data() + from, f.size() - from);
    f.push_back(std::uint8_t(c));
    f.push_back(std::uint8_t(c >> 8));
  };
  append_crc(0);
  for (std::size_t at = 0; at < user.size(); at += 16) {
    const std::size_t from = f.size();
    f.insert(f.end(), user.begin() + long(at), user.begin() + long(std::min(at + 16, user.size())));
    append_crc(from);
  }
  return f;
}

struct Unframed {
  std::uint8_t ctrl = 0;
  std::uint16_t dest = 0, src = 0;
  master_frame::Bytes user;
  bool ok = false;  // every check held and the length matched
};

inline Unframed Unframe(const master_frame::Bytes& f) {
  Unframed u;
  if (f.size() < 10 || f[0] != 0x05 || f[1] != 0x64 || MasterCrc(f.data(), 8) != (f[8] | f[9] << 8)) return u;
  u.ctrl = f[3];
  u.dest = std::uint16_t(f[4] | f[5] << 8);
  u.src = std::uint16_t(f[6] | f[7] << 8);
  std::size_t user = f[2] - 5u, at = 10;
  while (user > 0) {
    const std::size_t n = std::min<std::size_t>(16, user);
    if (at + n + 2 > f.size() || MasterCrc(&f[at], n) != (f[at + n] | f[at + n + 1] << 8)) return u;
    u.user.insert(u.user.end(), f.begin() + long(at), f.begin() + long(at + n));
    at += n + 2;
    user -= n;
  }
  u.ok = at == f.size();
  return u;
}

// The frames in a byte stream, cut by their length bytes (no checks: Unframe checks them).
inline std::vector<master_frame::Bytes> SplitFrames(const master_frame::Bytes& stream) {
  std::vector<master_frame::Bytes> out;
  for (std::size_t at = 0; at + 10 <= stream.size();) {
    const std::size_t user = stream[at + 2] >= 5 ? stream[at + 2] - 5u : 0;
    const std::size_t size = 10 + user + 2 * ((user + 15) / 16);
    if (at + size > stream.size()) break;
    out.emplace_back(stream.begin() + long(at), stream.begin() + long(at + size));
    at += size;
  }
  return out;
}
