#include <algorithm>
#include <array>
#include <cstring>

#include "common/crc16.h"
#include "common/modbus.h"
#include "lzs/mem/lzs_byteorder.h"

tModbusServices modbus_services;

namespace {

using tAck = std::array<u8, kModbusAckMax>;

std::size_t Exception(std::span<const u8> cmd, u8 code, tAck& ack) {
  ack[0] = cmd[0];
  ack[1] = u8(cmd[1] | 0x80);
  ack[2] = code;
  return 3;
}

// The configuration service's answer to `cmd`, or exception 1 while it is not installed.
std::size_t Config(std::span<const u8> cmd, tAck& ack) {
  if (!modbus_services.cfg_data) return modbus_data(cmd, ack);
  const std::size_t len = modbus_services.cfg_data(cmd, ack);
  return len <= ack.size() ? len : 0;
}

// One RTU frame (CRC already checked) of a serial line or a UDP datagram: 0x89 goes to the
// configuration service (targets 254, 255) or to the extension module it names; 0x88, on serial
// lines only, to the online protocol; everything else to the slave handler. Returns the length
// of the reply in `ack`, without CRC.
std::size_t RtuAnswer(std::span<const u8> frame, u8 src_port, u8 net_protocol, bool online, tAck& ack,
                      tModbusRtuOutcome* outcome) {
  const std::span<const u8> cmd = frame.first(frame.size() - 2);
  const u8 fn = cmd[1];
  if (fn == kModbusConfig) {
    if (cmd.size() < 3) return Exception(cmd, kModbusIllegalValue, ack);
    const u8 target = cmd[2];
    if (target >= 254) return Config(cmd, ack);
    const bool queued = modbus_services.exter_tx && modbus_services.exter_tx(frame, target, src_port, net_protocol);
    if (outcome) *outcome = queued ? kModbusRtuPassed : kModbusRtuNotQueued;
    return 0;
  }
  if (fn == kModbusOnline && online && modbus_services.online_rx) {
    if (modbus_services.online_rx(cmd.subspan(2), u8(src_port - 2)) == 2 && outcome) *outcome = kModbusRtuOnlineRefused;
    return 0;
  }
  return modbus_data(cmd, ack);
}

// A frame of at least station, function and CRC, with a good CRC, for `station`.
bool RtuAccepted(std::span<const u8> frame, u8 station) {
  return frame.size() >= 4 && CRC16(frame) == 0 && frame[0] == station;
}

std::size_t WithCrc(const tAck& ack, std::size_t len, std::span<u8> reply) {
  if (!len || reply.size() < len + 2) return 0;
  std::memcpy(reply.data(), ack.data(), len);
  return crc16_append(reply, len);
}

// Bytes of the whole TCP frames at the start of a block.
std::size_t WholeFrames(std::span<const u8> block) {
  std::size_t in = 0;
  while (block.size() - in >= 6 && block.size() - in >= 6u + BeGet16(&block[in + 4]))
    in += 6u + BeGet16(&block[in + 4]);
  return in;
}

// A TCP block whose first frame has function 0x89. Each 0x89 frame goes by its target: 0 to the
// slave handler (exception 1), 1-253 to that extension module (the whole block is then answered
// by the module later), 254 and 255 to the configuration service; other frames to the slave
// handler. Each reply follows a header with the request's transaction and protocol id; when one
// does not fit, nothing is answered.
tModbusNetAnswer ConfigBlock(std::span<const u8> block, u8 iface, std::span<u8> reply) {
  tModbusNetAnswer ans;
  ans.used = block.size();
  if (block.size() > 1024) return ans;
  tAck ack{};
  std::size_t in = 0, out = 0;
  while (block.size() - in >= 6) {
    const std::size_t total = 6u + BeGet16(&block[in + 4]);
    if (block.size() - in < total) break;
    const std::span<const u8> cmd = block.subspan(in + 6, total - 6);
    std::size_t len = 0;
    if (cmd.size() >= 2 && cmd[1] == kModbusConfig) {
      const u8 target = cmd.size() >= 3 ? cmd[2] : 0;
      if (cmd.size() < 3)
        len = Exception(cmd, kModbusIllegalValue, ack);
      else if (target == 0)
        len = modbus_data(cmd, ack);
      else if (target >= 254)
        len = Config(cmd, ack);
      else {
        ans.passed =
            modbus_services.exter_tx && modbus_services.exter_tx(block.subspan(in, total), target, iface + 1, 1);
        return ans;
      }
    } else {
      len = modbus_data(cmd, ack);
    }
    if (len) {
      if (reply.size() - out < 6 + len) return ans;
      std::memcpy(&reply[out], &block[in], 4);
      BeSet16(&reply[out + 4], u16(len));
      std::memcpy(&reply[out + 6], ack.data(), len);
      out += 6 + len;
    }
    in += total;
  }
  ans.len = out;
  ans.used = in;
  return ans;
}

}  // namespace

