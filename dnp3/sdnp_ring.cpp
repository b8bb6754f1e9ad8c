#include "dnp3/sdnp_ring.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "lzs/mem/lzs_byteorder.h"

SdnpRxBuf sdnp_rx_buf0;
SdnpNetSen sdnp_net_sen[kSdnpIfaces][kSdnpLinks];
std::mutex sdnp_lock;

namespace {

constexpr u16 kMask = kSdnpRxSize - 1;
static_assert((kSdnpRxSize & kMask) == 0, "the ring size is a power of two");
constexpr int kLinkHeader = 10;  // 0x05 0x64, length, control, destination, source, CRC

u16 Unread(u16 w, u16 r) { return u16((w - r) & kMask); }

bool IfaceOk(int iface) { return iface >= 0 && iface < kSdnpIfaces; }

void Free(SdnpNetSen& row) { row = SdnpNetSen{0, 0, kSdnpNoMaster, 0, 0}; }

}  // namespace

int write_to_sdnp(const u8* buf, int len) {
  if (!buf || len <= 0) return 0;
  std::lock_guard<std::mutex> lk(sdnp_lock);
  SdnpRxBuf& b = sdnp_rx_buf0;
  const u16 w = b.write_p.load(std::memory_order_relaxed);
  const u16 r = b.read_p.load(std::memory_order_acquire);
  if (len > kSdnpRxSize - 1 - Unread(w, r)) return 0;
  const u16 first = u16(std::min(len, kSdnpRxSize - w));
  std::memcpy(b.rx_buf + w, buf, first);
  std::memcpy(b.rx_buf, buf + first, len - first);
  b.write_p.store(u16((w + len) & kMask), std::memory_order_release);
  return len;
}

int sdnp_rx_read(u8* buf, int max) {
  if (!buf || max <= 0) return 0;
  SdnpRxBuf& b = sdnp_rx_buf0;
  const u16 w = b.write_p.load(std::memory_order_acquire);
  const u16 r = b.read_p.load(std::memory_order_relaxed);
  const int n = std::min<int>(Unread(w, r), max);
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

int sdnp_link_note(int iface, u16 mst, u16 sla, int sid) {
  if (!IfaceOk(iface)) return -1;
  std::lock_guard<std::mutex> lk(sdnp_lock);
  int match = -1, free = -1;
  for (int i = 0; i < kSdnpLinks; ++i) {
    const SdnpNetSen& row = sdnp_net_sen[iface][i];
    if (row.lab == 1 && row.mst == mst && row.sla == sla) match = i;
    if (row.lab != 1) free = i;
  }
  if (match >= 0 && sdnp_net_sen[iface][match].sid != sid) return kSdnpLinkHeld;
  const int take = match >= 0 ? match : free;
  if (take >= 0) sdnp_net_sen[iface][take] = SdnpNetSen{1, 0, mst, sla, sid};
  return take;
}

void sdnp_link_close(int iface, int sid) {
  std::lock_guard<std::mutex> lk(sdnp_lock);
  if (IfaceOk(iface))
    for (SdnpNetSen& row : sdnp_net_sen[iface])
      if (row.sid == sid) Free(row);
  if (sid > 0) close(sid);
}

void sdnp_link_release_all(int iface) {
  std::lock_guard<std::mutex> lk(sdnp_lock);
  for (int i = 0; i < kSdnpIfaces; ++i)
    if (iface < 0 || iface == i)
      for (SdnpNetSen& row : sdnp_net_sen[i]) Free(row);
}

SdnpNetSen sdnp_link_row(int iface, int row) {
  std::lock_guard<std::mutex> lk(sdnp_lock);
  if (!IfaceOk(iface) || row < 0 || row >= kSdnpLinks) return SdnpNetSen{};
  return sdnp_net_sen[iface][row];
}

int sdnp_link_send(int iface, const u8* frame, int len) {
  if (!IfaceOk(iface) || !frame || len < kLinkHeader) return -1;
  const u16 dst = LeGet16(frame + 4), src = LeGet16(frame + 6);
  std::lock_guard<std::mutex> lk(sdnp_lock);
  for (const SdnpNetSen& row : sdnp_net_sen[iface]) {
    if (row.lab != 1 || row.mst != dst || row.sla != src) continue;
    if (row.sid <= 0) return -1;
    const ssize_t n = send(row.sid, frame, size_t(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n < 0 ? -1 : int(n);
  }
  return -1;
}

void sdnp_reset() {
  std::lock_guard<std::mutex> lk(sdnp_lock);
  sdnp_rx_buf0.write_p.store(0);
  sdnp_rx_buf0.read_p.store(0);
  for (auto& rows : sdnp_net_sen)
    for (SdnpNetSen& row : rows) Free(row);
}
