// Feeds arbitrary bytes to every Modbus decoder as a request or reply of each framing: nothing
// may crash, overrun or hang, and the register space is the only memory written.
//
// Input: the first byte selects the station number, the rest is the received frame.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/modbus.h"
#include "common/regspace.h"

namespace {

std::array<u16, MODBUS_WORDS> regs_l;

IOMConfig JobFrom(const uint8_t* d, size_t n) {
  IOMConfig job{};
  std::memcpy(&job, d, std::min(n, sizeof job));
  return job;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  set_modbus_addr(regs_l);
  u8 station = data[0];
  std::span<const u8> frame(data + 1, size - 1);
  std::vector<u8> reply(2 * kModbusAckMax + 8);
  std::vector<u8> block(1024);

  modbus_data(frame, reply);
  fc_modbus_data(frame, reply);
  modbus_rtu_slave(frame, station, 3, reply);
  modbus_asc_slave(frame, station, reply);
  modbus_udp_slave(frame, station, 0, reply);
  modbus_tcp_slave(frame, station, 1, block);
  size_t used = 0;
  make_modbus_ack(frame, block, &used);
  us_rtu_slave_rx_len(frame);
  us_rtu_master_rx_len(frame);

  // The same bytes as a master's job record and as the reply to it.
  IOMConfig job = JobFrom(frame.data(), frame.size());
  modbus_save(job, frame);
  fc_modbus_save(job, frame);
  fc_extra_save(job, frame);
  modbus_command(job, reply);
  rtu_master_tx(reply, job);
  us_asc_master_tx(reply, job);
  fc_modbus_command(job, reply);

  std::vector<u8> asc(frame.begin(), frame.end());
  modbus_asc_hex(asc, asc.size());
  return 0;
}
