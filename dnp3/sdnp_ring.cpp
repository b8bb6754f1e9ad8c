/*
 * Carries received bytes from several writers to one reader through a circular buffer, with an
 * eventfd to wake the reader. Writers take turns under the mutex; the reader takes no lock, so the
 * acquire and release accesses to the two positions alone order the copies between both sides.
 */
#include "dnp3/sdnp_ring.h"

#include <sys/eventfd.h>

#include <algorithm>
#include <cstring>

SdnpRxBuf sdnp_rx_buf0;
std::mutex sdnp_lock;

namespace {

constexpr u16 kMask = kSdnpRxSize - 1;
static_assert((kSdnpRxSize & kMask) == 0, "the ring size is a power of two");

// The mask undoes the wrap: in a 2048-byte ring, w = 5 and r = 2040 give 13.
u16 Unread(u16 w, u16 r) { return u16((w - r) & kMask); }

}  // namespace

int sdnp_rx_event_fd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

void sdnp_rx_event_clear() {
  // One read takes all signals raised so far; with none pending, the non-blocking descriptor
  // returns at once.
  eventfd_t n;
  eventfd_read(sdnp_rx_event_fd(), &n);
}

void sdnp_rx_event_raise() { eventfd_write(sdnp_rx_event_fd(), 1); }

int write_to_sdnp(const u8* buf, int len) {
  if (!buf || len <= 0) return 0;
  {
    std::lock_guard<std::mutex> lk(sdnp_lock);
    SdnpRxBuf& b = sdnp_rx_buf0;
    const u16 w = b.write_p.load(std::memory_order_relaxed);
    // Pairs with the reader's release store, so room is reused only after its bytes were copied
    // out.
    const u16 r = b.read_p.load(std::memory_order_acquire);
    if (len > kSdnpRxSize - 1 - Unread(w, r)) return 0;
    const u16 first = u16(std::min(len, kSdnpRxSize - w));
    std::memcpy(b.rx_buf + w, buf, first);
    std::memcpy(b.rx_buf, buf + first, len - first);
    b.write_p.store(u16((w + len) & kMask), std::memory_order_release);
  }
  sdnp_rx_event_raise();
  return len;
}

int sdnp_rx_read(u8* buf, int max) {
  if (!buf || max <= 0) return 0;
  SdnpRxBuf& b = sdnp_rx_buf0;
  const u16 w = b.write_p.load(std::memory_order_acquire);
  const u16 r = b.read_p.load(std::memory_order_relaxed);
  const int n = std::min<int>(Unread(w, r), max);
  // With 2048 bytes, r = 2040 and n = 20, 8 come from the end and 12 from the start.
  const int first = std::min(n, kSdnpRxSize - r);
  std::memcpy(buf, b.rx_buf + r, first);
  std::memcpy(buf + first, b.rx_buf, n - first);
  b.read_p.store(u16((r + n) & kMask), std::memory_order_release);
  return n;
}

int sdnp_rx_unread() {
  const SdnpRxBuf& b = sdnp_rx_buf0;
  return Unread(b.write_p.load(std::memory_order_acquire), b.read_p.load(std::memory_order_acquire));
}
