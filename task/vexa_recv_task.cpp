#include "task/vexa_recv_task.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "drivers/net_driver.h"
#include "oem/generation.h"
#include "oem/v24/vexa_ring.h"

std::atomic<int> vexa_tcp_link_fd{0};

namespace {

// What the socket takes now: the count, 0 when it takes nothing now, -1 on failure.
int PutNow(int fd, const u8* buf, int len) {
  for (;;) {
    const ssize_t n = send(fd, buf, std::size_t(len), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return int(n);
    if (errno != EINTR) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

}  // namespace

// The session owner is not touched here: it was set free once before the threads started, and
// the other interface or a serial port may own the session by now.
VexaRecvTask::VexaRecvTask(int n) : NetTask(n, 600, 3) {}

VexaRecvTask::~VexaRecvTask() {
  Release();
  net_close(wake.fd);
}

const char* VexaRecvTask::EpollError() const { return "Vexa create net epoll err\r\n"; }

bool VexaRecvTask::OpenSockets(const tNetBind& b, bool first) {
  if (first) {
    wake.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake.fd >= 0 && !net_watch(epfd, wake.fd, EPOLLIN, kTagWake)) net_close(wake.fd);
    if (wake.fd < 0) syslog(LOG_USER | LOG_ERR, "%s", EpollError());  // no session can be served
  }
  return OpenListener(b, first);
}

void VexaRecvTask::CloseSockets() { Release(); }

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

void VexaRecvTask::OnEvent(u64 tag, u32 events) {
  if (tag == kTagWake) {
    u64 count;
    [[maybe_unused]] ssize_t r = read(wake.fd, &count, sizeof count);
    if (fd > 0) Flush();
  } else if (tag == kTagSession && fd > 0) {
    OnSession(events);
  }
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
  Trace(std::span<const u8>(in.data + in.len - std::size_t(n), std::size_t(n)));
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
  if (r == VexaTx::kFailed) {
    // The earlier board reports it on the error stream with the system's reason.
    if constexpr (kLegacyGeneration) std::perror(iface ? "vexa send(net1)" : "vexa send(net0)");
    else syslog(LOG_USER | LOG_ERR, iface ? "Vexa send(net1) Err.\r\n" : "Vexa send(net0) Err.\r\n");
  }
  if (r == VexaTx::kEnded || r == VexaTx::kFailed) {
    Release();
    return;
  }
  const bool busy = r == VexaTx::kBusy;
  if (busy != want_out && net_rewatch(epfd, fd, busy ? EPOLLIN | EPOLLOUT : EPOLLIN, kTagSession)) want_out = busy;
}

void VexaRecvTask::Probe() {
  if (fd > 0 && !net_probe(fd)) Release();
}

void* vexa_recv_task(void* arg) { return net_task_run<VexaRecvTask>(arg); }
