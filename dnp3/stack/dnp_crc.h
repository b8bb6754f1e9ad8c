// The DNP3 link check: CRC-16 with the polynomial 0x3D65 (reflected 0xA6BC), initial value 0 and
// the result complemented, sent low byte first behind the link header and behind every block of
// up to 16 user data bytes. Not the Modbus check.
#pragma once
#include "dnp3/stack/dnp_types.h"

u16 dnp_crc(const u8* data, std::size_t len);

// Writes the check of data[0..len) at data[len] and data[len + 1].
inline void dnp_crc_put(u8* data, std::size_t len) { DnpPut16(data + len, dnp_crc(data, len)); }
// True when data[len], data[len + 1] hold the check of data[0..len).
inline bool dnp_crc_ok(const u8* data, std::size_t len) { return DnpGet16(data + len) == dnp_crc(data, len); }
