#include "legacy/task/fc_task_bus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/crc16.h"
#include "common/modbus.h"
#include "common/module.h"
#include "common/sys_err.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/sched/lzs_sched.h"
#include "task/timer_task.h"
#include "task/us_tx.h"

FcBus fc_bus;
u8 (*fc_rx_event)(const char* name) = LzsIpTriggerInterruptString;

namespace {

constexpr u32 kIdReqNext = 0x200, kIdAskReply = 0x400;
constexpr u8 kProtocolFree = 0, kProtocolModule = 1;
constexpr std::size_t kPassReplyMin = 10;  // a pass-through reply needs more than 9 bytes
constexpr int kRxStopCheckMs = 200;        // how often an idle receiver looks at `running`
constexpr u8 kSerialPorts = 3;             // pass-throughs from serial ports 1-3
constexpr u8 kModExtraJob = 0xB8;          // a job whose reply is stored by fc_extra_save

FcConfig Config() {
  FcConfig c{};
  fc_get_config(0, &c);
  return c;
}

int Send(FcBus& b, const FcFrame& f) {
  b.tx_frame = f;
  return fc_tx(b.fd, &f) == int(sizeof f) ? 0 : -1;
}

// Ends the exchange under way with `ok`: the outcome goes to the job's own table entry or back to
// the pass-through's requester. Under fc_mut.
void End(FcBus& b, bool ok) {
  if (b.is_pass) {
    u8 out[kFcBufSize + 4];
    std::size_t n = 0;
    const u8 src = b.pass.src_port;
    const bool serial = src >= kFcSrcUs1 && src < kFcSrcUs1 + kSerialPorts;
    if (ok && b.reply.len >= kPassReplyMin) {
      n = serial ? us_cfg_link(b.pass, {b.reply.buf, b.reply.len}, out)
                 : src == kFcSrcEth0 || src == kFcSrcEth1 ? net_cfg_link(b.pass, {b.reply.buf, b.reply.len}, out)
                                                          : 0;
    }
    // A serial requester gets its answer on its line; a network requester takes it from the record.
    const bool pending = fc_pass_finish(b.pass.ticket, serial ? std::span<const u8>{} : std::span<const u8>(out, n));
    if (pending && serial && n) us_tx(src - kFcSrcUs1 + 1, out, int(n));
  } else {
    fc_module_done(b.fc_module, ok);
  }
  if (ok) {
    sys_err_clear(kSysErrCan);
  } else {
    sys_err_report(kSysErrCan);
  }
  b.outcome = ok ? kFcPassAnswered : kFcPassFailed;
  b.tx_num = b.tx_counter = 0;
  b.tx_sign = false;
  b.fc_cond.notify_all();
}

// The reply is complete: checked and delivered. Under fc_mut.
void Complete(FcBus& b) {
  const FcReply& r = b.reply;
  if (r.len < 2 || CRC16(r.buf, r.len) != 0) {
    End(b, false);
    return;
  }
  if (!b.is_pass) {
    const std::span<const u8> data(r.buf, r.len - 2);
    if (b.fc_module.module_type == kModExtraJob) {
      fc_extra_save(b.fc_module, data);
    } else if (Config().state == 1) {
      fc_modbus_save(b.fc_module, data);
    }
  }
  End(b, true);
}

// Acts on one whole frame from the module (module protocol). Under fc_mut.
void TakeFrame(FcBus& b, const FcFrame& f) {
  if (!b.tx_sign) return;  // no exchange under way: nothing waits for it
  const u8 a = b.fc_module.module_address;
  bool ok = true;
  switch (fc_reply_frame(b.reply, fc_frame_id(f), {f.data, fc_frame_len(f)})) {
    case kFcRxDone:
      ++b.rx_count;
      Complete(b);
      return;
    case kFcRxAskReply:
      ok = fc_tx_remote_frame(b) == 0;
      break;
    case kFcRxAskRequest: {
      const int k = std::min(8, b.tx_num - b.tx_counter);
      ok = Send(b, fc_frame_make(kIdReqNext + a, false, {b.tx_buf + b.tx_counter, std::size_t(k)})) == 0;
      b.tx_counter = u16(b.tx_counter + k);
      if (k < 8) b.tx_num = b.tx_counter = 0;  // the request is all sent
      break;
    }
    case kFcRxBad:
      ok = false;
      break;
  }
  ++b.rx_count;
  if (!ok) {
    End(b, false);
    return;
  }
  sys_err_clear(kSysErrCan);
  b.fc_cond.notify_all();
}

// The extension bus device, or, after the message, a value below 1 when it is not open.
int BusFd() {
  const int fd = get_fc_fd();
  if (fd < 1) {
    std::printf("FC OPEN Error\n");
    std::fflush(stdout);
  }
  return fd;
}

}  // namespace

