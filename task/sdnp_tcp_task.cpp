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

int SdnpTcpTask::SlotOf(int fd) const {
  for (int i = 0; fd >= 0 && i < kSdnpLinks; ++i)
    if (clients[i].fd == fd) return i;
  return -1;
}

int SdnpTcpTask::SilentLongest(int except, bool with_row) const {
  bool holds[kSdnpLinks] = {};
  for (int r = 0; r < kSdnpLinks; ++r) {
    const SdnpNetSen row = sdnp_link_row(iface, r);
    const int slot = row.lab == 1 ? SlotOf(row.sid) : -1;
    if (slot >= 0) holds[slot] = true;
  }
  int found = -1;
  for (int i = 0; i < kSdnpLinks; ++i) {
    if (i == except || clients[i].fd < 0 || (with_row && !holds[i])) continue;
    if (found < 0 || clients[i].heard < clients[found].heard) found = i;
  }
  return found;
}

void SdnpTcpTask::Take(int fd) {
  // Kept only while the DNP3 channel runs on this interface.
  if (net_dnp3_port() != iface + 1) {
    close(fd);
    return;
  }
  int slot = 0;
  while (slot < kSdnpLinks && clients[slot].fd >= 0) ++slot;
  if (slot == kSdnpLinks) {
    // Every connection is held: the one silent longest gives way.
    slot = SilentLongest(-1, false);
    Drop(slot);
  }
  if (!net_watch(epfd, fd, EPOLLIN, kTagClient | u64(slot))) {
    close(fd);
    return;
  }
  // A response goes out as several link frames, one send each: none may wait for the master's
  // delayed acknowledgement of the one before.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  SdnpClient& c = clients[slot];
  c.peer = getpeername(fd, reinterpret_cast<sockaddr*>(&from), &len) == 0 ? from.sin_addr.s_addr : 0;
  c.heard = std::chrono::steady_clock::now();
  c.fd = fd;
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
  c.heard = std::chrono::steady_clock::now();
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
      case SdnpFramer::kFrame:
        OnFrame(slot, c.in.data, int(step.n));
        break;
    }
    c.in.consume(step.n);
  }
}

void SdnpTcpTask::OnFrame(int slot, const u8* f, int len) {
  const SdnpClient& c = clients[slot];
  const u16 mst = LeGet16(f + 6), sla = LeGet16(f + 4);  // master = source, outstation = destination
  int row = sdnp_link_note(iface, mst, sla, c.fd);
  if (row == kSdnpLinkHeld) {
    // Another connection holds the pair. From the same host it is this master's earlier
    // connection, which it has left: it goes. A frame from another host is dropped, or the
    // outstation's answers would go to that host.
    int holder = -1;
    for (int r = 0; r < kSdnpLinks && holder < 0; ++r) {
      const SdnpNetSen s = sdnp_link_row(iface, r);
      if (s.lab == 1 && s.mst == mst && s.sla == sla) holder = SlotOf(s.sid);
    }
    if (holder < 0 || holder == slot || clients[holder].peer != c.peer) return;
    Drop(holder);
    row = sdnp_link_note(iface, mst, sla, c.fd);
  } else if (row < 0) {
    // Every link row is taken: the connection silent longest that holds one gives way.
    const int other = SilentLongest(slot, true);
    if (other >= 0) {
      Drop(other);
      row = sdnp_link_note(iface, mst, sla, c.fd);
    }
  }
  if (row != kSdnpLinkHeld) write_to_sdnp(f, len);
}

void SdnpTcpTask::Probe() {
  for (int i = 0; i < kSdnpLinks; ++i)
    if (clients[i].fd >= 0 && !net_probe(clients[i].fd)) Drop(i);
}

void* sdnp_tcp_task(void* arg) { return net_task_run<SdnpTcpTask>(arg); }
