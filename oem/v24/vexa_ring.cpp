#include "oem/v24/vexa_ring.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

u8 vexa_rx_buf[kVexaRxSize];
std::atomic<u16> vexa_write_p{0};
std::atomic<u16> vexa_read_p{0};
std::atomic<int> vexa_com_port{kVexaPortNone};
std::atomic<int> vexa_net_fd[2]{};

namespace {

constexpr u16 kMask = kVexaRxSize - 1;
static_assert((kVexaRxSize & kMask) == 0, "the ring size is a power of two");

// The session as the kernel thread sees it: start index of its bytes (bits 0-15), generation
// (bits 16-47, one more on every claim and release) and whether a link owns it (bit 48).
std::atomic<u64> session_l{0};
u64 Pack(u32 gen, u16 start, bool owned) { return u64(start) | (u64(gen) << 16) | (u64(owned) << 48); }
u32 GenOf(u64 s) { return u32(s >> 16); }
u16 StartOf(u64 s) { return u16(s & kMask); }
bool OwnedOf(u64 s) { return (s >> 48) & 1; }

// Producer side, under rxLock_l.
std::mutex rxLock_l;
std::condition_variable roomCv_l;  // the kernel took bytes, or the session ended
u32 gen_l = 0;
u32 current_l = 0;  // id of the current session, 0 when free

// The owner's link, under sendLock_l, which a send holds for its whole duration.
std::mutex sendLock_l;
u32 sendSession_l = 0;
tVexaSendFn send_l = nullptr;
void* link_l = nullptr;

// Kernel thread.
u32 rxGen_l = 0;      // generation adopted by vexa_sync
u32 rxSession_l = 0;  // session id adopted, 0 when the adopted state has no owner

u16 Unread(u16 w, u16 r) { return u16((w - r) & kMask); }

// Starts a new generation; the caller holds rxLock_l.
void NextGen(bool owned) {
  if (++gen_l == 0) ++gen_l;  // 0 never names a session
  session_l.store(Pack(gen_l, vexa_write_p.load(std::memory_order_relaxed), owned), std::memory_order_release);
}

}  // namespace

// A session released for idleness that the same link may take up again; under rxLock_l.
struct Idle {
  u32 session = 0;
  int port = kVexaPortNone;
  tVexaSendFn send = nullptr;
  void* link = nullptr;
};
static Idle idle_l;

u32 vexa_claim(int port, tVexaSendFn send, void* link) {
  if (port < kVexaPortNet0 || port > kVexaPortMax || !send) return 0;
  std::lock_guard<std::mutex> lk(rxLock_l);
  if (current_l) {
    if (vexa_com_port.load() != port) return 0;
    std::lock_guard<std::mutex> sg(sendLock_l);
    return link_l == link && send_l == send ? current_l : 0;
  }
  int none = kVexaPortNone;
  if (!vexa_com_port.compare_exchange_strong(none, port)) return 0;
  bool resume = idle_l.session && idle_l.port == port && idle_l.send == send && idle_l.link == link;
  if (resume) {
    current_l = idle_l.session;  // nothing was received meanwhile: the kernel sees no change
  } else {
    NextGen(true);
    current_l = gen_l;
  }
  idle_l = {};
  std::lock_guard<std::mutex> sg(sendLock_l);
  sendSession_l = current_l;
  send_l = send;
  link_l = link;
  return current_l;
}

static void ReleaseLocked(bool idle) {
  {
    std::lock_guard<std::mutex> sg(sendLock_l);  // waits for a send in progress
    idle_l = idle ? Idle{current_l, vexa_com_port.load(), send_l, link_l} : Idle{};
    sendSession_l = 0;
    send_l = nullptr;
    link_l = nullptr;
  }
  current_l = 0;
  vexa_com_port.store(kVexaPortNone);
  if (!idle) NextGen(false);
  roomCv_l.notify_all();
}

