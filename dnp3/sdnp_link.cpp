// The link table of the DNP3 TCP connections and the frames sent on them, with one output queue
// per connection for what its socket does not take at once.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dnp3/sdnp_ring.h"
#include "lzs/mem/lzs_byteorder.h"

SdnpNetSen sdnp_net_sen[kSdnpIfaces][kSdnpLinks];

namespace {

constexpr int kLinkHeader = 10;  // 0x05 0x64, length, control, destination, source, CRC

// Unsent bytes of one connection; free while `len` is 0. Under sdnp_lock.
struct OutQueue {
  int sid = 0;
  int len = 0;
  u8 buf[kSdnpOutMax];
};
OutQueue out_l[kSdnpIfaces][kSdnpLinks];

bool IfaceOk(int iface) { return iface >= 0 && iface < kSdnpIfaces; }

void Free(SdnpNetSen& row) { row = SdnpNetSen{0, 0, kSdnpNoMaster, 0, 0}; }

OutQueue* QueueOf(int iface, int sid) {
  for (OutQueue& q : out_l[iface])
    if (q.len && q.sid == sid) return &q;
  return nullptr;
}

// Bytes the socket takes now without waiting; -1 when the connection failed.
int SendNow(int sid, const u8* data, int len) {
  for (;;) {
    const ssize_t n = send(sid, data, std::size_t(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return int(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// Sends the head of the queue; false when the connection failed (the queue is then dropped).
bool Flush(OutQueue& q) {
  const int n = SendNow(q.sid, q.buf, q.len);
  if (n < 0) {
    q.len = 0;
    return false;
  }
  std::memmove(q.buf, q.buf + n, std::size_t(q.len - n));
  q.len -= n;
  return true;
}

int Send(int iface, int sid, const u8* frame, int len) {
  OutQueue* q = QueueOf(iface, sid);
  if (q && !Flush(*q)) return -1;
  int sent = 0;
  if (!q || q->len == 0) {
    sent = SendNow(sid, frame, len);
    if (sent < 0) return -1;
    if (sent == len) return len;
    if (!q)
      for (OutQueue& free : out_l[iface])
        if (free.len == 0) {
          q = &free;
          break;
        }
  }
  // The rest waits behind what is queued. A connection with no room for it ends here: the part
  // already sent can never be completed, so its master must see the connection close.
  if (!q || q->len + (len - sent) > kSdnpOutMax) {
    if (q) q->len = 0;
    shutdown(sid, SHUT_RDWR);
    return -1;
  }
  q->sid = sid;
  std::memcpy(q->buf + q->len, frame + sent, std::size_t(len - sent));
  q->len += len - sent;
  return len;
}

}  // namespace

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
  if (IfaceOk(iface)) {
    for (SdnpNetSen& row : sdnp_net_sen[iface])
      if (row.sid == sid) Free(row);
    if (OutQueue* q = QueueOf(iface, sid)) q->len = 0;
  }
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
  if (!IfaceOk(iface) || !frame || len < kLinkHeader || len > kSdnpOutMax) return -1;
  const u16 dst = LeGet16(frame + 4), src = LeGet16(frame + 6);
  std::lock_guard<std::mutex> lk(sdnp_lock);
  for (const SdnpNetSen& row : sdnp_net_sen[iface]) {
    if (row.lab != 1 || row.mst != dst || row.sla != src) continue;
    return row.sid > 0 ? Send(iface, row.sid, frame, len) : -1;
  }
  return -1;
}

void sdnp_link_flush() {
  std::lock_guard<std::mutex> lk(sdnp_lock);
  for (auto& queues : out_l)
    for (OutQueue& q : queues)
      if (q.len) Flush(q);
}

int sdnp_link_pending(pollfd* fds, int max) {
  std::lock_guard<std::mutex> lk(sdnp_lock);
  int n = 0;
  for (auto& queues : out_l)
    for (const OutQueue& q : queues)
      if (q.len && n < max) fds[n++] = pollfd{q.sid, POLLOUT, 0};
  return n;
}

void sdnp_reset() {
  std::lock_guard<std::mutex> lk(sdnp_lock);
  sdnp_rx_buf0.write_p.store(0);
  sdnp_rx_buf0.read_p.store(0);
  for (auto& rows : sdnp_net_sen)
    for (SdnpNetSen& row : rows) Free(row);
  for (auto& queues : out_l)
    for (OutQueue& q : queues) q.len = 0;
}
