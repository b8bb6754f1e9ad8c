#include "task/vexa_recv_task.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>


#include "drivers/net_driver.h"
#include "oem/v24/vexa_ring.h"
#include "task/us_online.h"  // vexa_time_out: every online event restarts the idle count

std::atomic<int> vexa_tcp_link_fd{0};

namespace {

constexpr u64 kTagListener = 1;
constexpr u64 kTagSession = 2;
constexpr int kDrainMax = 16;

}  // namespace

VexaRecvTask::VexaRecvTask(int n) : iface(n) { link.iface = n; }

VexaRecvTask::~VexaRecvTask() {
  Release();
  net_close(listener);
  net_close(epfd);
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
  if (epfd < 0) {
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
  if (link.fd <= 0) return;
  vexa_release(session);  // no send to the socket is running or will start after this
  net_unwatch(epfd, link.fd);
  close(link.fd);
  vexa_tcp_link_fd.store(0);
  vexa_net_fd[iface].store(0);
  session = 0;
  link.fd = 0;
  in.clear();
  framer.reset();
}

void VexaRecvTask::AcceptAll() {
  accept_more = net_accept_all(listener, kDrainMax, [this](int fd) {
    if (link.fd > 0 || vexa_tcp_link_fd.load() > 0 || vexa_com_port.load() != kVexaPortNone) {
      close(fd);  // the session is owned
      return;
    }
    link.fd = fd;
    session = vexa_claim(iface + 1, vexa_send_socket, &link);
    if (!session || !net_watch(epfd, fd, EPOLLIN, kTagSession)) {
      if (session) vexa_release(session);
      session = 0;
      link.fd = 0;
      close(fd);
      return;
    }
    vexa_tcp_link_fd.store(fd);
    vexa_net_fd[iface].store(fd);
  });
}

void VexaRecvTask::OnSession() {
  const int n = net_recv(link.fd, in);
  if (n == 0 || n == -1) {
    Release();
    return;
  }
  if (n < 0) return;
  vexa_time_out.store(0);
  for (std::size_t piece; (piece = framer.next(in.bytes())) > 0;) {
    if (write_to_vexa(session, in.data, int(piece)) != int(piece)) {
      // The session ended meanwhile, or the kernel took nothing for a long time: the link is done.
      Release();
      return;
    }
    in.consume(piece);
  }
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
  epoll_event ev[2];
  const int n = epoll_wait(epfd, ev, 2, behind ? 0 : wait_ms);
  if (n > 0) {
    vexa_time_out.store(0);
    for (int i = 0; i < n; ++i) {
      if (ev[i].data.u64 == kTagListener)
        AcceptAll();
      else if (ev[i].data.u64 == kTagSession && link.fd > 0)
        OnSession();
    }
  } else if (n == 0 && !behind) {
    AcceptAll();
    if (++timeouts % probe_every == 0 && link.fd > 0 && !net_probe(link.fd)) Release();
  }
  if (n == 0 || std::chrono::steady_clock::now() - checked >= std::chrono::seconds(1)) CheckSettings();
}

void* vexa_recv_task(void* arg) { return net_task_run<VexaRecvTask>(arg); }
