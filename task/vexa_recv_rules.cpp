// How the online listener takes connections and gives them up, and what it reports: the rules in
// which the two board generations differ.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "drivers/net_driver.h"
#include "oem/v24/vexa_ring.h"
#include "task/vexa_recv_task.h"

bool VexaRecvTask::OpenListener(const tNetBind& b, bool first) {
  sockaddr_in a;
  const int s = net_sockaddr(b, 1, &a) ? create_socket(&a) : -1;
  if (s >= 0 && first)
    syslog(LOG_USER | LOG_ERR, "Open eth%d, port:%x, addr:%x, vexa tcp task\r\n", iface, a.sin_port, a.sin_addr.s_addr);
  if (Listen(s, 0)) return true;
  syslog(LOG_USER | LOG_ERR, "Create vexa tcp socket err.\r\n");
  return false;
}

void VexaRecvTask::Take(int c) {
  if (fd > 0 || wake.fd < 0 || vexa_tcp_link_fd.load() > 0 || vexa_com_port.load() != kVexaPortNone) {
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
}

// A session without a login whose peer has been silent for login_idle is given up.
void VexaRecvTask::AfterPass() {
  if (fd <= 0 || vexa_logged_in(session)) return;
  if (std::chrono::steady_clock::now() - heard >= login_idle) Release();
}

void VexaRecvTask::Trace(std::span<const u8>) {}
