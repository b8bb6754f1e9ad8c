// Helpers of the register-space and Modbus tests: hexadecimal frames, a register block of their
// own, and a bit-by-bit CRC written from the definition (not the table-driven one under test).
#pragma once
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/regspace.h"

using Bytes = std::vector<u8>;

// "01 03 0A" -> {0x01, 0x03, 0x0A}; spaces are ignored.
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
      out.push_back(u8(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(std::span<const u8> b) {
  std::string s;
  char t[4];
  for (u8 x : b) {
    std::snprintf(t, sizeof t, s.empty() ? "%02X" : " %02X", x);
    s += t;
  }
  return s;
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// CRC-16/MODBUS bit by bit: polynomial 0xA001 reflected, initial 0xFFFF; the register's low byte
// is sent first.
inline Bytes WithRefCrc(Bytes frame) {
  u16 crc = 0xFFFF;
  for (u8 b : frame) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? u16((crc >> 1) ^ 0xA001) : u16(crc >> 1);
  }
  frame.push_back(u8(crc));
  frame.push_back(u8(crc >> 8));
  return frame;
}

// A register space of the test's own, all zero, in use while the object lives.
struct RegBlock {
  std::array<u16, MODBUS_WORDS> words{};
  u16* previous = MODBUS_ADDR;
  RegBlock() { set_modbus_addr(words); }
  ~RegBlock() { MODBUS_ADDR = previous; }
  RegBlock(const RegBlock&) = delete;
  RegBlock& operator=(const RegBlock&) = delete;
};
