// The earlier board's slave handler: no range checks and no exception replies. Counts above what
// one reply carries are cut (2040 bits, 127 registers), addresses are not checked (the area
// accessors drop what lies outside their areas), and a request the handler does not serve gets no
// reply at all. Function 1 reports the coil bits as stored.
//
// Writes take no more items than the received bytes carry: a count larger than the data sent
// stores what was sent, never bytes beyond the request.
#include <algorithm>
#include <cstring>

#include "common/modbus.h"
#include "common/modbus_bits.h"
#include "common/regspace.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr u32 kMaxBits = 2040;  // 255 data bytes
constexpr u32 kMaxWords = 127;  // 254 data bytes

}  // namespace

std::size_t modbus_data(std::span<const u8> command_buf, std::span<u8> ack_buf) {
  const auto& cmd = command_buf;
  auto& ack = ack_buf;
  // Every reply echoes the station, function, address and count (or value) fields.
  if (cmd.size() < 6 || ack.size() < kModbusAckMax) return 0;
  std::memcpy(ack.data(), cmd.data(), 6);
  const u8 fn = cmd[1];
  const u32 start = BeGet16(&cmd[2]);
  const u16 count = BeGet16(&cmd[4]);  // count, or the value of 5 and 6
  const std::span<const u8> data = cmd.size() > 7 ? cmd.subspan(7) : std::span<const u8>{};

  switch (fn) {
    case 1:
    case 2: {
      const u32 n = std::min<u32>(count, kMaxBits);
      const u8 bytes = n ? u8((n - 1) / 8 + 1) : 0;
      ack[2] = bytes;
      modbus_pack_bits(fn == 1 ? coil_bit : modbus_bit_reader(fn), start, n, &ack[3]);
      return 3u + bytes;
    }
    case 3:
    case 4: {
      const u32 n = count >= 128 ? kMaxWords : count;
      ack[2] = u8(2 * n);
      for (u32 j = 0; j < n; ++j) BeSet16(&ack[3 + 2 * j], start + j <= 0xFFFF ? modbus_read_word(fn, u16(start + j)) : 0);
      return 3u + 2u * n;
    }
    case 5:
      if (count != 0xFF00 && count != 0x0000) return 0;
      write_coil(u16(start), count ? 1 : 0, 0);
      return 6;
    case 6:
      write_hold(u16(start), count, 0);
      return 6;
    case 15: {
      const u32 n = std::min<u32>(count, 8 * u32(data.size()));
      for (u32 j = 0; j < n && start + j <= 0xFFFF; ++j) write_coil(u16(start + j), (data[j / 8] >> (j % 8)) & 1, 0);
      return 6;
    }
    case 16: {
      const u32 n = std::min<u32>(count, u32(data.size() / 2));
      for (u32 j = 0; j < n && start + j <= 0xFFFF; ++j) write_hold(u16(start + j), BeGet16(&data[2 * j]), 0);
      return 6;
    }
  }
  return 0;
}
