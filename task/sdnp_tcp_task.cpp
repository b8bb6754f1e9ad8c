#include "task/sdnp_tcp_task.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <syslog.h>
#include <unistd.h>

#include "drivers/net_driver.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/net_frame.h"

std::atomic<int> sdnp_tcp_link_fd[2][kSdnpLinks];

namespace {

constexpr u64 kTagClient = 2ull << 32;

}  // namespace

SdnpTcpTask::SdnpTcpTask(int n) : NetTask(n, 600, kSdnpLinks + 1) {
  for (auto& slot : sdnp_tcp_link_fd[iface]) slot.store(0);
}

SdnpTcpTask::~SdnpTcpTask() {
  net_close(listener);
  for (int i = 0; i < kSdnpLinks; ++i) Drop(i);
}

const char* SdnpTcpTask::EpollError() const { return "Sdnp_tcp_task: create net epoll err.\r\n"; }

bool SdnpTcpTask::OpenSockets(const tNetBind& b, bool first) {
  sockaddr_in a;
  const int fd = net_sockaddr(b, 5, &a) ? create_socket(&a) : -1;
  if (fd >= 0 && first)
    syslog(LOG_USER | LOG_ERR, "Open eth%d, port:%x, addr:%x, sdnp_tcp_task\n", iface, a.sin_port, a.sin_addr.s_addr);
  if (Listen(fd, kSdnpLinks)) return true;
  syslog(LOG_USER | LOG_ERR, "Create sdnp tcp socket err.\r\n");
  return false;
}

void SdnpTcpTask::CloseSockets() {
  for (int i = 0; i < kSdnpLinks; ++i) Drop(i);
  sdnp_link_release_all(iface);
}

void SdnpTcpTask::Drop(int slot) {
  SdnpClient& c = clients[slot];
  if (c.fd < 0) return;
  net_unwatch(epfd, c.fd);
  sdnp_link_close(iface, c.fd);  // frees its link rows and closes it
  c.fd = -1;
  c.in.clear();
  c.framer.reset();
  sdnp_tcp_link_fd[iface][slot].store(0);
}

void SdnpTcpTask::Take(int fd) {
  int slot = 0;
  while (slot < kSdnpLinks && clients[slot].fd >= 0) ++slot;
  // Kept only while the DNP3 channel runs on this interface and a slot is free.
  if (net_dnp3_port() != iface + 1 || slot == kSdnpLinks || !net_watch(epfd, fd, EPOLLIN, kTagClient | u64(slot))) {
    close(fd);
    return;
  }
  // A response goes out as several link frames, one send each: none may wait for the master's
  // delayed acknowledgement of the one before.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  clients[slot].fd = fd;
  sdnp_tcp_link_fd[iface][slot].store(fd);
}

void SdnpTcpTask::OnEvent(u64 tag, u32) {
  if ((tag & ~0xFFFFFFFFull) == kTagClient && clients[tag & 0xFF].fd >= 0) OnClient(int(tag & 0xFF));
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
    const SdnpFramer::Step step = c.framer.next(c.in.bytes());
    switch (step.cut) {
      case SdnpFramer::kMore:
        return;  // the rest comes with later reads
      case SdnpFramer::kClose:
        Drop(slot);  // the stream is not DNP3
        return;
      case SdnpFramer::kSkip:
        break;
      case SdnpFramer::kFrame: {
        const u8* f = c.in.data;
        // Master = source, outstation = destination. A frame for a pair that another connection
        // holds is dropped: the outstation's answer would go to that connection.
        if (sdnp_link_note(iface, LeGet16(f + 6), LeGet16(f + 4), c.fd) != kSdnpLinkHeld)
          write_to_sdnp(f, int(step.n));
        break;
      }
    }
    c.in.consume(step.n);
  }
}

void SdnpTcpTask::Probe() {
  for (int i = 0; i < kSdnpLinks; ++i)
    if (clients[i].fd >= 0 && !net_probe(clients[i].fd)) Drop(i);
}

void* sdnp_tcp_task(void* arg) { return net_task_run<SdnpTcpTask>(arg); }
