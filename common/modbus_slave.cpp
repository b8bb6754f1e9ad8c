// The extension-bus form of the slave handler.
#include "common/modbus.h"
#include "common/modbus_bits.h"
#include "common/regspace.h"
#include "lzs/mem/lzs_byteorder.h"

// The request is function, start (two bytes, high first), count, then data. The result is the
// number of answer bytes placed in `ack_buf`, so a completed write returns 0 just as a refused
// request does.
std::size_t fc_modbus_data(std::span<const u8> command_buf, std::span<u8> ack_buf) {
  const auto& cmd = command_buf;
  if (cmd.size() < 4) return 0;
  const u8 fn = cmd[0];
  const u32 start = BeGet16(&cmd[1]), count = cmd[3];
  const std::span<const u8> data = cmd.subspan(4);
  switch (fn) {
    case 1:
    case 2: {
      // Nine items need two bytes; a count of 0 still answers one zero byte.
      const std::size_t bytes = count ? (count + 7) / 8 : 1;
      if (ack_buf.size() < bytes) return 0;
      ack_buf[0] = 0;
      modbus_pack_bits(modbus_bit_reader(fn), start, count, ack_buf.data());
      return bytes;
    }
    case 3:
    case 4:
      if (ack_buf.size() < 2 * count) return 0;
      // The sum is 32 bits wide, so a read past 0xFFFF yields zeros instead of wrapping to
      // register 0.
      for (u32 j = 0; j < count; ++j) BeSet16(&ack_buf[2 * j], start + j <= 0xFFFF ? modbus_read_word(fn, u16(start + j)) : 0);
      return 2 * count;
    case 15:
      if (data.size() < (count + 7) / 8) return 0;
      for (u32 j = 0; j < count && start + j <= 0xFFFF; ++j)
        write_coil(u16(start + j), (data[j / 8] >> (j % 8)) & 1, 0);
      return 0;
    case 16:
      if (data.size() < 2 * count) return 0;
      for (u32 j = 0; j < count && start + j <= 0xFFFF; ++j) write_hold(u16(start + j), BeGet16(&data[2 * j]), 0);
      return 0;
  }
  return 0;
}
