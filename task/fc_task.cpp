/*
 * Works the extension bus from one thread, one job at a time: can_tx_pass takes the job,
 * master_send_start builds the request and sends its first segment, and Collect answers the
 * module's frames until the reply is whole. The FcModel carries the send position (protocol_len,
 * real_tx_len) from the first segment to the later ones. A pass-through that was taken must be
 * finished on every path, so that its requester stops waiting.
 */
#include "task/fc_task.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/crc16.h"
#include "common/modbus.h"
#include "common/module.h"
#include "common/shared_bytes.h"
#include "common/sys_err.h"
#include "drivers/fc_can.h"
#include "init/param_map.h"
#include "init/trace.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/timer_task.h"
#include "task/us_tx.h"

pfcmodel_t can_fd = nullptr;

namespace {

constexpr u32 kIdReqNext = 0x200, kIdAskReply = 0x400;
constexpr u8 kFcProtocolSegmented = 1;
constexpr std::size_t kPassReplyMin = 10;  // a pass-through reply needs more than 9 bytes

constexpr int kCanRaw = 1;  // the raw protocol of the CAN socket family

// Waits for the module's frames until the reply is complete (true) or the exchange fails.
bool Collect(FcModel& m, u8 a, FcReply& reply) {
  reply.len = 0;
  m.rx_sign = 0;
  while (!m.rx_sign) {
    // The time limit starts anew with each frame: it bounds the silence between frames, not the
    // whole exchange.
    if (fc_wait_frame(m.sock_fd, m.wait_ms) <= 0) return false;
    u32 id = 0;
    u8 data[8];
    const int n = fc_read_frame(m.sock_fd, &id, data, 8);
    if (n < 0) return false;  // a read error or an error frame
    switch (fc_reply_frame(reply, id, {data, std::size_t(n)})) {
      case kFcRxDone:
        m.rx_sign = 1;
        break;
      case kFcRxAskReply:
        if (fc_write_frame(m.sock_fd, kIdAskReply + a, 1, nullptr, 0) < 0) return false;
        break;
      case kFcRxAskRequest: {
        // A 20-byte request goes as 8, 8 and 4 bytes. One of 16 bytes goes as 8, 8 and an empty
        // frame, because only a segment shorter than 8 ends the request.
        const int k = std::min(8, m.protocol_len - m.real_tx_len);
        if (fc_write_frame(m.sock_fd, kIdReqNext + a, 0, m.tx_buf.get() + m.real_tx_len, k) < 0) return false;
        m.real_tx_len = u16(m.real_tx_len + k);
        if (k < 8) m.protocol_len = m.real_tx_len = 0;  // the request is all sent
        break;
      }
      case kFcRxBad:
        return false;
    }
  }
  return true;
}

// Hands a pass-through's answer (empty: it failed) back to its requester.
void AnswerPass(const FcPassRequest& req, std::span<const u8> reply) {
  u8 out[kFcBufSize + 4];
  if (reply.empty()) {
    fc_pass_finish(req.ticket, {});
  } else if (req.src_port >= kFcSrcUs1 && req.src_port <= kFcSrcUs1 + 3) {
    const std::size_t n = us_cfg_link(req, reply, out);
    // The answer goes straight out on the line, so the record is finished empty, and nothing is
    // sent when the request was withdrawn meanwhile. Source 4 becomes port 2.
    if (fc_pass_finish(req.ticket, {}) && n) us_tx(req.src_port - kFcSrcUs1 + 1, out, int(n));
  } else if (req.src_port == kFcSrcEth0 || req.src_port == kFcSrcEth1) {
    fc_pass_finish(req.ticket, std::span<const u8>(out, net_cfg_link(req, reply, out)));
  } else {
    fc_pass_finish(req.ticket, {});
  }
}

}  // namespace

