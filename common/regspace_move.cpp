#include <algorithm>

#include "common/regspace.h"

void move_reg(u16 d_reg_adr, u16 s_reg_adr, u16 reg_num, u16 swap) {
  if (swap == 1) {
    // Both words of a pair are read before either is written, so that a pair swapped onto
    // itself (destination = source) keeps both halves.
    for (u16 k = 0; k < reg_num / 2; ++k) {
      const u16 first = read_reg_n(u16(s_reg_adr + 2 * k)), second = read_reg_n(u16(s_reg_adr + 2 * k + 1));
      write_reg_n(u16(d_reg_adr + 2 * k), second);
      write_reg_n(u16(d_reg_adr + 2 * k + 1), first);
    }
    return;
  }
  for (u16 k = 0; k < reg_num; ++k) write_reg_n(u16(d_reg_adr + k), read_reg_n(u16(s_reg_adr + k)));
}

namespace {

bool IsHold(u16 ref) { return ref >= kHoldRef && ref - kHoldRef < kHoldNum; }

// The length a string operation works with: at most 255, and never past the caller's buffer
// (header, characters and the terminator at position len + 1).
u16 StrLen(std::span<u8> buf, u16 len) { return u16(std::min<std::size_t>({len, 255, buf.size() - 2})); }

}  // namespace

void write_reg_str(u16 reg, std::span<u8> buf, u16 len, u16 swap) {
  if (!IsHold(reg) || buf.size() < 2) return;
  len = StrLen(buf, len);
  buf[len + 1] = 0;
  const auto pack = [swap](u8 earlier, u8 later) {
    return swap == 1 ? u16((earlier << 8) | later) : u16(earlier | (later << 8));
  };
  u16 k = 0;
  for (; k < len / 2; ++k) write_hold(u16(reg + k), pack(buf[2 + 2 * k], buf[3 + 2 * k]), 1);
  if (len % 2) write_hold(u16(reg + k), pack(buf[len + 1], 0), 1);
}

void read_reg_str(u16 reg, std::span<u8> buf, u16 len, u16 swap) {
  if (!IsHold(reg) || buf.size() < 2) return;
  len = StrLen(buf, len);
  buf[0] = swap == 1 ? u8(len) : 0xFF;
  buf[1] = swap == 1 ? 0xFF : u8(len);
  // Characters are unpacked up to and including the first 0 byte, at most len (and 254) of them.
  const u16 max = std::min<u16>(len, 254);
  u16 n = 0;
  for (u16 r = reg; n < max; ++r) {
    const u16 w = read_hold(r, 1);  // past the last holding register this reads 0 and ends the string
    const u8 earlier = swap == 1 ? u8(w >> 8) : u8(w), later = swap == 1 ? u8(w) : u8(w >> 8);
    buf[2 + n++] = earlier;
    if (earlier == 0 || n == max) break;
    buf[2 + n++] = later;
    if (later == 0) break;
  }
  buf[len + 1] = 0;
}
