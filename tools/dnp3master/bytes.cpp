/*
 * Turns hexadecimal text into bytes and back, ToHex writing the unseparated upper-case form that
 * ParseHex accepts.
 */
#include "tools/dnp3master/bytes.h"

namespace dnp3m {

namespace {
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::optional<Bytes> ParseHex(std::string_view text) {
  Bytes out;
  // Holds the first digit of a byte, or -1 between bytes. Spaces are skipped only between bytes,
  // so "C 0" is refused.
  int high = -1;
  for (char c : text) {
    if (c == ' ' && high < 0) continue;
    int v = Digit(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(u8(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

std::string ToHex(std::span<const u8> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (u8 b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace dnp3m
