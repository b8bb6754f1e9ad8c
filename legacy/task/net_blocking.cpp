/*
 * Blocking socket helpers for servers that run on threads of their own. A UDP server's path is
 * net_udp_run, which opens the socket through net_open_on, stays in net_udp_serve until receiving
 * fails, then closes it. The waiting and sending helpers work on any descriptor and keep no state
 * between calls.
 */
#include "legacy/task/net_blocking.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "drivers/net_driver.h"
#include "task/net_conn.h"
#include "task/net_iface.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::size_t kUdpBlock = 1024;  // the largest datagram taken, and room for its reply
}  // namespace

bool net_wait_readable(int fd, int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Measured against a fixed deadline: a 1000 ms wait interrupted after 300 ms polls again for
    // about 700. With `ms` 0 it returns false without polling, even if input is waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, int(left));
    // Also true on hang-up or a socket error, which the caller's next read then reports.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool net_send_all(int fd, std::span<const u8> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process. A partial send, say 600 of 1000 bytes, leaves 400 for the next round.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(std::size_t(n));
  }
  return true;
}

int net_start_detached(void* (*body)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Without this the thread inherits its creator's scheduling and the policy and priority set
  // below are ignored.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
  sched_param sp{};
  pthread_attr_setschedparam(&attr, &sp);
  pthread_t t;
  const int rc = pthread_create(&t, &attr, body, arg);
  pthread_attr_destroy(&attr);
  return rc;
}

int net_task_iface(void* arg) {
  const auto n = reinterpret_cast<std::intptr_t>(arg);
  if (n == 0 || n == 1) return int(n);
  std::printf("NET(ID=%d) Task err\n", int(n));
  return -1;
}

int net_open_on(int n, u16 base, unsigned offset, bool udp, const char* what) {
  // The address start-up put in force (the block itself may be changing meanwhile).
  tNetBind b = net_bind(n);
  b.port = base;
  sockaddr_in addr{};
  if (!net_sockaddr(b, offset, &addr)) return -1;
  const int fd = udp ? create_udp_socket(&addr) : create_socket(&addr);
  if (fd >= 0)
    std::printf("Open eth%d, port:%x, addr:%x, %s\n", n, unsigned(ntohs(addr.sin_port)), unsigned(ntohl(addr.sin_addr.s_addr)),
                what);
  return fd;
}

void net_udp_serve(int fd, int iface, NetUdpAnswer answer, const std::atomic<bool>* stop) {
  std::array<u8, kUdpBlock> in{}, out{};
  for (;;) {
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = recvfrom(fd, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
      // A refusal concerns one peer, so the socket goes on serving the others.
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      return;
    }
    // Looked at only once recvfrom returns, so setting `stop` does not by itself wake a blocked
    // server.
    if (stop && stop->load()) return;
    const std::size_t len = answer(std::span<const u8>(in.data(), std::size_t(n)), iface, out);
    if (!len) continue;
    ssize_t s;
    do {
      s = sendto(fd, out.data(), len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fl);
    } while (s < 0 && errno == EINTR);
    if (s < 0) std::fputs("send data failed.\n", stderr);
  }
}

void net_udp_run(int n, u16 base, unsigned offset, const char* what, NetUdpAnswer answer) {
  int fd = net_open_on(n, base, offset, true, what);
  if (fd < 0) {
    std::fprintf(stderr, "Bind Error1:%s\n\a", std::strerror(errno));
    return;
  }
  net_udp_serve(fd, n, answer, nullptr);
  net_close(fd);
}
