#include "task/net_rx_task.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "common/cfg_origin.h"
#include "common/modbus.h"
#include "drivers/net_driver.h"
#include "task/fc_pass.h"

std::atomic<int> modbus_tcp_link_fd[2][kModbusTcpClients];

namespace {

constexpr u64 kTagUdp = 2ull << 32;
constexpr u64 kTagClient = 3ull << 32;
constexpr int kUdpMax = 64;  // datagrams taken per event before the others' turn
constexpr std::size_t kDgramMax = 1024;

}  // namespace

NetRxTask::NetRxTask(int n) : NetTask(n, 1000, 10) {
  needs_sockets = true;
  probe_in_a_row = true;
  for (auto& slot : modbus_tcp_link_fd[iface]) slot.store(0);
}

NetRxTask::~NetRxTask() {
  net_close(listener);
  CloseSockets();
}

const char* NetRxTask::EpollError() const { return "Net_rx_task: create net epoll err.\r\n"; }

bool NetRxTask::OpenSockets(const tNetBind& b, bool first) {
  sockaddr_in a;
  const int tcp = net_sockaddr(b, 2, &a) ? create_socket(&a) : -1;
  if (tcp < 0) {
    if (first)
      syslog(LOG_USER | LOG_ERR, "Create mosbus tcp socket err.\r\n");
    else
      std::fprintf(stderr, "Create mosbus tcp socket err.\r\n");
    return false;
  }
  if (first) {
    std::printf("Open eth%d, port:%x, addr:%x, net_tx_task\n", iface, a.sin_port, a.sin_addr.s_addr);
    std::fflush(stdout);
  }
  if (!Listen(tcp, kModbusTcpClients)) return false;
  udp = net_sockaddr(b, 0, &a) ? create_udp_socket(&a) : -1;
  if (udp >= 0 && (!net_nonblock(udp) || !net_watch(epfd, udp, EPOLLIN | EPOLLET, kTagUdp))) net_close(udp);
  if (udp < 0) {
    if (first) {
      syslog(LOG_USER | LOG_ERR, "Create mosbus udp socket err.\r\n");
      return true;  // Modbus TCP runs without UDP
    }
    std::fprintf(stderr, "Create mosbus udp socket err.\r\n");
    net_close(listener);
    return false;
  }
  return true;
}

void NetRxTask::CloseSockets() {
  net_close(udp);
  for (int i = 0; i < kModbusTcpClients; ++i) Drop(i);
}

void NetRxTask::Drop(int slot) {
  MbClient& c = clients[slot];
  if (c.fd < 0) return;
  net_unwatch(epfd, c.fd);
  net_close(c.fd);
  c.in.clear();
  c.out.clear();
  modbus_tcp_link_fd[iface][slot].store(0);
}

void NetRxTask::Take(int fd) {
  int slot = 0;
  while (slot < kModbusTcpClients && clients[slot].fd >= 0) ++slot;
  if (slot == kModbusTcpClients) {
    // All slots held: the client silent longest gives its slot up.
    slot = 0;
    for (int i = 1; i < kModbusTcpClients; ++i)
      if (clients[i].heard < clients[slot].heard) slot = i;
    Drop(slot);
  }
  if (!net_watch(epfd, fd, EPOLLIN, kTagClient | u64(slot))) {
    close(fd);
    return;
  }
  clients[slot].fd = fd;
  clients[slot].heard = ++arrivals;
  modbus_tcp_link_fd[iface][slot].store(fd);
}

