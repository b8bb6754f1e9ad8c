// Random bytes on a serial line of the earlier board through the Modbus RTU frame assembly of its
// receive task, read by read: as a slave (frames of at least 7 bytes, the whole frame gathered
// before its station is looked at, then the lenient slave handler, the configuration service's
// absence and the online protocol behind it) or as the receiving half of a master (replies of at
// least 5 bytes for the exchange its transmit task opened). Nothing may crash, show undefined
// behaviour or hang, and, checked against the protocol's own definitions:
//   slave   a handled frame is for the station, at least 7 bytes long, and has a good CRC over the
//           length its function gives (8 for functions 1-6, 9 + byte count for 15 and 16, all bytes
//           gathered for 0x88 and 0x89); a 0x88 frame's data, and nothing else, reaches the
//           kernel's receive ring; the buffer is empty after every handled frame;
//   master  a reply is taken at most once per exchange, only from the job's slave and with a good
//           CRC over the length its function gives; a taken reply to the job's read stores its
//           words.
//
// Input: byte 0 bit 0 selects master (1) or slave (0); byte 1 is the slave's station or the job's
// slave address; then reads {u8 n, n bytes}; a read of 0 bytes is a quiet line of 30 ms, which
// empties the assembly buffer. The port is port 3 and not open, so replies go nowhere; the
// register space is the target's own.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/modbus.h"
#include "common/regspace.h"
#include "fuzz/fuzz_modbus_kit.h"
#include "legacy/task/us_rx_port.h"
#include "legacy/task/us_tx_task.h"
#include "oem/v24/vexa_ring.h"
#include "task/us_online.h"

namespace {

using Bytes = std::vector<u8>;
constexpr int kPort = 3;

// The slave's frame at the front of the gathered bytes `g`: its length by its function.
void CheckSlaveFrame(const Bytes& g, u8 station) {
  Check(g.size() >= 7 && g[0] == station);
  const u8 fn = g[1];
  size_t n = 0;
  if (fn >= 1 && fn <= 6) n = 8;
  else if (fn == 15 || fn == 16) n = size_t(g[6]) + 9;
  else {
    Check(fn == kModbusOnline || fn == kModbusConfig);
    n = g.size();
  }
  Check(n <= g.size() && Crc(g.data(), n) == 0);
  const Bytes ring = Ring();
  if (fn == kModbusOnline) Check(ring == Bytes(g.begin() + 2, g.begin() + long(n) - 2));
  else Check(ring.empty());
}

// A master reply at the front of `g` from the job's slave `address`: its length by its function
// (3 + byte count + 2 for functions 1-4, 8 for 5, 6, 15 and 16) with a good CRC. The job reads
// `words` holding registers: a reply of function 3 with that many words stores them.
void CheckReply(const Bytes& g, u8 address, u16 words) {
  Check(g.size() >= 5 && g[0] == address);
  const u8 fn = g[1];
  size_t n = 0;
  if (fn >= 1 && fn <= 4) n = size_t(g[2]) + 5;
  else {
    Check(fn == 5 || fn == 6 || fn == 15 || fn == 16);
    n = 8;
  }
  Check(n <= g.size() && Crc(g.data(), n) == 0);
  if (fn == 3 && g[2] == 2 * words)
    for (u16 i = 0; i < words; ++i) Check(read_reg_n(u16(40001 + i)) == u16(g[3 + 2 * i] << 8 | g[4 + 2 * i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  FuzzSerialInput();
  const bool master = (data[0] & 1) != 0;
  const u8 station = data[1];
  UsRxPort st;
  st.rx.port = kPort;
  st.rx.protocol = 1;
  st.protocol = 1;
  st.state = master ? 1 : 0;
  UsartConfig cfg{};
  cfg.station = station;
  cfg.protocol = 1;
  cfg.state = st.state;
  // The master's job: holding registers 40001 onwards of slave `station`, as many as byte 0 says.
  const u16 words = u16((data[0] >> 1) % 125 + 1);
  IOMConfig job{};
  job.module_type = 0xA2;
  job.module_address = station;
  job.signal_type = 3;
  job.reg_num[0] = u8(words);
  if (master) us_exchange_open(kPort, job);
  bool taken = false;
  for (size_t at = 2; at < size;) {
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    const u8* bytes = data + at + 1;
    at += 1 + n;
    if (n == 0) {
      st.rx.num = 0;  // a quiet line of 30 ms
      continue;
    }
    Bytes gathered(st.rx.buf, st.rx.buf + st.rx.num);
    gathered.insert(gathered.end(), bytes, bytes + n);
    const int r = us_rx_rtu(st, bytes, int(n), cfg);
    Check(st.rx.num <= kUsRxMax);
    if (gathered.size() > kUsRxMax) {
      Check(r == kUsPassDropped && st.rx.num == 0);
    } else if (r == kUsPassFrame) {
      Check(!master && st.rx.num == 0);
      CheckSlaveFrame(gathered, station);
    } else if (r == kUsPassJobDone) {
      Check(master && !taken && st.rx.num == 0);
      taken = true;
      CheckReply(gathered, station, words);
    } else {
      Check(Ring().empty());
    }
  }
  if (master) Check(us_exchange_wait(kPort, 0) == taken);
  return 0;
}
