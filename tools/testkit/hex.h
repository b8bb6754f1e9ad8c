// Hexadecimal text and bytes for tests: "01 03 0A" -> {0x01, 0x03, 0x0A} and back.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Characters other than hexadecimal digits are ignored.
inline Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(std::uint8_t(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// Upper-case pairs separated by single blanks.
inline std::string ToHex(std::span<const std::uint8_t> b) {
  std::string s;
  char t[4];
  for (std::uint8_t x : b) {
    std::snprintf(t, sizeof t, s.empty() ? "%02X" : " %02X", x);
    s += t;
  }
  return s;
}
