#include "task/us_rx_task.h"
#include "task/us_rx_wait.h"

#include <errno.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/cfg_origin.h"
#include "common/crc16.h"
#include "common/modbus.h"
#include "common/module.h"
#include "common/sys_err.h"
#include "dnp3/sdnp_ring.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/sched/lzs_sched.h"
#include "task/us_online.h"
#include "task/us_reopen.h"
#include "task/us_rtx_buf.h"
#include "task/us_tx.h"

namespace {

int Drop(UsRxState& st) {
  st.num = 0;
  return kUsPassDropped;
}

int RtuRx(UsRxState& st, const u8* data, int n, const UsartConfig& cfg) {
  if (!us_rx_append(st, data, n)) return kUsPassDropped;
  const int len = modbus_rtu_slave_frame_len({st.buf, st.num}, cfg.station);
  if (len == 0) return kUsPassMore;
  if (len < 0) return Drop(st);
  rtu_slave_rx({st.buf, std::size_t(len)}, st.port, cfg);
  st.num = 0;  // bytes behind the frame go with it
  return kUsPassFrame;
}

int AsciiRx(UsRxState& st, const u8* data, int n, const UsartConfig& cfg) {
  if (!us_rx_append(st, data, n)) return kUsPassDropped;
  const u8* const end = st.buf + st.num;
  const u8* colon = std::find<const u8*>(st.buf, end, u8(':'));
  if (colon == end) return Drop(st);
  const u8* lf = std::find(colon, end, u8('\n'));
  if (lf == end) return kUsPassMore;
  u8 reply[2 * kModbusAckMax + 5];
  const std::size_t len = modbus_asc_slave({colon, std::size_t(lf - colon + 1)}, cfg.station, reply);
  if (len) us_write(st.port, reply, int(len));  // no delay and no handshake for ASCII replies
  st.num = 0;
  return len ? kUsPassFrame : kUsPassDropped;
}

int FreeRx(int port, const u8* data, int n) {
  us_rtx_store(port, data, u16(n));
  char name[24];
  std::snprintf(name, sizeof name, "US%d_RX", port - 1);
  LzsIpTriggerInterruptString(name);
  return kUsPassData;
}

int SlavePass(UsRxState& st, int fd, const UsartConfig& cfg, bool sending) {
  const u16 time_out = LeGet16(cfg.time_out);
  // A time-out of 0 sets no gap limit: a frame is then closed by its own length or end marks
  // only, and the pass waits in slices so that changed settings are still seen.
  const int ms = time_out ? time_out * 10 : kUsIdleWaitMs;
  const int ev = us_rx_wait(st.port, fd, ms, sending);
  if (!(ev & kUsReady)) {
    if (ev & kUsWoken) return kUsPassWoken;
    if (time_out) st.num = 0;
    return kUsPassTimeout;
  }
  const u8 protocol = us_rx_protocol(st.port, cfg.protocol);
  if (protocol != st.protocol) {
    st.protocol = protocol;
    st.num = 0;
  }
  u8 data[kUsRxMax];
  const ssize_t n = read(fd, data, sizeof data);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return kUsPassMore;  // taken by a flush meanwhile
  if (n <= 0) {
    // A line that hangs up or fails keeps reporting itself: wait before the next look.
    if (protocol == kUsProtoFree) us_rtx_store(st.port, data, 0);
    st.num = 0;
    us_rx_wait(st.port, -1, std::max(ms, kUsLineDownWaitMs));
    return kUsPassLineDown;
  }
  switch (protocol) {
    case kUsProtoFree:
      return FreeRx(st.port, data, int(n));
    case kUsProtoRtu:
      return RtuRx(st, data, int(n), cfg);
    case kUsProtoAscii:
      return AsciiRx(st, data, int(n), cfg);
    case kUsProtoDnp3:
      us_sdnp_rx(data, int(n));
      return kUsPassData;
    default:
      return kUsPassData;  // an idle port drops what arrives, so that it does not wake again for it
  }
}

// --- Master ---------------------------------------------------------------------------------

enum tReply { kReplyMore, kReplyAnswered, kReplyOther };

// The port's bit in the error word (port 4 has none: its failures are only counted).
u32 MasterBit(int port) { return port <= 3 ? kSysErrUs1 << (port - 1) : 0; }

// An RTU reply in the assembly buffer: more needed, answered (stored when it fits the job; one that
// does not fit is stored nowhere and still counts as answered), or a whole reply from another
// slave. A reply whose length is unknown (an exception reply too) or whose check fails is dropped
// and the wait goes on.
tReply RtuReply(UsRxState& st, const IOMConfig& job) {
  if (st.num < 5) return kReplyMore;
  const u16 len = us_rtu_master_rx_len({st.buf, st.num});
  if (len == 0 || (st.num >= len && CRC16(st.buf, len) != 0)) {
    st.num = 0;
    return kReplyMore;
  }
  if (st.num < len) return kReplyMore;
  st.num = 0;
  if (st.buf[0] != job.module_address) return kReplyOther;
  rtu_master_rx({st.buf, len}, job);
  return kReplyAnswered;
}

// An ASCII reply: a whole ':' ... CR LF frame of more than 8 characters from the job's slave with a
// good LRC; anything else is dropped and the wait goes on.
tReply AsciiReply(UsRxState& st, const IOMConfig& job) {
  const u8* const end = st.buf + st.num;
  const u8* colon = std::find<const u8*>(st.buf, end, u8(':'));
  const u8* lf = std::find(colon, end, u8('\n'));
  if (colon != end && lf == end) return kReplyMore;
  const int r = colon == end ? -1 : us_asc_master_rx({colon, std::size_t(lf - colon + 1)}, job);
  st.num = 0;
  return r < 0 ? kReplyMore : kReplyAnswered;
}

int MasterDone(UsRxState& st, const IOMConfig& job, bool answered) {
  st.num = 0;
  us_module_done(st.port, job, answered);
  if (answered) {
    sys_err_clear(MasterBit(st.port));
    return kUsPassJobDone;
  }
  sys_err_report(MasterBit(st.port));
  return kUsPassJobFailed;
}

// One exchange of a module job: the request, then the reply, each wait up to the time-out.
int MasterExchange(UsRxState& st, int fd, const UsartConfig& cfg, const IOMConfig& job) {
  const bool rtu = cfg.protocol == kUsProtoRtu;
  u8 req[2 * (7 + 255 + 1) + 3];  // the longest ASCII request
  const std::size_t len = rtu ? rtu_master_tx(req, job) : us_asc_master_tx(req, job);
  if (len == 0) return MasterDone(st, job, false);  // the job has no request form
  u8 stale[kUsRxMax];  // what an earlier slave sent too late belongs to no reply
  for (int i = 0; i < 8 && us_read(st.port, stale, sizeof stale) > 0; ++i) {
  }
  st.num = 0;
  us_tx(st.port, req, int(len));
  // A time-out of 0 waits one tick of 10 ms.
  const int ms = std::max<int>(LeGet16(cfg.time_out), 1) * 10;
  for (;;) {
    const int ev = us_rx_wait(st.port, fd, ms);
    if (!(ev & kUsReady)) {
      if (ev & kUsWoken) continue;
      return MasterDone(st, job, false);
    }
    u8 data[kUsRxMax];
    const ssize_t n = read(fd, data, sizeof data);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0 || !us_rx_append(st, data, int(n))) return MasterDone(st, job, false);
    switch (rtu ? RtuReply(st, job) : AsciiReply(st, job)) {
      case kReplyMore: continue;
      case kReplyAnswered: return MasterDone(st, job, true);
      case kReplyOther: return kUsPassJobOther;
    }
  }
}