void vexa_release(u32 session) {
  std::lock_guard<std::mutex> lk(rxLock_l);
  if (!session) return;
  if (session == current_l) {
    ReleaseLocked(false);
  } else if (session == idle_l.session) {
    idle_l = {};  // its link is gone for good
    NextGen(false);
  }
}

void vexa_release_port(int port) {
  std::lock_guard<std::mutex> lk(rxLock_l);
  if (current_l && port != kVexaPortNone && vexa_com_port.load() == port) ReleaseLocked(true);
}

u32 vexa_session() {
  std::lock_guard<std::mutex> lk(rxLock_l);
  return current_l;
}

int write_to_vexa(u32 session, const void* buf, int len) {
  const u8* src = static_cast<const u8*>(buf);
  std::unique_lock<std::mutex> lk(rxLock_l);
  if (!session || session != current_l || !src || len <= 0) return 0;
  int stored = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kVexaWriteWaitMs);
  while (stored < len) {
    u16 w = vexa_write_p.load(std::memory_order_relaxed);
    u16 r = vexa_read_p.load(std::memory_order_acquire);
    u16 room = u16(kVexaRxSize - 1 - Unread(w, r));
    if (room == 0) {
      // Wait for the kernel to take bytes; the lock is free meanwhile, so the session may end.
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      roomCv_l.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(5)));
      if (session != current_l) break;
      continue;
    }
    u16 n = u16(std::min<int>(room, len - stored));
    u16 first = std::min<u16>(n, u16(kVexaRxSize - w));
    std::memcpy(vexa_rx_buf + w, src + stored, first);
    std::memcpy(vexa_rx_buf, src + stored + first, n - first);
    vexa_write_p.store(u16((w + n) & kMask), std::memory_order_release);
    stored += n;
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kVexaWriteWaitMs);
  }
  return stored;
}

bool vexa_sync() {
  u64 s = session_l.load(std::memory_order_acquire);
  if (GenOf(s) == rxGen_l) return false;
  rxGen_l = GenOf(s);
  rxSession_l = OwnedOf(s) ? rxGen_l : 0;
  vexa_read_p.store(StartOf(s), std::memory_order_release);
  roomCv_l.notify_all();
  return true;
}

// Unread bytes of the adopted session; -1 after a session change not yet adopted. The write index
// is read before the session, so bytes of a later session are never counted as this one's.
static int Available(u16& r) {
  u16 w = vexa_write_p.load(std::memory_order_acquire);
  if (GenOf(session_l.load(std::memory_order_acquire)) != rxGen_l) return -1;
  r = vexa_read_p.load(std::memory_order_relaxed);
  return Unread(w, r);
}

int vexa_read(void* buf, int len) {
  u16 r = 0;
  int avail = Available(r);
  if (avail <= 0 || !buf || len <= 0) return 0;
  u16 n = u16(std::min(avail, len));
  u16 first = std::min<u16>(n, u16(kVexaRxSize - r));
  u8* dst = static_cast<u8*>(buf);
  std::memcpy(dst, vexa_rx_buf + r, first);
  std::memcpy(dst + first, vexa_rx_buf, n - first);
  vexa_read_p.store(u16((r + n) & kMask), std::memory_order_release);
  roomCv_l.notify_all();
  return n;
}

int vexa_unread() {
  u16 r = 0;
  return std::max(Available(r), 0);
}

int vexa_send(const u8* buf, int len) {
  std::lock_guard<std::mutex> sg(sendLock_l);
  if (!rxSession_l || rxSession_l != sendSession_l || !send_l) return -1;
  return send_l(link_l, buf, len);
}

void vexa_reset() {
  std::lock_guard<std::mutex> lk(rxLock_l);
  std::lock_guard<std::mutex> sg(sendLock_l);
  sendSession_l = 0;
  send_l = nullptr;
  link_l = nullptr;
  idle_l = {};
  current_l = 0;
  gen_l = 0;
  rxGen_l = 0;
  rxSession_l = 0;
  vexa_com_port.store(kVexaPortNone);
  vexa_write_p.store(0);
  vexa_read_p.store(0);
  session_l.store(0);
  roomCv_l.notify_all();
}
