// The link layer's CRC-16: polynomial 0x3D65 worked bit-reversed (0xA6BC), initial value 0, the
// result complemented; sent low byte first after the frame header and after every 16 data bytes.
#pragma once
#include <span>

#include "lzs/lzs_types.h"

namespace dnp3m {

u16 Crc(std::span<const u8> bytes);

}  // namespace dnp3m