// The port's master: takes the next job of its ring. Without one it looks again 1 ms later. A port
// in free mode or with another protocol drops the job (free mode also clears its error bit).
int MasterPass(UsRxState& st, int fd, const UsartConfig& cfg) {
  IOMConfig job;
  if (!recv_us_module(st.port, &job)) {
    st.num = 0;
    us_rx_wait(st.port, -1, kUsMasterPollMs);
    return kUsPassIdle;
  }
  if (cfg.protocol == kUsProtoRtu || cfg.protocol == kUsProtoAscii) return MasterExchange(st, fd, cfg, job);
  if (cfg.protocol == kUsProtoFree) sys_err_clear(MasterBit(st.port));
  us_rx_wait(st.port, -1, 10);
  return kUsPassJobDropped;
}

void Reopen(UsRxState& st) {
  st.num = 0;
  UsartConfig config{};
  us_close(st.port);
  if (us_get_config(st.port, &config)) us_open(st.port, &config);
}

}  // namespace

int us_rx_pass(UsRxState& st) {
  if (us_reopen_take(st.port)) Reopen(st);
  const bool sending = us_online_flush(st.port);  // the kernel's online replies on this port
  us_rtx_flush(st.port);                           // the IEC program's free-mode transmission
  const int fd = get_us_fd(st.port);
  if (fd < 0) {
    st.num = 0;
    us_rx_wait(st.port, -1, -1);
    return kUsPassNoPort;
  }
  UsartConfig cfg{};
  if (us_get_config(st.port, &cfg)) {
    if (cfg.state == 1) return MasterPass(st, fd, cfg);
    if (cfg.state == 0) {
      const int r = SlavePass(st, fd, cfg, sending);
      if (r == kUsPassFrame || r == kUsPassData) sys_err_clear(MasterBit(st.port));
      return r;
    }
  }
  us_rx_wait(st.port, -1, kUsIdleWaitMs);
  return kUsPassIdle;
}

void* us_rx_task(void* arg) {
  const int port = int(reinterpret_cast<std::intptr_t>(arg));
  if (port < 1 || port > kUsPorts) return nullptr;
  if (get_us_fd(port) < 0) syslog(LOG_USER | LOG_ERR, "Us_rx_task fd error.\r\n");
  UsRxState st;
  st.port = port;
  for (;;) us_rx_pass(st);
}

int rtu_slave_rx(std::span<const u8> frame, int id, const UsartConfig& config) {
  u8 reply[kModbusAckMax + 2];
  tModbusRtuOutcome outcome;
  cfg_origin_serial(id);
  const std::size_t len = modbus_rtu_slave(frame, config.station, u8(id), reply, &outcome);
  if (len) us_tx(id, reply, int(len));
  return outcome == kModbusRtuOnlineRefused ? 2 : outcome == kModbusRtuNotQueued ? 0 : 1;
}