int fc_master_tx(FcBus& b) {
  std::size_t n = 0;
  if (b.is_pass) {
    if (b.pass.len + 2 <= sizeof b.tx_buf) {
      std::memcpy(b.tx_buf, b.pass.data, b.pass.len);
      n = b.pass.len;
    }
  } else {
    n = fc_modbus_command(b.fc_module, {b.tx_buf, sizeof b.tx_buf - 2});
  }
  b.tx_num = b.tx_counter = 0;
  if (!n) return -1;  // nothing to send
  n = crc16_append({b.tx_buf, sizeof b.tx_buf}, n);
  const std::size_t first = std::min<std::size_t>(n, 8);
  b.tx_num = u16(n);
  b.tx_counter = u16(first);
  return Send(b, fc_frame_make(b.fc_module.module_address, false, {b.tx_buf, first}));
}

int fc_tx_remote_frame(FcBus& b) {
  return Send(b, fc_frame_make(kIdAskReply + (fc_frame_id(b.tx_frame) & 0xFF), true, {}));
}

int fc_tx_pass(FcBus& b) {
  const FcConfig c = Config();
  if (c.state != 1 || c.protocol != kProtocolModule) {
    sleep_ms(10);  // the bus is not in use, or in free mode: no job is taken
    return kFcPassIdle;
  }
  IOMConfig job;
  // An empty ring is waited on: the task sleeps until a job is queued, and takes it at once.
  if (!recv_fc_module(&job) && !(wait_fc_module(kFcIdleWaitMs) && recv_fc_module(&job))) return kFcPassIdle;
  std::unique_lock<std::mutex> lk(b.fc_mut);
  b.is_pass = job.module_type == kModPass;
  if (b.is_pass) {
    if (!fc_pass_take(b.pass)) return kFcPassDropped;  // its requester gave up meanwhile
    job.module_address = b.pass.salve_id;
  }
  b.fc_module = job;
  b.reply.len = 0;
  b.tx_sign = true;
  if (fc_master_tx(b) != 0) {
    End(b, false);
    return b.outcome;
  }
  // Silence of time_out x 10 ms fails the exchange; every frame from the module restarts the wait.
  const auto silence = std::chrono::milliseconds(std::max(1, int(LeGet16(c.time_out))) * 10);
  while (b.tx_sign) {
    const u32 seen = b.rx_count;
    if (!b.fc_cond.wait_for(lk, silence, [&] { return !b.tx_sign || b.rx_count != seen; })) End(b, false);
  }
  return b.outcome;
}

void fc_rx_pass(FcBus& b, int fd) {
  FcFrame f{};
  const int n = fc_read(fd, &f);
  const FcConfig c = Config();
  if (c.protocol == kProtocolFree) {
    if (n > 0) fc_rx_event("FC_RX");
    return;
  }
  if (c.protocol != kProtocolModule || n != int(sizeof f)) return;  // only a whole frame counts
  std::lock_guard<std::mutex> lk(b.fc_mut);
  TakeFrame(b, f);
}

void* fc_tx_task(void*) {
  FcBus& b = fc_bus;
  const int fd = BusFd();
  if (fd < 1) return nullptr;
  {
    std::lock_guard<std::mutex> lk(b.fc_mut);
    b.fd = fd;
  }
  fc_pass_set_bus_wait(std::max(1, int(LeGet16(Config().time_out))) * 10);
  while (b.running.load()) fc_tx_pass(b);
  return nullptr;
}

void* fc_rx_task(void*) {
  FcBus& b = fc_bus;
  const int fd = BusFd();
  if (fd < 1) return nullptr;
  while (b.running.load()) {
    const int r = fc_wait_readable(fd, kRxStopCheckMs);
    if (r < 0) {
      sleep_ms(10);  // the device failed: try again, without spinning
      continue;
    }
    if (r == 0) continue;
    fc_rx_pass(b, fd);
  }
  return nullptr;
}
