// Random bytes on a serial line through the frame assembly of a slave port, read by read as the
// receive task gathers them, in Modbus RTU and ASCII mode, and every frame it closes through the
// slave behind it (replies, and the online protocol's 0x88 frames into the kernel's receive
// ring). Nothing may crash, show undefined behaviour or hang, and, checked against the
// protocol's own definitions:
//   RTU    a closed frame lies within the bytes gathered, is for the station, has a good CRC and
//          the length its function gives (8 for functions 1-6, 9 + byte count for 15 and 16, all
//          bytes gathered for 0x88 and 0x89); a 0x88 frame's data, and nothing else, reaches the
//          kernel's receive ring; a reply is for the station and has a good CRC;
//   ASCII  a reply is ':', hexadecimal pairs and CR LF, for the station, with a good LRC.
// With byte 0 bit 1 set, a plain request after a quiet line then gets its answer.
//
// Input: byte 0 bit 0 selects ASCII (1) or RTU (0); byte 1 is the port's station; then reads
// {u8 n, n bytes}; a read of 0 bytes is a quiet line longer than the time-out, which empties the
// assembly buffer. The port is port 3; the register space is the target's own.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/modbus.h"
#include "common/regspace.h"
#include "fuzz/fuzz_modbus_kit.h"
#include "oem/v24/vexa_ring.h"
#include "task/us_online.h"
#include "task/us_rx_task.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u8 kPort = 3;

int Hex(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Bytes Rtu(Bytes f) {
  const u16 crc = Crc(f.data(), f.size());
  f.push_back(u8(crc));
  f.push_back(u8(crc >> 8));
  return f;
}

Bytes Ascii(Bytes f) {
  u8 lrc = 0;
  for (u8 b : f) lrc = u8(lrc + b);
  f.push_back(u8(-lrc));
  Bytes out{':'};
  for (u8 b : f) {
    out.push_back("0123456789ABCDEF"[b >> 4]);
    out.push_back("0123456789ABCDEF"[b & 15]);
  }
  out.push_back('\r');
  out.push_back('\n');
  return out;
}

void CheckRtuReply(const u8* r, size_t n, u8 station) {
  if (n == 0) return;
  Check(n >= 5 && r[0] == station && Crc(r, n) == 0);
}

void CheckAsciiReply(const u8* r, size_t n, u8 station) {
  if (n == 0) return;
  Check(n >= 11 && n % 2 == 1 && r[0] == ':' && r[n - 2] == '\r' && r[n - 1] == '\n');
  u8 sum = 0, first = 0;
  for (size_t i = 1; i + 2 < n; i += 2) {
    const int hi = Hex(r[i]), lo = Hex(r[i + 1]);
    Check(hi >= 0 && lo >= 0);
    if (i == 1) first = u8(hi << 4 | lo);
    sum = u8(sum + (hi << 4 | lo));
  }
  Check(first == station && sum == 0);
}

// The receive task's assembly buffer of one port and what a read does to it.
struct Port {
  bool ascii = false;
  u8 station = 0;
  u16 num = 0;
  u8 buf[kUsRxMax]{};
  Bytes replies;  // every reply, in order

  // Appends a read; a buffer that would overflow is emptied instead. True when a frame was handled.
  bool Read(const u8* data, size_t n) {
    if (num + n > kUsRxMax) {
      num = 0;
      return false;
    }
    std::memcpy(buf + num, data, n);
    num = u16(num + n);
    return ascii ? AsciiPass() : RtuPass();
  }

  bool RtuPass() {
    const int len = modbus_rtu_slave_frame_len({buf, num}, station);
    if (len == 0) return false;
    if (len < 0) {
      num = 0;
      return false;
    }
    const size_t n = size_t(len);
    Check(n <= num && buf[0] == station && Crc(buf, n) == 0);
    const u8 fn = buf[1];
    if (fn >= 1 && fn <= 6) Check(n == 8);
    else if (fn == 15 || fn == 16) Check(n == size_t(buf[6]) + 9);
    else Check((fn == kModbusOnline || fn == kModbusConfig) && n == num);

    u8 reply[kModbusAckMax + 2];
    tModbusRtuOutcome outcome;
    const size_t r = modbus_rtu_slave({buf, n}, station, kPort, reply, &outcome);
    CheckRtuReply(reply, r, station);
    replies.insert(replies.end(), reply, reply + r);
    // The port owns the session (nothing else claims it): the frame's data goes to the kernel.
    const Bytes ring = Ring();
    if (fn == kModbusOnline) Check(outcome == kModbusRtuHandled && r == 0 && ring == Bytes(buf + 2, buf + n - 2));
    else Check(ring.empty());
    num = 0;  // bytes behind the frame go with it
    return true;
  }

  bool AsciiPass() {
    const u8* const end = buf + num;
    const u8* colon = std::find<const u8*>(buf, end, u8(':'));
    if (colon == end) {
      num = 0;
      return false;
    }
    const u8* lf = std::find(colon, end, u8('\n'));
    if (lf == end) return false;
    u8 reply[2 * kModbusAckMax + 5];
    const size_t r = modbus_asc_slave({colon, size_t(lf - colon + 1)}, station, reply);
    CheckAsciiReply(reply, r, station);
    replies.insert(replies.end(), reply, reply + r);
    Check(Ring().empty());
    num = 0;
    return r != 0;
  }
};

// After a quiet line the port serves a plain request again: a read of holding register 1 is
// answered with its value.
void Recovers(Port& port) {
  port.num = 0;
  write_reg_n(40001, 0x1234);
  const Bytes req = {port.station, 0x03, 0x00, 0x00, 0x00, 0x01};
  const Bytes rep = {port.station, 0x03, 0x02, 0x12, 0x34};
  const Bytes frame = port.ascii ? Ascii(req) : Rtu(req);
  const Bytes want = port.ascii ? Ascii(rep) : Rtu(rep);
  port.replies.clear();
  Check(port.Read(frame.data(), frame.size()));
  Check(port.replies == want && port.num == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  FuzzSerialInput();
  Port port;
  port.ascii = (data[0] & 1) != 0;
  port.station = data[1];
  for (size_t at = 2; at < size;) {
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    const u8* bytes = data + at + 1;
    at += 1 + n;
    if (n == 0) {
      port.num = 0;  // a quiet line longer than the time-out
      continue;
    }
    port.Read(bytes, n);
    Check(port.num <= kUsRxMax);
  }
  if (data[0] & 2) Recovers(port);
  return 0;
}