std::size_t modbus_rtu_slave(std::span<const u8> frame, u8 station, u8 port, std::span<u8> reply,
                             tModbusRtuOutcome* outcome) {
  if (outcome) *outcome = kModbusRtuHandled;
  if (!RtuAccepted(frame, station)) return 0;
  tAck ack{};
  return WithCrc(ack, RtuAnswer(frame, u8(port + 2), 0, true, ack, outcome), reply);
}

tModbusNetAnswer modbus_udp_slave(std::span<const u8> dgram, u8 station, u8 iface, std::span<u8> reply) {
  tModbusNetAnswer ans;
  ans.used = dgram.size();
  if (!RtuAccepted(dgram, station)) return ans;
  tAck ack{};
  tModbusRtuOutcome outcome = kModbusRtuHandled;
  ans.len = WithCrc(ack, RtuAnswer(dgram, u8(iface + 1), 2, false, ack, &outcome), reply);
  ans.passed = outcome == kModbusRtuPassed;
  return ans;
}

std::size_t modbus_asc_slave(std::span<const u8> frame, u8 station, std::span<u8> reply) {
  const std::size_t num = frame.size();
  if (num <= 8 || frame[0] != ':' || frame[num - 2] != '\r' || frame[num - 1] != '\n') return 0;
  std::array<u8, 2 * 512 + 3> text;
  if (num > text.size()) return 0;
  std::memcpy(text.data(), frame.data(), num);
  const std::size_t n = modbus_asc_hex(text, num);
  const std::span<const u8> bytes(text.data(), n);
  if (bytes[0] != station || LRC(bytes) != 0) return 0;
  tAck ack{};
  const std::size_t len = modbus_data(bytes.first(n - 1), ack);
  if (!len || len >= ack.size()) return 0;
  ack[len] = LRC(ack.data(), len);
  return modbus_hex_asc(std::span(ack).first(len + 1), reply);
}

tModbusNetAnswer modbus_tcp_slave(std::span<const u8> block, u8 station, u8 iface, std::span<u8> reply) {
  tModbusNetAnswer ans;
  if (block.size() < 6) return ans;
  if (block[5] == 0xFF) {
    // A length whose low byte is 0xFF is refused at once with function 0x83, exception 3.
    if (block.size() < 7) return ans;
    ans.used = block.size();
    if (reply.size() < 9) return ans;
    std::memcpy(reply.data(), block.data(), 4);
    const u8 tail[] = {0x00, 0x03, block[6], 0x83, 0x03};
    std::memcpy(&reply[4], tail, sizeof tail);
    ans.len = 9;
    return ans;
  }
  const std::size_t first = 6u + BeGet16(&block[4]);
  if (block.size() < first) return ans;  // the first frame is not all here yet
  if (first >= 8 && block[7] == kModbusConfig) return ConfigBlock(block, iface, reply);
  if (first < 7 || block[6] != station) {
    ans.used = WholeFrames(block);  // not for this station: dropped unanswered
    return ans;
  }
  ans.len = make_modbus_ack(block, reply, &ans.used);
  return ans;
}
