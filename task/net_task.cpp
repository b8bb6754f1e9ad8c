#include "task/net_task.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <syslog.h>

void net_keepalive(int fd) {
  const int on = 1, idle = kNetKeepIdle, intvl = kNetKeepIntvl, cnt = kNetKeepCnt;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof cnt);
}

NetTask::NetTask(int n, int wait, int max_events)
    : iface(n), wait_ms(wait), max_events_(max_events < kMaxEvents ? max_events : kMaxEvents) {}

NetTask::~NetTask() {
  net_close(listener);
  net_close(epfd);
}

bool NetTask::Open() {
  epfd = epoll_create1(EPOLL_CLOEXEC);
  if (epfd < 0) {
    syslog(LOG_USER | LOG_ERR, "%s", EpollError());
    return false;
  }
  bound = net_bind(iface);
  checked = std::chrono::steady_clock::now();
  // A task that can wait without its sockets opens them again only when the settings change.
  return OpenSockets(bound, true) || !needs_sockets;
}

bool NetTask::Listen(int fd, int backlog) {
  listener = net_listen(epfd, fd, backlog, kTagListener);
  return listener >= 0;
}

void NetTask::AcceptAll() {
  accept_more = net_accept_all(listener, kAcceptMax, [this](int fd) {
    net_keepalive(fd);
    Take(fd);
  });
}

void NetTask::CheckSettings() {
  checked = std::chrono::steady_clock::now();
  const tNetBind now = net_bind(iface);
  if (now == bound && !broken) return;
  // The listener goes first: a dropped peer that reconnects at once must not reach the old port.
  if (listener >= 0) net_unwatch(epfd, listener);
  net_close(listener);
  CloseSockets();
  bound = now;
  broken = !OpenSockets(now, false);
}

void NetTask::Pass() {
  // A drain that stopped at its bound goes on first, without waiting: an edge-triggered socket
  // reports nothing new for what it still holds.
  const bool behind = accept_more || Behind();
  if (accept_more) AcceptAll();
  if (Behind()) Drain();
  epoll_event ev[kMaxEvents];
  const int n = epoll_wait(epfd, ev, max_events_, behind ? 0 : wait_ms);
  if (n > 0 && probe_in_a_row) quiet = 0;
  for (int i = 0; i < n; ++i) {
    if (ev[i].data.u64 == kTagListener)
      AcceptAll();
    else
      OnEvent(ev[i].data.u64, ev[i].events);
  }
  if (n == 0 && !behind) {
    // Quiet: anything an earlier drain left (out of descriptors, say) is taken now.
    AcceptAll();
    Drain();
    if (++quiet >= probe_every) {
      quiet = 0;
      Probe();
    }
  }
  AfterPass();
  if (n == 0 || std::chrono::steady_clock::now() - checked >= std::chrono::seconds(1)) CheckSettings();
}
