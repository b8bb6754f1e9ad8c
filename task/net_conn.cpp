/*
 * Moves bytes through sockets without ever blocking, for callers driven by epoll. net_send tries
 * to send at once and parks what the socket does not take in the connection's NetTxBuf; net_flush
 * must empty that buffer before net_send is called again. net_recv appends to a NetRxBuf and
 * reports "nothing now" (-2) apart from a closed peer (0) and an error (-1).
 */
#include "task/net_conn.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

int net_recv(int fd, NetRxBuf& in) {
  // Tested first because a receive into zero bytes of room would return 0 and look like a closed
  // peer.
  if (in.full()) return -2;
  for (;;) {
    const ssize_t n = recv(fd, in.data + in.len, NetRxBuf::kSize - in.len, MSG_DONTWAIT);
    if (n > 0) {
      // Bytes still to be skipped are cut from the front: with skip 5 and 8 received, 3 are kept.
      // The result is still 8, so a fully skipped read is not taken for a close.
      const std::size_t drop = std::min(in.skip, std::size_t(n));
      std::memmove(in.data + in.len, in.data + in.len + drop, std::size_t(n) - drop);
      in.skip -= drop;
      in.len += std::size_t(n) - drop;
      return int(n);
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
  }
}

namespace {

// Sends as much of [p, p + n) as the socket takes now; -1 on error, else the bytes sent.
ssize_t SendNow(int fd, const u8* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = send(fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      done += std::size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return -1;
  }
  return ssize_t(done);
}

}  // namespace

NetSend net_send(int fd, NetTxBuf& out, std::span<const u8> bytes) {
  // Sending now would put these bytes ahead of the parked rest of the previous message.
  if (out.pending()) return NetSend::kFailed;
  const ssize_t sent = SendNow(fd, bytes.data(), bytes.size());
  if (sent < 0) return NetSend::kFailed;
  const std::size_t rest = bytes.size() - std::size_t(sent);
  if (rest == 0) return NetSend::kDone;
  if (rest > NetTxBuf::kSize) return NetSend::kFailed;
  std::memcpy(out.data, bytes.data() + sent, rest);
  out.off = 0;
  out.len = rest;
  return NetSend::kPending;
}

NetSend net_flush(int fd, NetTxBuf& out) {
  if (!out.pending()) return NetSend::kDone;
  const ssize_t sent = SendNow(fd, out.data + out.off, out.len - out.off);
  if (sent < 0) return NetSend::kFailed;
  out.off += std::size_t(sent);
  if (out.pending()) return NetSend::kPending;
  out.clear();
  return NetSend::kDone;
}

bool net_probe(int fd) {
  for (;;) {
    // On a stream socket an empty send carries no data but still reports a broken connection; a
    // full send buffer counts as alive.
    if (send(fd, "", 0, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return true;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool net_watch(int epfd, int fd, u32 events, u64 tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  return epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool net_rewatch(int epfd, int fd, u32 events, u64 tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  return epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void net_unwatch(int epfd, int fd) {
  if (epfd >= 0 && fd >= 0) epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
}

bool net_nonblock(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int net_listen(int epfd, int fd, int backlog, u64 tag) {
  // Edge triggering reports new connections once, so the accepting side must accept until none is
  // left, which needs the non-blocking mode. On failure the result is -1 and the caller's own copy
  // of the descriptor is stale.
  if (fd >= 0 && (listen(fd, backlog) != 0 || !net_nonblock(fd) || !net_watch(epfd, fd, EPOLLIN | EPOLLET, tag)))
    net_close(fd);
  return fd;
}

void net_close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
