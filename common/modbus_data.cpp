// The slave handler: answers of the standard functions from the register space.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/modbus.h"
#include "common/modbus_bits.h"
#include "common/regspace.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

// Bounds of the served functions: start <= maxStart, count <= maxCount, start + count <= end.
struct tSlaveBounds {
  u8 fn;
  u16 maxStart, maxCount, end;
};
constexpr std::array<tSlaveBounds, 6> kBounds{{
    {1, 4095, 1999, 4096},
    {2, 4095, 1999, 4096},
    {3, 9998, 124, 9999},
    {4, 4095, 124, 4096},
    {15, 4095, 1968, 4095},  // one less than for reading: the last coil is written by function 5 only
    {16, 9998, 123, 9999},
}};

bool InBounds(u8 fn, u16 start, u16 count) {
  for (const auto& b : kBounds)
    if (b.fn == fn) return start <= b.maxStart && count <= b.maxCount && u32(start) + count <= b.end;
  return false;
}

std::size_t Exception(std::span<u8> ack, u8 fn, u8 code) {
  ack[1] = u8((fn & 0x7F) | 0x80);
  ack[2] = code;
  return 3;
}

}  // namespace

std::size_t modbus_data(std::span<const u8> command_buf, std::span<u8> ack_buf) {
  const auto& cmd = command_buf;
  auto& ack = ack_buf;
  if (cmd.size() < 2 || ack.size() < kModbusAckMax) return 0;
  std::memcpy(ack.data(), cmd.data(), std::min<std::size_t>(cmd.size(), 6));
  const u8 fn = cmd[1];
  const bool known = fn <= 6 || fn == 15 || fn == 16;
  if (fn == 0 || !known) return Exception(ack, fn, kModbusIllegalFunction);
  if (cmd.size() < 6) return Exception(ack, fn, kModbusIllegalValue);
  const u16 start = BeGet16(&cmd[2]), count = BeGet16(&cmd[4]);  // count, or the value of 5 and 6

  switch (fn) {
    case 1:
    case 2: {
      if (!InBounds(fn, start, count)) return Exception(ack, fn, kModbusIllegalAddress);
      const u8 bytes = u8((count + 7) / 8);
      ack[2] = bytes;
      modbus_pack_bits(modbus_bit_reader(fn), start, count, &ack[3]);
      return 3u + bytes;
    }
    case 3:
    case 4:
      if (!InBounds(fn, start, count)) return Exception(ack, fn, kModbusIllegalAddress);
      ack[2] = u8(2 * count);
      for (u16 j = 0; j < count; ++j) BeSet16(&ack[3 + 2 * j], modbus_read_word(fn, u16(start + j)));
      return 3u + 2u * count;
    case 5:
      if (start > 4095 || (count != 0xFF00 && count != 0x0000)) return Exception(ack, fn, kModbusIllegalAddress);
      write_coil(start, count ? 1 : 0, 0);
      return 6;
    case 6:
      if (start > 9998) return Exception(ack, fn, kModbusIllegalAddress);
      write_hold(start, count, 0);
      return 6;
    case 15:
    case 16: {
      if (!InBounds(fn, start, count)) return Exception(ack, fn, kModbusIllegalAddress);
      // The byte count field is not compared with the count: the data is taken by the count, but
      // only when all of it was received.
      const std::size_t need = fn == 15 ? (count + 7u) / 8u : 2u * count;
      if (cmd.size() < 7 || cmd.size() - 7 < need) return Exception(ack, fn, kModbusIllegalValue);
      const u8* data = &cmd[7];
      for (u16 j = 0; j < count; ++j) {
        if (fn == 15)
          write_coil(u16(start + j), (data[j / 8] >> (j % 8)) & 1, 0);
        else
          write_hold(u16(start + j), BeGet16(&data[2 * j]), 0);
      }
      return 6;
    }
  }
  return Exception(ack, fn, kModbusIllegalFunction);
}
