// The Modbus RTU check: CRC-16 with the reflected polynomial 0xA001 and initial value 0xFFFF,
// computed with the usual high-byte and low-byte tables. The result's high byte is the first
// check byte on the wire, its low byte the second; over a frame followed by its own two check
// bytes the result is 0, which is how every receiver tests a frame. Used by the Modbus channels,
// the factory console, the extension bus and the DNP3 string points.
#pragma once
#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

u16 CRC16(const u8* puchMsg, std::size_t usDataLen);
inline u16 CRC16(std::span<const u8> msg) { return CRC16(msg.data(), msg.size()); }

// Appends the check of the first `len` bytes of `frame` behind them; returns the new length, or 0
// when the two bytes do not fit.
std::size_t crc16_append(std::span<u8> frame, std::size_t len);
