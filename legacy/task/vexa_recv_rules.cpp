// The earlier board's rules for its online listener: it opens on the settings that the network
// set select put in force at start-up and reports on standard output; a connection takes the
// session when it is free or a serial port owns it (another network connection keeps it); a
// session whose peer has said nothing for 60 s is ended, logged in or not; every block received
// is printed.
#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "drivers/net_driver.h"
#include "oem/v24/vexa_ring.h"
#include "task/vexa_recv_task.h"

bool VexaRecvTask::OpenListener(const tNetBind& b, bool first) {
  sockaddr_in a;
  const int s = net_sockaddr(b, 1, &a) ? create_socket(&a) : -1;
  if (s >= 0 && first)
    std::printf("Open eth%d, port:%x, addr:%x, vexa recv\n", iface, unsigned(ntohs(a.sin_port)),
                unsigned(ntohl(a.sin_addr.s_addr)));
  if (Listen(s, 0)) return true;
  std::fputs("listen vexalan socket failed.\n", stderr);
  // The sockets are made once: a listener that cannot be opened at start-up ends the thread.
  needs_sockets = true;
  return false;
}

void VexaRecvTask::Take(int c) {
  const int owner = vexa_com_port.load();
  if (fd > 0 || wake.fd < 0 || vexa_tcp_link_fd.load() > 0 || owner == kVexaPortNet0 || owner == kVexaPortNet1) {
    close(c);  // a network connection owns the session
    return;
  }
  // A serial port's session is taken over: the port's programming system loses it (its login
  // ends with it) and gets no further replies.
  if (owner >= kVexaPortSerial1) vexa_release_port(owner);
  session = vexa_claim(iface + 1, vexa_wake_event, &wake);
  if (!session || !net_watch(epfd, c, EPOLLIN, kTagSession)) {
    if (session) vexa_release(session);
    session = 0;
    close(c);  // the serial port took it back in between
    return;
  }
  fd = c;
  heard = std::chrono::steady_clock::now();
  vexa_tcp_link_fd.store(c);
  vexa_net_fd[iface].store(c);
}

// A session whose peer has been silent for login_idle is given up, logged in or not.
void VexaRecvTask::AfterPass() {
  if (fd <= 0 || std::chrono::steady_clock::now() - heard < login_idle) return;
  std::puts("select error.");
  Release();
}

void VexaRecvTask::Trace(std::span<const u8> bytes) {
  std::printf("VEXALAN recv data.\nn:%d\n", int(bytes.size()));
  for (const u8 b : bytes) std::printf("%x ", unsigned(b));
  std::putchar('\n');
}
