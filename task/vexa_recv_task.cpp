#include "task/vexa_recv_task.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "drivers/net_driver.h"
#include "oem/v24/vexa_ring.h"

std::atomic<int> vexa_tcp_link_fd{0};

namespace {

constexpr u64 kTagListener = 1;
constexpr u64 kTagSession = 2;
constexpr u64 kTagWake = 3;
constexpr int kDrainMax = 16;

// What the socket takes now: the count, 0 when it takes nothing now, -1 on failure.
int PutNow(int fd, const u8* buf, int len) {
  for (;;) {
    const ssize_t n = send(fd, buf, std::size_t(len), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return int(n);
    if (errno != EINTR) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

}  // namespace

VexaRecvTask::VexaRecvTask(int n) : iface(n) {}

VexaRecvTask::~VexaRecvTask() {
  Release();
  net_close(listener);
  net_close(epfd);
  net_close(wake.fd);
}

bool VexaRecvTask::OpenListener(const tNetBind& b, bool first) {
  sockaddr_in a;
  listener = net_sockaddr(b, 1, &a) ? create_socket(&a) : -1;
  if (listener >= 0 && first)
    syslog(LOG_USER | LOG_ERR, "Open eth%d, port:%x, addr:%x, vexa tcp task\r\n", iface, a.sin_port, a.sin_addr.s_addr);
  listener = net_listen(epfd, listener, 0, kTagListener);
  if (listener < 0) syslog(LOG_USER | LOG_ERR, "Create vexa tcp socket err.\r\n");
  return listener >= 0;
}

bool VexaRecvTask::Open() {
  epfd = epoll_create1(EPOLL_CLOEXEC);
  wake.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epfd < 0 || wake.fd < 0 || !net_watch(epfd, wake.fd, EPOLLIN, kTagWake)) {
    syslog(LOG_USER | LOG_ERR, "Vexa create net epoll err\r\n");
    return false;
  }
  // The session owner is not touched here: it was set free once before the threads started, and
  // the other interface or a serial port may own the session by now.
  bound = net_bind(iface);
  checked = std::chrono::steady_clock::now();
  OpenListener(bound, true);  // without a listener the thread waits for changed settings
  return true;
}

void VexaRecvTask::Release() {
  if (fd <= 0) return;
  vexa_release(session);  // no wake-up for this link is running or will start after this
  net_unwatch(epfd, fd);
  close(fd);
  vexa_tcp_link_fd.store(0);
  vexa_net_fd[iface].store(0);
  session = 0;
  fd = 0;
  in.clear();
  framer.reset();
  out.Reset();
  want_out = false;
}

void VexaRecvTask::AcceptAll() {
  accept_more = net_accept_all(listener, kDrainMax, [this](int c) {
    if (fd > 0 || vexa_tcp_link_fd.load() > 0 || vexa_com_port.load() != kVexaPortNone) {
      close(c);  // the session is owned
      return;
    }
    session = vexa_claim(iface + 1, vexa_wake_event, &wake);
    if (!session || !net_watch(epfd, c, EPOLLIN, kTagSession)) {
      if (session) vexa_release(session);
      session = 0;
      close(c);
      return;
    }
    fd = c;
    heard = std::chrono::steady_clock::now();
    vexa_tcp_link_fd.store(c);
    vexa_net_fd[iface].store(c);
  });
}

void VexaRecvTask::OnSession(u32 events) {
  if (events & EPOLLOUT) {
    Flush();
    if (fd <= 0) return;
  }
  if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
  const int n = net_recv(fd, in);
  if (n == 0 || n == -1) {
    Release();
    return;
  }
  if (n < 0) return;
  heard = std::chrono::steady_clock::now();
  for (std::size_t piece; (piece = framer.next(in.bytes())) > 0;) {
    if (write_to_vexa(session, in.data, int(piece)) != int(piece)) {
      // The session ended meanwhile, or the kernel took nothing for a long time: the link is done.
      Release();
      return;
    }
    in.consume(piece);
  }
}

// Sends the kernel's queued replies as far as the socket takes them; a session the kernel has
// dropped, or a failed send, ends the connection.
void VexaRecvTask::Flush() {
  const VexaTx r = out.Drain(session, [this](const u8* p, int len) { return PutNow(fd, p, len); });
  if (r == VexaTx::kFailed)
    syslog(LOG_USER | LOG_ERR, iface ? "Vexa send(net1) Err.\r\n" : "Vexa send(net0) Err.\r\n");
  if (r == VexaTx::kEnded || r == VexaTx::kFailed) {
    Release();
    return;
  }
  const bool busy = r == VexaTx::kBusy;
  if (busy != want_out && net_rewatch(epfd, fd, busy ? EPOLLIN | EPOLLOUT : EPOLLIN, kTagSession)) want_out = busy;
}

void VexaRecvTask::CheckLogin() {
  if (fd <= 0 || vexa_logged_in(session)) return;
  if (std::chrono::steady_clock::now() - heard >= login_idle) Release();
}

void VexaRecvTask::CheckSettings() {
  checked = std::chrono::steady_clock::now();
  const tNetBind now = net_bind(iface);
  if (now == bound && !broken) return;
  // The listener goes first: a dropped peer that reconnects at once must not reach the old port.
  if (listener >= 0) net_unwatch(epfd, listener);
  net_close(listener);
  Release();
  broken = !OpenListener(now, false);
  bound = now;
}

void VexaRecvTask::Pass() {
  const bool behind = accept_more;
  if (accept_more) AcceptAll();
  epoll_event ev[3];
  const int n = epoll_wait(epfd, ev, 3, behind ? 0 : wait_ms);
  for (int i = 0; i < n; ++i) {
    if (ev[i].data.u64 == kTagListener) {
      AcceptAll();
    } else if (ev[i].data.u64 == kTagWake) {
      u64 count;
      [[maybe_unused]] ssize_t r = read(wake.fd, &count, sizeof count);
      if (fd > 0) Flush();
    } else if (ev[i].data.u64 == kTagSession && fd > 0) {
      OnSession(ev[i].events);
    }
  }
  if (n == 0 && !behind) {
    AcceptAll();
    if (++timeouts % probe_every == 0 && fd > 0 && !net_probe(fd)) Release();
  }
  CheckLogin();
  if (n == 0 || std::chrono::steady_clock::now() - checked >= std::chrono::seconds(1)) CheckSettings();
}

void* vexa_recv_task(void* arg) { return net_task_run<VexaRecvTask>(arg); }