int master_send_start(FcModel& m, const IOMConfig& job, const FcPassRequest* pass) {
  u8* tx = m.tx_buf.get();
  std::size_t n = 0;
  if (pass) {
    if (pass->len < 2 || pass->len + 2 > m.size) return -1;
    std::memcpy(tx, pass->data, pass->len);
    // The requester's byte 0 is not sent: a frame starting 01 89 goes out as 89 89.
    tx[0] = tx[1];
    n = pass->len;
  } else {
    n = m.size >= 2 ? fc_modbus_command(job, {tx, std::size_t(m.size - 2)}) : 0;
  }
  n = n ? crc16_append({tx, m.size}, n) : 0;
  // Cleared before the return below, so a job without a request leaves no bytes of an earlier one
  // to be sent.
  m.protocol_len = m.real_tx_len = 0;
  if (!n) return -1;  // the job has no request on the bus
  m.protocol_len = u16(n);
  const int first = int(std::min<std::size_t>(n, 8));
  if (fc_write_frame(m.sock_fd, job.module_address, 0, tx, first) < 0) {
    std::printf("FC_CAN master frame send err\n%s\n", std::strerror(errno));
    std::fflush(stdout);
    m.protocol_len = 0;
    return -1;
  }
  m.real_tx_len = u16(first);
  return 0;
}

FcRxStep fc_reply_frame(FcReply& reply, u32 id, std::span<const u8> data) {
  const std::size_t n = std::min<std::size_t>(data.size(), 8);
  switch (id) {
    case kFcIdReplyFirst:
    case kFcIdReplyNext:
      if (id == kFcIdReplyFirst) reply.len = 0;
      // Stepping back to 504 leaves room for 8 more bytes in the 512-byte buffer. After 64 full
      // segments the length is 512; the 65th overwrites bytes 504 to 511.
      reply.len = std::min(reply.len, kFcRxGrow);
      if (n) std::memcpy(reply.buf + reply.len, data.data(), n);
      reply.len += n;
      return n < 8 ? kFcRxDone : kFcRxAskReply;
    case kFcIdAskNext:
      return kFcRxAskRequest;
    default:
      return kFcRxBad;
  }
}

int can_tx_pass(FcModel& m, FcReply& reply) {
  if (m.config.state != 1) {
    sleep_ms(10);  // the bus is not in use: nothing is ever taken
    return kFcPassIdle;
  }
  IOMConfig job;
  // An empty ring is waited on: the task sleeps until a job is queued, and takes it at once.
  int got = recv_fc_module(&job);
  if (!got && wait_fc_module(kFcIdleWaitMs)) got = recv_fc_module(&job);
  if (!got) return kFcPassIdle;
  trace("module:%x, %x, %x, %x, %x, err(%d)\n", job.module_type, job.module_address, job.signal_type,
        job.scan_time, LeGet16(job.d_address), got);
  const bool is_pass = job.module_type == kModPass;
  FcPassRequest req;
  if (is_pass) {
    if (!fc_pass_take(req)) return kFcPassDropped;  // its requester gave up meanwhile
    // The address comes from the request, not the job: if the request this job was queued for was
    // withdrawn and a newer one stored, the job takes the newer one, whose own job is then dropped
    // above.
    job.module_address = req.salve_id;
  }
  if (m.config.protocol != kFcProtocolSegmented) {
    if (is_pass) fc_pass_finish(req.ticket, {});
    return kFcPassDropped;
  }

  // The steps run in this order and stop at the first failure. The check covers the reply with its
  // own check bytes, so an intact reply gives 0; the minimum of 2 also keeps `len - 2` below from
  // wrapping.
  bool ok = master_send_start(m, job, is_pass ? &req : nullptr) == 0 && Collect(m, job.module_address, reply) &&
            reply.len >= 2 && CRC16(reply.buf, reply.len) == 0;
  if (ok && is_pass) {
    ok = reply.len >= kPassReplyMin;  // a shorter answer is no configuration frame
    if (ok) AnswerPass(req, {reply.buf, reply.len});
  } else if (ok) {
    fc_modbus_save(job, {reply.buf, reply.len - 2});
  }
  if (!ok) {
    if (is_pass) AnswerPass(req, {});
    m.protocol_len = m.real_tx_len = 0;
    if (!is_pass) fc_module_done(job, false);
    sys_err_report(kSysErrCan);
    return kFcPassFailed;
  }
  if (!is_pass) fc_module_done(job, true);
  sys_err_clear(kSysErrCan);
  return kFcPassAnswered;
}

