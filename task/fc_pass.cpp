#include "task/fc_pass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "common/module.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

// `fc_buf`: the pending request and the last answer, under `lock_l`.
struct Fc_Tx_Buf {
  FcPassRequest req;
  u8 state = 0;
  u8 salve_num = 0;
  u32 last_ticket = 0;      // the number of the newest request
  u32 answered_ticket = 0;  // the request whose answer us_net_tx_buf holds
  std::size_t answer_len = 0;
};

std::mutex lock_l;
std::condition_variable changed_l;
Fc_Tx_Buf fc_buf;
u8 us_net_tx_buf[kFcBufSize + 4];  // a reply rebuilt for a TCP requester is 4 bytes longer
thread_local u32 my_ticket_l = 0;
std::atomic<int> bus_wait_ms_l{0};

constexpr std::size_t kMbap = 6;
constexpr std::size_t kCfgHeader = 8;  // station, function, target, area, operation, offset, length

// The request bytes of a received frame: from TCP the configuration frame behind the MBAP header,
// 8 bytes for a clear or a read, else 8 plus its length byte, but never more than arrived (another
// function, which the earlier board's configuration port hands on by its target byte: the whole
// frame behind the header); from the other channels the frame without its check bytes. Empty when
// the frame is too short.
std::span<const u8> RequestOf(std::span<const u8> frame, u8 net_protocol) {
  if (net_protocol == kFcProtoTcp) {
    if (frame.size() < kMbap + 3) return {};
    if (frame[kMbap + 1] != 0x89) return frame.subspan(kMbap);
    if (frame.size() < kMbap + kCfgHeader) return {};
    const std::span<const u8> body = frame.subspan(kMbap);
    const std::size_t announced = body[4] <= 1 ? kCfgHeader : kCfgHeader + body[7];
    return body.first(std::min(announced, body.size()));
  }
  if (frame.size() < 3 + 2) return {};
  return frame.first(frame.size() - 2);
}

}  // namespace

void fc_pass_set_bus_wait(int ms) { bus_wait_ms_l.store(std::max(ms, 0)); }

int fc_pass_wait_ms(int wait_ms) {
  const int bus = bus_wait_ms_l.load();
  return bus ? std::max(wait_ms, bus + kFcPassWaitMargin) : wait_ms;
}

bool exter_tx(std::span<const u8> frame, u8 target, u8 src_port, u8 net_protocol) {
  const std::span<const u8> data = RequestOf(frame, net_protocol);
  if (data.empty() || data.size() + 2 > kFcBufSize) return false;  // room for its check bytes

  IOMConfig job{};
  u32 ticket;
  {
    std::unique_lock<std::mutex> lk(lock_l);
    if (!changed_l.wait_for(lk, std::chrono::milliseconds(fc_pass_wait_ms()), [] { return fc_buf.state == 0; })) {
      fc_buf.state = 0;  // the earlier one did not end in time: withdrawn, and this one not queued
      changed_l.notify_all();
      return false;
    }
    FcPassRequest& r = fc_buf.req;
    std::memcpy(r.data, data.data(), data.size());
    r.len = data.size();
    r.src_port = src_port;
    r.net_protocol = net_protocol;
    r.salve_id = target;
    if (net_protocol == kFcProtoTcp) std::memcpy(r.mbap, frame.data(), 4);
    ticket = r.ticket = ++fc_buf.last_ticket;
    fc_buf.state = 1;
    job.module_type = kModPass;
    job.module_address = target;
    job.signal_type = net_protocol == kFcProtoTcp ? data[3] : 0;
    LeSet16(job.d_address, data[0]);  // the requester's station or unit identifier
    LeSet16(job.reg_num, u16(data.size()));
  }
  my_ticket_l = ticket;
  if (send_fc_module(&job)) return true;
  std::lock_guard<std::mutex> lk(lock_l);  // no ring to carry it: the record is free again
  if (fc_buf.last_ticket == ticket && fc_buf.state == 1) fc_buf.state = 0;
  changed_l.notify_all();
  return false;
}

std::size_t fc_pass_wait(std::span<u8> out, int wait_ms) {
  const u32 ticket = my_ticket_l;
  std::unique_lock<std::mutex> lk(lock_l);
  changed_l.wait_for(lk, std::chrono::milliseconds(fc_pass_wait_ms(wait_ms)),
                     [ticket] { return fc_buf.last_ticket != ticket || fc_buf.state == 0; });
  if (fc_buf.answered_ticket == ticket && ticket != 0) {
    const std::size_t n = std::min(fc_buf.answer_len, out.size());
    if (n) std::memcpy(out.data(), us_net_tx_buf, n);
    return n;
  }
  if (fc_buf.last_ticket == ticket && fc_buf.state != 0) {
    fc_buf.state = 0;  // given up: a late answer finds the request gone
    changed_l.notify_all();
  }
  return 0;
}

bool fc_pass_take(FcPassRequest& req) {
  std::lock_guard<std::mutex> lk(lock_l);
  if (fc_buf.state != 1) return false;
  req = fc_buf.req;
  fc_buf.state = 2;
  return true;
}

bool fc_pass_finish(u32 ticket, std::span<const u8> reply) {
  std::lock_guard<std::mutex> lk(lock_l);
  if (fc_buf.last_ticket != ticket || fc_buf.state != 2) return false;
  fc_buf.answer_len = std::min(reply.size(), sizeof us_net_tx_buf);
  if (fc_buf.answer_len) std::memcpy(us_net_tx_buf, reply.data(), fc_buf.answer_len);
  fc_buf.answered_ticket = ticket;
  fc_buf.state = 0;
  changed_l.notify_all();
  return true;
}

u8 fc_pass_state() {
  std::lock_guard<std::mutex> lk(lock_l);
  return fc_buf.state;
}

void fc_pass_set_salve_num(u8 n) {
  std::lock_guard<std::mutex> lk(lock_l);
  fc_buf.salve_num = n;
}

u8 fc_pass_salve_num() {
  std::lock_guard<std::mutex> lk(lock_l);
  return fc_buf.salve_num;
}
