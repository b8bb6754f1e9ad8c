#include "task/sdnp_tcp_task.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>


#include "drivers/net_driver.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/net_frame.h"

std::atomic<int> sdnp_tcp_link_fd[2][kSdnpLinks];

namespace {

constexpr u64 kTagListener = 1ull << 32;
constexpr u64 kTagClient = 2ull << 32;
constexpr int kDrainMax = 16;

}  // namespace

SdnpTcpTask::SdnpTcpTask(int n) : iface(n) {}

SdnpTcpTask::~SdnpTcpTask() {
  for (int i = 0; i < kSdnpLinks; ++i) Drop(i);
  net_close(listener);
  net_close(epfd);
}

bool SdnpTcpTask::OpenListener(const tNetBind& b, bool first) {
  sockaddr_in a;
  listener = net_sockaddr(b, 5, &a) ? create_socket(&a) : -1;
  if (listener >= 0 && first)
    syslog(LOG_USER | LOG_ERR, "Open eth%d, port:%x, addr:%x, sdnp_tcp_task\n", iface, a.sin_port, a.sin_addr.s_addr);
  listener = net_listen(epfd, listener, kSdnpLinks, kTagListener);
  if (listener < 0) syslog(LOG_USER | LOG_ERR, "Create sdnp tcp socket err.\r\n");
  return listener >= 0;
}

bool SdnpTcpTask::Open() {
  for (auto& slot : sdnp_tcp_link_fd[iface]) slot.store(0);
  epfd = epoll_create1(EPOLL_CLOEXEC);
  if (epfd < 0) {
    syslog(LOG_USER | LOG_ERR, "Sdnp_tcp_task: create net epoll err.\r\n");
    return false;
  }
  bound = net_bind(iface);
  checked = std::chrono::steady_clock::now();
  OpenListener(bound, true);  // without a listener the thread waits for changed settings
  return true;
}

void SdnpTcpTask::Drop(int slot) {
  SdnpClient& c = clients[slot];
  if (c.fd < 0) return;
  net_unwatch(epfd, c.fd);
  sdnp_link_close(iface, c.fd);  // frees its link rows and closes it
  c.fd = -1;
  c.in.clear();
  sdnp_tcp_link_fd[iface][slot].store(0);
}

void SdnpTcpTask::AcceptAll() {
  accept_more = net_accept_all(listener, kDrainMax, [this](int fd) {
    int slot = 0;
    while (slot < kSdnpLinks && clients[slot].fd >= 0) ++slot;
    // Kept only while the DNP3 channel runs on this interface and a slot is free.
    if (net_dnp3_port() != iface + 1 || slot == kSdnpLinks || !net_watch(epfd, fd, EPOLLIN, kTagClient | u64(slot))) {
      close(fd);
      return;
    }
    clients[slot].fd = fd;
    sdnp_tcp_link_fd[iface][slot].store(fd);
  });
}

void SdnpTcpTask::OnClient(int slot) {
  SdnpClient& c = clients[slot];
  const int n = net_recv(c.fd, c.in);
  if (n == 0) {
    Drop(slot);
    return;
  }
  if (n < 0) return;  // nothing now, or a read error: the end of the stream follows
  for (;;) {
    const int len = sdnp_frame_len(c.in.bytes());
    if (len < 0) {
      Drop(slot);  // not a DNP3 link frame: the stream is not DNP3
      return;
    }
    if (len == 0 || std::size_t(len) > c.in.len) return;  // the rest comes with later reads
    const u8* f = c.in.data;
    // Master = source, outstation = destination. A frame for a pair that another connection
    // holds is dropped: the outstation's answer would go to that connection.
    if (sdnp_link_note(iface, LeGet16(f + 6), LeGet16(f + 4), c.fd) != kSdnpLinkHeld) write_to_sdnp(f, len);
    c.in.consume(std::size_t(len));
  }
}

void SdnpTcpTask::CheckSettings() {
  checked = std::chrono::steady_clock::now();
  const tNetBind now = net_bind(iface);
  if (now == bound && !broken) return;
  // The listener goes first: a dropped master that reconnects at once must not reach the old port.
  if (listener >= 0) net_unwatch(epfd, listener);
  net_close(listener);
  for (int i = 0; i < kSdnpLinks; ++i) Drop(i);
  sdnp_link_release_all(iface);
  broken = !OpenListener(now, false);
  bound = now;
}

void SdnpTcpTask::Pass() {
  const bool behind = accept_more;
  if (accept_more) AcceptAll();
  epoll_event ev[kSdnpLinks + 1];
  const int n = epoll_wait(epfd, ev, kSdnpLinks + 1, behind ? 0 : wait_ms);
  for (int i = 0; i < n; ++i) {
    const u64 tag = ev[i].data.u64;
    if (tag == kTagListener)
      AcceptAll();
    else if ((tag & ~0xFFFFFFFFull) == kTagClient && clients[tag & 0xFF].fd >= 0)
      OnClient(int(tag & 0xFF));
  }
  if (n == 0 && !behind) {
    AcceptAll();
    if (++timeouts % probe_every == 0)
      for (int i = 0; i < kSdnpLinks; ++i)
        if (clients[i].fd >= 0 && !net_probe(clients[i].fd)) Drop(i);
  }
  if (n == 0 || std::chrono::steady_clock::now() - checked >= std::chrono::seconds(1)) CheckSettings();
}

void* sdnp_tcp_task(void* arg) { return net_task_run<SdnpTcpTask>(arg); }
