/*
 * Opens the byte stream of a session, either by connecting to a resolved host or by configuring a
 * serial line. Both ways return an owning descriptor that the caller keeps for as long as it
 * talks. Failures leave as exceptions, so a returned descriptor is an open one.
 */
#include "tools/dnp3master/channel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace dnp3m {

UniqueFd ConnectTcp(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0)
    throw std::runtime_error("resolve " + host + ":" + port + ": " + gai_strerror(rc));
  int err = 0, fd = -1;
  // Tries the addresses in the resolver's order until one connects. `err` keeps the last failure,
  // saved before close can change errno.
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      close(fd);
      fd = -1;
    } else if (fd < 0) {
      err = errno;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) throw std::system_error(err, std::generic_category(), "connect " + host + ":" + port);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return UniqueFd(fd);
}

UniqueFd OpenSerial(const std::string& path, unsigned baud) {
  static constexpr struct {
    unsigned baud;
    speed_t speed;
  } kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                 {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  const speed_t* speed = nullptr;
  for (const auto& s : kSpeeds)
    if (s.baud == baud) speed = &s.speed;
  if (!speed) throw std::runtime_error("baud rate " + std::to_string(baud) + " not supported");
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) throw std::system_error(errno, std::generic_category(), "open " + path);
  cfmakeraw(&t);
  t.c_cflag = (t.c_cflag & ~(CSTOPB | PARENB | CSIZE)) | CS8 | CLOCAL | CREAD;
  // With VMIN 1 and VTIME 0 a read waits without limit for at least one byte, so any time limit
  // has to come from the caller.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, *speed) != 0 || cfsetospeed(&t, *speed) != 0 || tcsetattr(fd, TCSANOW, &t) != 0)
    throw std::system_error(errno, std::generic_category(), "set up " + path);
  tcflush(fd, TCIFLUSH);
  // Takes the descriptor out of the local owner, which would otherwise close it on return.
  return UniqueFd(std::exchange(fd.fd, -1));
}

}  // namespace dnp3m
