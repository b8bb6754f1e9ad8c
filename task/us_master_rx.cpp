/*
 * Strips the framing of serial master replies before modbus_save gets them; DNP3 bytes go to their
 * ring as received.
 */
#include <cstring>

#include "common/modbus.h"
#include "dnp3/sdnp_ring.h"
#include "task/us_rx_task.h"

int us_sdnp_rx(const u8* rx_buf, int len) { return write_to_sdnp(rx_buf, len); }

int rtu_master_rx(std::span<const u8> reply, const IOMConfig& us_module) {
  // Leaves out the two CRC bytes; a shorter reply becomes empty, as the unsigned size would wrap.
  return modbus_save(us_module, reply.first(reply.size() >= 2 ? reply.size() - 2 : 0));
}

int us_asc_master_rx(std::span<const u8> frame, const IOMConfig& us_module) {
  const std::size_t num = frame.size();
  if (num <= 8 || num > 2 * kUsRxMax + 3 || frame[0] != ':' || frame[num - 2] != '\r' || frame[num - 1] != '\n')
    return -1;
  u8 text[2 * kUsRxMax + 3];
  std::memcpy(text, frame.data(), num);
  const std::size_t n = modbus_asc_hex(text, num);
  // The sum includes the received LRC byte, so an intact frame gives 0.
  if (n < 2 || text[0] != us_module.module_address || LRC(text, n) != 0) return -1;
  return modbus_save(us_module, {text, n - 1});
}