void NetRxTask::Drain() {
  // Datagrams are taken up to kUdpBatch at a time: a batch that comes back short has emptied the
  // queue, and a datagram that arrives later raises the next event, so a lone master costs one
  // wait, one receive and one send per request.
  constexpr unsigned kUdpBatch = 8;
  u8 dgram[kUdpBatch][kDgramMax];
  sockaddr_in from[kUdpBatch];
  iovec iov[kUdpBatch];
  mmsghdr msg[kUdpBatch];
  u8 reply[kFcBufSize + 4];  // a slave's reply, or an extension module's answer
  static_assert(sizeof reply >= kModbusAckMax + 2);
  udp_more = false;
  for (int k = 0; udp >= 0;) {
    if (k >= kUdpMax) {
      udp_more = true;
      return;
    }
    for (unsigned i = 0; i < kUdpBatch; ++i) {
      iov[i] = {dgram[i], sizeof dgram[i]};
      msg[i] = {};
      msg[i].msg_hdr.msg_name = &from[i];
      msg[i].msg_hdr.msg_namelen = sizeof from[i];
      msg[i].msg_hdr.msg_iov = &iov[i];
      msg[i].msg_hdr.msg_iovlen = 1;
    }
    const int got = recvmmsg(udp, msg, kUdpBatch, MSG_DONTWAIT, nullptr);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < got; ++i, ++k) {
      const std::size_t n = msg[i].msg_len;
      if (n == 0 || (msg[i].msg_hdr.msg_flags & MSG_TRUNC)) continue;  // empty, or cut to the buffer: dropped
      cfg_origin_udp(iface, from[i]);
      tModbusNetAnswer ans = modbus_udp_slave({dgram[i], n}, net_station(iface), u8(iface), reply);
      if (ans.passed) ans.len = fc_pass_wait(reply);  // the extension module's answer, if it came
      if (!ans.len) continue;
      if (sendto(udp, reply, ans.len, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from[i]),
                 msg[i].msg_hdr.msg_namelen) < 0) {
        // One sender that cannot be reached does not stop the others being served.
        std::fprintf(stderr, "Mosbus udp send data failed.\r\n");
      }
    }
    if (got < int(kUdpBatch)) return;
  }
}

void NetRxTask::Serve(int slot) {
  MbClient& c = clients[slot];
  u8 reply[1024];
  while (c.fd >= 0 && !c.out.pending() && c.in.len) {
    cfg_origin_tcp(iface, c.fd);
    tModbusNetAnswer ans = modbus_tcp_slave(c.in.bytes(), net_station(iface), u8(iface), reply);
    if (ans.passed) ans.len = fc_pass_wait(reply);
    if (ans.len) {
      const NetSend r = net_send(c.fd, c.out, {reply, ans.len});
      if (r == NetSend::kFailed) {
        std::fprintf(stderr, "Mosbus tcp send data failed.\r\n");
        Drop(slot);
        return;
      }
      if (r == NetSend::kPending) net_rewatch(epfd, c.fd, EPOLLOUT, kTagClient | u64(slot));
    }
    if (!ans.used) {
      // The first frame is not complete; when it cannot ever fit the buffer, the stream is broken.
      if (c.in.full()) Drop(slot);
      return;
    }
    c.in.consume(ans.used);
    c.in.skip = ans.skip;  // the rest of a refused frame's body, dropped as it comes
  }
}

void NetRxTask::OnClient(int slot, u32 events) {
  MbClient& c = clients[slot];
  if (c.fd < 0) return;
  if (c.out.pending()) {
    if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return;
    const NetSend r = net_flush(c.fd, c.out);
    if (r == NetSend::kFailed) {
      std::fprintf(stderr, "Mosbus tcp send data failed.\r\n");
      Drop(slot);
      return;
    }
    if (r == NetSend::kPending) return;
    net_rewatch(epfd, c.fd, EPOLLIN, kTagClient | u64(slot));
    Serve(slot);  // frames that waited behind the reply
    return;
  }
  const int n = net_recv(c.fd, c.in);
  if (n == 0 || n == -1) {
    Drop(slot);
    return;
  }
  if (n > 0) {
    c.heard = ++arrivals;
    Serve(slot);
  }
}

void NetRxTask::Probe() {
  for (int i = 0; i < kModbusTcpClients; ++i)
    if (clients[i].fd >= 0 && !net_probe(clients[i].fd)) Drop(i);
}

void NetRxTask::OnEvent(u64 tag, u32 events) {
  if (tag == kTagUdp)
    Drain();
  else if ((tag & ~0xFFFFFFFFull) == kTagClient)
    OnClient(int(tag & 0xFF), events);
}

void* net_rx_task(void* arg) { return net_task_run<NetRxTask>(arg); }
