// Frame boundaries of the Modbus frame forms: the expected lengths of RTU requests and replies and
// the frame assembly of a serial RTU slave.
#include "common/crc16.h"
#include "common/modbus.h"

u16 us_rtu_slave_rx_len(std::span<const u8> cmd) {
  if (cmd.size() < 2) return 8;
  const u8 fn = cmd[1];
  if (fn >= 1 && fn <= 6) return 8;
  if (fn == 15 || fn == 16) return cmd.size() < 7 ? 9 : u16(cmd[6] + 9);
  return 0;
}

u16 us_rtu_master_rx_len(std::span<const u8> cmd) {
  if (cmd.size() < 2) return 5;
  const u8 fn = cmd[1];
  if (fn >= 1 && fn <= 4) return cmd.size() < 3 ? 5 : u16(cmd[2] + 5);
  if (fn == 5 || fn == 6 || fn == 15 || fn == 16) return 8;
  return 0;
}

int modbus_rtu_slave_frame_len(std::span<const u8> got, u8 station) {
  if (got.size() < 5) return 0;
  if (got[0] != station) return -1;
  if (got[1] == kModbusOnline || got[1] == kModbusConfig) {
    // No length field: the frame ends where the check over all bytes so far comes out right.
    return CRC16(got) == 0 ? int(got.size()) : 0;
  }
  const u16 len = us_rtu_slave_rx_len(got);
  if (len == 0) return -1;
  if (got.size() < len) return 0;
  return CRC16(got.first(len)) == 0 ? len : -1;
}