void* can_tx_task(void* arg) {
  FcModel& m = *static_cast<FcModel*>(arg);
  std::unique_ptr<FcReply> reply(new (std::nothrow) FcReply);
  if (!reply) {
    std::fprintf(stderr, "FC_CAN: malloc rcv buffer space err\n");
    return nullptr;
  }
  fc_set_filters(m.sock_fd);
  m.rx_sign = 1;
  fc_get_config(m.sock_fd, &m.config);
  while (m.running.load()) can_tx_pass(m, *reply);
  return nullptr;
}

pfcmodel_t fc_task_open(int id, int txbuf_size) {
  std::unique_ptr<FcModel> m(new (std::nothrow) FcModel);
  u8* tx = txbuf_size > 0 ? new (std::nothrow) u8[std::size_t(txbuf_size)] : nullptr;
  if (!m || !tx) {
    delete[] tx;
    std::printf("FC_CAN:  calloc fcmodle mem err\n");
    std::fflush(stdout);
    return nullptr;
  }
  m->tx_buf.reset(tx);
  std::memset(tx, 0, std::size_t(txbuf_size));
  m->sock_fd = create_can_socket(id, PF_CAN, SOCK_RAW, kCanRaw);
  if (m->sock_fd < 0) {
    std::printf("create can socket err.\r\n");
    std::fflush(stdout);
    return nullptr;
  }
  // The size field has 16 bits, so of a larger buffer only the first 65535 bytes are used.
  m->size = u16(std::min(txbuf_size, 0xFFFF));
  m->id = u8(id);
  // Set before the thread exists; otherwise its loop could see false and end at once.
  m->running = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Without explicit scheduling the policy set below would be ignored and the creator's inherited.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
  const int rc = pthread_create(&m->thread, &attr, can_tx_task, m.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::printf("can not create can tx task:%s\n", std::strerror(rc));
    std::fflush(stdout);
    // The record and its buffer are freed on return, but the descriptor has no owner that closes
    // it.
    close(m->sock_fd);
    return nullptr;
  }
  m->flag = 1;
  return m.release();
}

void fc_task_close(pfcmodel_t m) {
  if (!m) return;
  m->running = false;
  // The join waits for the current pass to end, at most about 100 ms on an empty ring but longer
  // during an exchange. Closing or freeing earlier would pull the socket and record from under the
  // thread.
  pthread_join(m->thread, nullptr);
  close(m->sock_fd);
  delete m;
}

void fc_device_init() {
  char dev[8];
  FcConfig c{};
  fc_get_config(0, &c);
  if (make_can_dev(1, dev, sizeof dev)) fc_open(dev, &c);
}

void fc_device_release() {
  char dev[8];
  if (make_can_dev(1, dev, sizeof dev)) fc_close(dev);
}

// The two check bytes are dropped and a 6-byte header is put in front, hence n + 4: a 12-byte
// reply gives a length field of 10 and 16 bytes in all.
std::size_t fc_tcp_link(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out) {
  const std::size_t n = reply.size();
  if (n < kFcLinkMin || out.size() < n + 4) return 0;
  std::memcpy(out.data(), req.mbap, 4);
  BeSet16(&out[4], u16(n - 2));
  std::memcpy(&out[6], reply.data(), n - 2);
  out[6] = req.salve_id;
  return n + 4;
}

void fc_get_config(int fd, FcConfig* config) {
  if (fd < 0 || !config || !SYS_PARA_ADDR) return;
  SharedCopy(reinterpret_cast<u8*>(config), reinterpret_cast<const u8*>(&SYS_PARA_ADDR->fc), sizeof *config);
}

// A running bus task does not see the change, since it works on the copy it read at its start.
void fc_set_config(int fd, const FcConfig* config) {
  if (fd < 0 || !config || !SYS_PARA_ADDR) return;
  u8* dst = reinterpret_cast<u8*>(&SYS_PARA_ADDR->fc);
  const u8* src = reinterpret_cast<const u8*>(config);
  for (std::size_t i = 0; i < sizeof *config; ++i) SharedSet8(dst + i, src[i]);
}
