#include "oem/v24/vexa_link.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Writes all `len` bytes with `put`; waits for room while the descriptor is non-blocking and full.
template <typename Put>
int WriteAll(int fd, const u8* buf, int len, Put put) {
  int done = 0;
  while (done < len) {
    ssize_t n = put(fd, buf + done, size_t(len - done));
    if (n > 0) {
      done += int(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, kVexaSendStallMs) > 0) continue;
    }
    return -1;
  }
  return done;
}

}  // namespace

int vexa_send_socket(void* link, const u8* buf, int len) {
  auto* l = static_cast<tVexaSocketLink*>(link);
  if (!l || l->fd <= 0) return -1;
  int r = WriteAll(l->fd, buf, len, [](int fd, const u8* p, size_t n) { return send(fd, p, n, MSG_NOSIGNAL); });
  if (r < 0) syslog(LOG_USER | LOG_ERR, l->iface ? "Vexa send(net1) Err.\r\n" : "Vexa send(net0) Err.\r\n");
  return r;
}

int vexa_send_fd(void* link, const u8* buf, int len) {
  auto* l = static_cast<tVexaFdLink*>(link);
  if (!l || l->fd < 0) return -1;
  return WriteAll(l->fd, buf, len, [](int fd, const u8* p, size_t n) { return write(fd, p, n); });
}
