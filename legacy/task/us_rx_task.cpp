#include "task/us_rx_task.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/cfg_origin.h"
#include "common/crc16.h"
#include "common/modbus.h"
#include "dnp3/sdnp_ring.h"
#include "drivers/us_driver.h"
#include "legacy/task/us_rx_port.h"
#include "legacy/task/us_send.h"
#include "legacy/task/us_tx_task.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/sched/lzs_sched.h"
#include "task/us_online.h"
#include "task/us_rx_wait.h"

namespace {

i64 NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return i64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int Drop(UsRxState& st) {
  st.num = 0;
  return kUsPassDropped;
}

int SlaveRtu(UsRxState& st, const UsartConfig& cfg) {
  if (st.num < kUsSlaveMinBytes) return kUsPassMore;
  // The whole frame first, whatever its station; then the station decides.
  const int len = modbus_rtu_slave_frame_len({st.buf, st.num}, st.buf[0]);
  if (len == 0) return kUsPassMore;
  if (len < 0 || st.buf[0] != cfg.station) return Drop(st);
  rtu_slave_rx({st.buf, std::size_t(len)}, st.port, cfg);
  st.num = 0;  // bytes behind the frame go with it
  return kUsPassFrame;
}

int MasterRtu(UsRxState& st) {
  if (st.num < kUsMasterMinBytes) return kUsPassMore;
  const u16 len = us_rtu_master_rx_len({st.buf, st.num});
  if (len == 0) return Drop(st);
  if (st.num < len) return kUsPassMore;
  const bool taken = CRC16(st.buf, len) == 0 && us_exchange_reply(st.port, {st.buf, len});
  st.num = 0;
  return taken ? kUsPassJobDone : kUsPassDropped;
}

int SlaveAscii(UsRxState& st, const UsartConfig& cfg) {
  if (st.num < kUsAsciiMinChars) return kUsPassMore;
  const u8* const end = st.buf + st.num;
  const u8* colon = std::find<const u8*>(st.buf, end, u8(':'));
  if (colon == end) return Drop(st);
  const u8* lf = std::find(colon, end, u8('\n'));
  if (lf == end) return kUsPassMore;
  u8 reply[2 * kModbusAckMax + 5];
  const std::size_t len = modbus_asc_slave({colon, std::size_t(lf - colon + 1)}, cfg.station, reply);
  if (len) us_send_switched(st.port, reply, int(len), cfg, 0, 2);  // no delay before ASCII replies
  st.num = 0;
  return len ? kUsPassFrame : kUsPassDropped;
}

int Free(int port) {
  char name[24];
  std::snprintf(name, sizeof name, "US%d_RX", port - 1);
  LzsIpTriggerInterruptString(name);
  return kUsPassData;
}

}  // namespace

bool us_rx_begin(UsRxPort& st, int port) {
  st = UsRxPort{};
  st.rx.port = port;
  UsartConfig cfg{};
  if (get_us_fd(port) < 0 || !us_get_config(port, &cfg)) {
    std::printf("US(%d) OPEN err\n", port);
    std::fflush(stdout);
    return false;
  }
  st.protocol = cfg.protocol;
  st.state = cfg.state;
  return true;
}

int us_rx_rtu(UsRxPort& st, const u8* data, int n, const UsartConfig& cfg) {
  if (!us_rx_append(st.rx, data, n)) return kUsPassDropped;
  std::printf("us_wp:%d \n\r", st.rx.num);
  std::fflush(stdout);
  return st.state ? MasterRtu(st.rx) : SlaveRtu(st.rx, cfg);
}

int us_rx_port_pass(UsRxPort& st) {
  UsRxState& rx = st.rx;
  const int port = rx.port;
  const bool sending = us_online_flush(port);  // the kernel's online replies on this port
  const int fd = get_us_fd(port);
  UsartConfig cfg{};
  if (fd < 0 || !us_get_config(port, &cfg)) {
    rx.num = 0;
    us_rx_wait(port, -1, kUsLineDownWaitMs);
    return kUsPassNoPort;
  }
  const i64 now = NowNs();
  const int ms = rx.num ? int(std::clamp<i64>((st.gap_end_ns - now + 999999) / 1000000, 0, kUsGapMs)) : kUsGapMs;
  const int ev = us_rx_wait(port, fd, ms, sending);
  if (!(ev & kUsReady)) {
    // Woken (online replies to send) or interrupted before the gap ended: the frame goes on.
    if (rx.num && NowNs() < st.gap_end_ns) return kUsPassWoken;
    rx.num = 0;
    return kUsPassTimeout;
  }
  st.gap_end_ns = NowNs() + i64(kUsGapMs) * 1000000;
  const u8 protocol = us_rx_protocol(port, st.protocol);
  if (protocol != rx.protocol) {
    rx.protocol = protocol;
    rx.num = 0;
  }
  u8 data[kUsRxMax];
  const ssize_t n = read(fd, data, sizeof data);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return kUsPassMore;
  if (n <= 0) {
    // A line that hangs up or fails keeps reporting itself: wait before the next look.
    rx.num = 0;
    us_rx_wait(port, -1, kUsLineDownWaitMs);
    return kUsPassLineDown;
  }
  switch (protocol) {
    case kUsProtoFree:
      return Free(port);
    case kUsProtoRtu:
      return us_rx_rtu(st, data, int(n), cfg);
    case kUsProtoAscii:
      if (st.state) return kUsPassData;  // a master does not take ASCII replies
      if (!us_rx_append(rx, data, int(n))) return kUsPassDropped;
      return SlaveAscii(rx, cfg);
    case kUsProtoDnp3:
      write_to_sdnp(data, int(n));
      return kUsPassData;
    default:
      return kUsPassData;  // an idle port drops what arrives, so that it does not wake again for it
  }
}

void* us_rx_task(void* arg) {
  const int port = int(reinterpret_cast<std::intptr_t>(arg));
  if (port < 1 || port > 3) return nullptr;
  UsRxPort st;
  if (!us_rx_begin(st, port)) return nullptr;
  for (;;) us_rx_port_pass(st);
}

int rtu_slave_rx(std::span<const u8> frame, int id, const UsartConfig& config) {
  u8 reply[kModbusAckMax + 2];
  tModbusRtuOutcome outcome;
  cfg_origin_serial(id);
  // A request the lenient handler does not serve gets no reply at all: nothing is put on the bus.
  const std::size_t len = modbus_rtu_slave(frame, config.station, u8(id), reply, &outcome);
  if (outcome == kModbusRtuNotQueued) {
    std::puts("fc timeout");
    std::fflush(stdout);
  }
  if (len) us_send_switched(id, reply, int(len), config, 0, 10);
  return outcome == kModbusRtuOnlineRefused ? 2 : outcome == kModbusRtuNotQueued ? 0 : 1;
}
