// Helpers of the register-space and Modbus tests: hexadecimal frames, a register block of their
// own, and a bit-by-bit CRC written from the definition (not the table-driven one under test).
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/regspace.h"
#include "tools/testkit/hex.h"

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
