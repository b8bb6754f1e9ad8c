/*
 * Converts binary Modbus messages to ASCII frames and back, two characters per byte, and computes
 * their check. The conversions neither add nor test that check, so callers run LRC over the binary
 * bytes themselves.
 */
#include <algorithm>

#include "common/modbus.h"

u8 LRC(const u8* auchMsg, std::size_t usDataLen) {
  u8 sum = 0;
  for (std::size_t i = 0; i < usDataLen; ++i) sum = u8(sum + auchMsg[i]);
  // Bytes 0x01 and 0x03 sum to 4 and give 0xFC, which brings the 8-bit sum back to 0.
  return u8(-sum);
}

namespace {

// Value of one hexadecimal character, or -1.
int Nibble(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

u8 sx2toi(u8 high, u8 low) {
  const int h = Nibble(high), l = Nibble(low);
  return u8(((h < 0 ? 0 : h) << 4) | (l < 0 ? 0 : l));
}

void itosx2(u8 value, u8* out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out[0] = u8(kHex[value >> 4]);
  out[1] = u8(kHex[value & 0xF]);
}

std::size_t modbus_asc_hex(std::span<u8> asc_buf, std::size_t num) {
  num = std::min(num, asc_buf.size());
  if (num < 3) return 0;
  // Colon, CR and LF carry no data: 17 characters give 7 bytes, and with 18 the odd one is
  // dropped.
  const std::size_t n = (num - 3) / 2;
  // Byte i comes from characters 1 + 2i and 2 + 2i, which lie behind it: the conversion works in place.
  for (std::size_t i = 0; i < n; ++i) asc_buf[i] = sx2toi(asc_buf[1 + 2 * i], asc_buf[2 + 2 * i]);
  return n;
}

std::size_t modbus_hex_asc(std::span<const u8> hex_buf, std::span<u8> asc_buf) {
  const std::size_t len = 2 * hex_buf.size() + 3;
  if (asc_buf.size() < len) return 0;
  asc_buf[0] = ':';
  for (std::size_t i = 0; i < hex_buf.size(); ++i) itosx2(hex_buf[i], &asc_buf[1 + 2 * i]);
  asc_buf[len - 2] = '\r';
  asc_buf[len - 1] = '\n';
  return len;
}
