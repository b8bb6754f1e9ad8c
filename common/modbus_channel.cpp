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

// A frame of at least station, function and CRC, with a good CRC, for `station` (-1: any).
bool RtuAccepted(std::span<const u8> frame, int station) {
  return frame.size() >= 4 && CRC16(frame) == 0 && (station < 0 || frame[0] == station);
}

std::size_t WithCrc(const tAck& ack, std::size_t len, std::span<u8> reply) {
  if (!len || reply.size() < len + 2) return 0;
  std::memcpy(reply.data(), ack.data(), len);
  return crc16_append(reply, len);
}

// How a block of TCP frames is answered.
struct tMbapRules {
  int station = -1;        // frames for another unit id are passed over unanswered; -1: any unit
  bool refuse_ff = false;  // a length whose low byte is 0xFF: exception 3, the announced body skipped
  bool config = false;     // the configuration service's block: 0x89 frames go by their target,
                           // and either every reply fits or none is made
  u8 iface = 0;
  bool by_target = false;  // in such a block every frame goes by its target byte, whatever its
                           // function (0 the slave handler)
};

// Answers the TCP frames (MBAP header, unit id, PDU) from the start of `block` by `rules`, each
// reply behind a header with the request's transaction and protocol id, until a frame is not all
// there or, outside a configuration block, a reply does not fit (that frame stays for later).
// A configuration frame for an extension module hands that frame on and ends the block.
tModbusNetAnswer MbapWalk(std::span<const u8> block, const tMbapRules& rules, std::span<u8> reply) {
  tModbusNetAnswer ans;
  tAck ack{};
  std::size_t in = 0, out = 0;
  while (block.size() - in >= 6) {
    const std::size_t have = block.size() - in;
    const u16 length = BeGet16(&block[in + 4]);
    const std::size_t total = 6u + length;
    std::size_t len = 0;
    if (rules.refuse_ff && (length & 0xFF) == 0xFF) {
      // Refused as soon as its unit id is there, whatever the unit: function 0x83, exception 3.
      if (have < 7) break;
      ack[0] = block[in + 6];
      ack[1] = 0x83;
      ack[2] = kModbusIllegalValue;
      len = 3;
    } else {
      if (have < total) break;  // not all of it received yet
      const std::span<const u8> cmd = block.subspan(in + 6, length);
      const bool config_fn = cmd.size() >= 2 && cmd[1] == kModbusConfig;
      if (rules.config && (config_fn || rules.by_target)) {
        // By its target: 0 the slave handler (exception 1), 1-253 that extension module (the
        // whole block is answered by the module later), 254 and 255 the configuration service.
        if (cmd.size() < 3) {
          len = config_fn ? Exception(cmd, kModbusIllegalValue, ack) : modbus_data(cmd, ack);
        } else if (cmd[2] == 0) {
          len = modbus_data(cmd, ack);
        } else if (cmd[2] >= 254) {
          len = Config(cmd, ack);
        } else {
          ans.passed = modbus_services.exter_tx &&
                       modbus_services.exter_tx(block.subspan(in, total), cmd[2], u8(rules.iface + 1), 1);
          ans.used = block.size();
          return ans;
        }
      } else if (rules.station < 0 || (!cmd.empty() && cmd[0] == rules.station)) {
        len = modbus_data(cmd, ack);
      }
    }
    if (len) {
      if (reply.size() - out < 6 + len) {
        if (!rules.config) break;
        return tModbusNetAnswer{0, false, block.size()};
      }
      std::memcpy(&reply[out], &block[in], 4);
      BeSet16(&reply[out + 4], u16(len));
      std::memcpy(&reply[out + 6], ack.data(), len);
      out += 6 + len;
    }
    if (total > have) {  // a refused frame whose body is still to come
      ans.skip = total - have;
      in = block.size();
      break;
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

tModbusNetAnswer modbus_udp_slave(std::span<const u8> dgram, int station, u8 iface, std::span<u8> reply) {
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

std::size_t make_modbus_ack(std::span<const u8> data_buf, std::span<u8> copy_buf, std::size_t* used) {
  const tModbusNetAnswer ans = MbapWalk(data_buf, tMbapRules{}, copy_buf);
  if (used) *used = ans.used;
  return ans.len;
}

tModbusNetAnswer modbus_tcp_slave(std::span<const u8> block, u8 station, u8 iface, std::span<u8> reply) {
  tMbapRules rules{station, true, false, iface};
  if (block.size() >= 8 && block[5] != 0xFF && block.size() >= 6u + BeGet16(&block[4]) && BeGet16(&block[4]) >= 2 &&
      block[7] == kModbusConfig) {
    // The first frame is the configuration service's: the block is answered as its block. One
    // longer than a receive buffer is not answered.
    rules.config = true;
    if (block.size() > 1024) return tModbusNetAnswer{0, false, block.size()};
  }
  return MbapWalk(block, rules, reply);
}

tModbusNetAnswer cfg_tcp_slave(std::span<const u8> block, u8 iface, std::span<u8> reply) {
  if (block.size() > 1024) return tModbusNetAnswer{0, false, block.size()};
  return MbapWalk(block, tMbapRules{-1, false, true, iface, true}, reply);
}
