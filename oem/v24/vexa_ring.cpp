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

// The owner's link, changed under wakeLock_l and txLock_l together; a wake-up runs under
// wakeLock_l. Lock order: rxLock_l, wakeLock_l, txLock_l.
std::mutex wakeLock_l;
tVexaWakeFn wake_l = nullptr;
void* link_l = nullptr;

// The output queue of session txSession_l, under txLock_l: a ring of `txUsed_l` bytes from
// `txHead_l`.
std::mutex txLock_l;
u32 txSession_l = 0;
constexpr std::size_t kTxSize = std::size_t(kVexaTxBacklog) + kVexaTxFrameMax;
u8 txBuf_l[kTxSize];
std::size_t txHead_l = 0;
std::size_t txUsed_l = 0;

// The session whose login holds, as the kernel reported it.
std::atomic<u32> loginSession_l{0};

// Hands the output to `session`'s link (0: to none) with an empty queue; the caller holds
// rxLock_l. With `tell`, the link that had it learns from a wake-up that its session has ended.
void SetLink(u32 session, tVexaWakeFn wake, void* link, bool tell) {
  std::lock_guard<std::mutex> wg(wakeLock_l);
  const tVexaWakeFn oldWake = wake_l;
  void* const oldLink = link_l;
  {
    std::lock_guard<std::mutex> tg(txLock_l);
    wake_l = wake;
    link_l = link;
    txSession_l = session;
    txHead_l = txUsed_l = 0;
  }
  if (tell && oldWake) oldWake(oldLink);
}

enum class Put { kQueued, kNoSession, kStalled };

// Appends `len` (at most kVexaTxFrameMax) bytes to the queue of `session`.
Put Enqueue(u32 session, const u8* buf, std::size_t len) {
  std::lock_guard<std::mutex> tg(txLock_l);
  if (!session || session != txSession_l) return Put::kNoSession;
  if (txUsed_l > std::size_t(kVexaTxBacklog)) return Put::kStalled;
  const std::size_t tail = (txHead_l + txUsed_l) % kTxSize;
  const std::size_t first = std::min(len, kTxSize - tail);
  std::memcpy(txBuf_l + tail, buf, first);
  std::memcpy(txBuf_l, buf + first, len - first);
  txUsed_l += len;
  return Put::kQueued;
}

// Kernel thread.
u32 rxGen_l = 0;      // generation adopted by vexa_sync
u32 rxSession_l = 0;  // session id adopted, 0 when the adopted state has no owner

u16 Unread(u16 w, u16 r) { return u16((w - r) & kMask); }

// Where the latest generations began, by generation number: each begins where the one before
// ended. Written under rxLock_l, read by the kernel thread.
constexpr u32 kGenKept = 8;
std::atomic<u64> starts_l[kGenKept];

// Starts a new generation; the caller holds rxLock_l.
void NextGen(bool owned) {
  if (++gen_l == 0) ++gen_l;  // 0 never names a session
  const u64 s = Pack(gen_l, vexa_write_p.load(std::memory_order_relaxed), owned);
  starts_l[gen_l % kGenKept].store(s, std::memory_order_release);
  session_l.store(s, std::memory_order_release);
}

}  // namespace

// A session released for idleness that the same link may take up again; under rxLock_l.
struct Idle {
  u32 session = 0;
  int port = kVexaPortNone;
  tVexaWakeFn wake = nullptr;
  void* link = nullptr;
};
static Idle idle_l;

u32 vexa_claim(int port, tVexaWakeFn wake, void* link) {
  if (port < kVexaPortNet0 || port > kVexaPortMax || !wake) return 0;
  std::lock_guard<std::mutex> lk(rxLock_l);
  if (current_l) {
    if (vexa_com_port.load() != port) return 0;
    std::lock_guard<std::mutex> wg(wakeLock_l);
    return link_l == link && wake_l == wake ? current_l : 0;
  }
  int none = kVexaPortNone;
  if (!vexa_com_port.compare_exchange_strong(none, port)) return 0;
  bool resume = idle_l.session && idle_l.port == port && idle_l.wake == wake && idle_l.link == link;
  if (resume) {
    current_l = idle_l.session;  // nothing was received meanwhile: the kernel sees no change
  } else {
    NextGen(true);
    current_l = gen_l;
  }
  idle_l = {};
  SetLink(current_l, wake, link, false);
  return current_l;
}

static void ReleaseLocked(bool idle) {
  {
    std::lock_guard<std::mutex> wg(wakeLock_l);
    idle_l = idle ? Idle{current_l, vexa_com_port.load(), wake_l, link_l} : Idle{};
  }
  SetLink(0, nullptr, nullptr, true);  // waits for a wake-up in progress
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

int vexa_tx_take(u32 session, u8* buf, int len) {
  std::lock_guard<std::mutex> tg(txLock_l);
  if (!session || session != txSession_l) return -1;
  if (!buf || len <= 0) return 0;
  const std::size_t n = std::min(txUsed_l, std::size_t(len));
  const std::size_t first = std::min(n, kTxSize - txHead_l);
  std::memcpy(buf, txBuf_l + txHead_l, first);
  std::memcpy(buf + first, txBuf_l, n - first);
  txHead_l = (txHead_l + n) % kTxSize;
  txUsed_l -= n;
  return int(n);
}

bool vexa_logged_in(u32 session) { return session && loginSession_l.load() == session; }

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

bool vexa_sync(u8* tail, int max, int* tail_len) {
  u64 s = session_l.load(std::memory_order_acquire);
  if (GenOf(s) == rxGen_l) return false;
  if (tail_len) {
    // The adopted session's bytes end where the generation after it began. No producer writes
    // over them before the read index moves on below.
    *tail_len = 0;
    const u64 next = starts_l[(rxGen_l + 1) % kGenKept].load(std::memory_order_acquire);
    if (rxSession_l && GenOf(next) == rxGen_l + 1 && tail) {
      const u16 r = vexa_read_p.load(std::memory_order_relaxed);
      const u16 n = u16(std::min<int>(Unread(StartOf(next), r), std::max(max, 0)));
      const u16 first = std::min<u16>(n, u16(kVexaRxSize - r));
      std::memcpy(tail, vexa_rx_buf + r, first);
      std::memcpy(tail + first, vexa_rx_buf, n - first);
      *tail_len = n;
    }
  }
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
  if (!buf || len < 0 || len > kVexaTxFrameMax) return -1;
  const u32 session = rxSession_l;
  {
    std::lock_guard<std::mutex> wg(wakeLock_l);
    switch (Enqueue(session, buf, std::size_t(len))) {
      case Put::kQueued:
        wake_l(link_l);
        return len;
      case Put::kNoSession:
        return -1;
      case Put::kStalled:
        break;
    }
  }
  vexa_release(session);  // the peer does not read: its session is dropped
  return -1;
}

void vexa_set_logged_in(bool logged_in) { loginSession_l.store(logged_in ? rxSession_l : 0); }

void vexa_reset() {
  std::lock_guard<std::mutex> lk(rxLock_l);
  SetLink(0, nullptr, nullptr, false);
  loginSession_l.store(0);
  idle_l = {};
  current_l = 0;
  gen_l = 0;
  rxGen_l = 0;
  rxSession_l = 0;
  vexa_com_port.store(kVexaPortNone);
  vexa_write_p.store(0);
  vexa_read_p.store(0);
  session_l.store(0);
  for (auto& start : starts_l) start.store(0);
  roomCv_l.notify_all();
}
