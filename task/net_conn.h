// Building blocks of the network channel tasks: a connection's receive buffer, in which frames
// are reassembled across reads, its pending output, and the epoll registration of a descriptor.
// Every socket is non-blocking; nothing here ever waits.
#pragma once
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>

#include "lzs/lzs_types.h"

// Bytes received on a connection and not yet used up by whole frames.
struct NetRxBuf {
  static constexpr std::size_t kSize = 1024;
  u8 data[kSize];
  std::size_t len = 0;
  std::size_t skip = 0;  // bytes of the stream still to come that are dropped as they arrive

  std::span<const u8> bytes() const { return {data, len}; }
  bool full() const { return len == kSize; }
  // Drops the first `n` bytes (frames dealt with); the rest moves to the front.
  void consume(std::size_t n) {
    if (n >= len) {
      len = 0;
      return;
    }
    std::memmove(data, data + n, len - n);
    len -= n;
  }
  void clear() { len = skip = 0; }
};

// Reads what the socket holds into the free room of `in`, dropping the bytes `in` is to skip.
// Returns the bytes read (> 0, skipped ones included), 0 at the end of the stream, -1 on a read
// error, -2 when nothing is there now (or `in` is full).
int net_recv(int fd, NetRxBuf& in);

// Bytes of a reply that the socket did not take at once.
struct NetTxBuf {
  static constexpr std::size_t kSize = 1024;
  u8 data[kSize];
  std::size_t off = 0, len = 0;
  bool pending() const { return off < len; }
  void clear() { off = len = 0; }
};

enum class NetSend { kDone, kPending, kFailed };
// Sends `bytes` without waiting and without SIGPIPE. What the socket does not take goes into
// `out` (kPending; the caller watches for room and calls net_flush). kFailed when the send
// failed, or when a reply is already pending or does not fit `out`.
NetSend net_send(int fd, NetTxBuf& out, std::span<const u8> bytes);
// Sends what `out` holds: kDone when all is gone, kPending when some is left, kFailed on error.
NetSend net_flush(int fd, NetTxBuf& out);
// The zero-length probe of an idle connection: false when the send reports an error.
bool net_probe(int fd);

// epoll registration of `fd` with `events`, carrying `tag`. False on failure.
bool net_watch(int epfd, int fd, u32 events, u64 tag);
bool net_rewatch(int epfd, int fd, u32 events, u64 tag);
void net_unwatch(int epfd, int fd);

// Accepts the connections waiting on `listener` (none when it is not open), at most `max` in one
// call, non-blocking and close-on-exec, and hands each to `take`, which keeps or closes it.
// Returns true when more may be waiting: the caller comes back for them on its next pass.
template <class Take>
bool net_accept_all(int listener, int max, Take take) {
  for (int k = 0; listener >= 0; ++k) {
    if (k == max) return true;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return false;  // nothing more now, or out of descriptors: the next pass tries again
    }
    take(fd);
  }
  return false;
}

// Makes a socket non-blocking. False on failure.
bool net_nonblock(int fd);
// Turns a bound TCP socket (or -1) into a non-blocking listener watched edge-triggered on `epfd`
// with `tag`. Returns it, or -1 (the socket closed) when a step fails.
int net_listen(int epfd, int fd, int backlog, u64 tag);
// Closes `fd` when it is valid and sets it to -1.
void net_close(int& fd);
