// The Modbus check of RTU frames (CRC-16, polynomial 0xA001 reflected, start 0xFFFF), written out
// for the benchmark's clients and reference servers, which share no code with the controller.
#pragma once
#include <cstddef>
#include <cstdint>

inline uint16_t BenchCrc16(const uint8_t* p, std::size_t n) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}
