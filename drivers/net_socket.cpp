// Sockets of the network channel tasks, and the ICMP echo to an interface's broadcast address.
#include <errno.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "drivers/net_driver.h"

namespace {

constexpr std::size_t kEchoSize = 64;
constexpr std::size_t kEchoChecked = 192;  // the checksum runs over the zero-padded buffer

}  // namespace

// Gives a bound TCP socket that is not listening yet; the caller owns it. A null address is
// handled as a failed bind, so the descriptor is closed before -1 is returned.
int create_socket(const sockaddr_in* net_addr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    syslog(LOG_USER | LOG_ERR, "TCP/IP : listen_function : invalid socket\r\n");
    return -1;
  }
  const int on = 1;
  // Has to come before bind: it lets the port be bound again while connections of an earlier run
  // are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (!net_addr || bind(fd, reinterpret_cast<const sockaddr*>(net_addr), sizeof *net_addr) != 0) {
    syslog(LOG_USER | LOG_ERR, "TCP/IP : listen_function : bind error\r\n");
    close(fd);
    return -1;
  }
  return fd;
}

int create_udp_socket(const sockaddr_in* net_addr) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    syslog(LOG_USER | LOG_ERR, "UDP: invalid socket\r\n");
    return -1;
  }
  if (!net_addr || bind(fd, reinterpret_cast<const sockaddr*>(net_addr), sizeof *net_addr) != 0) {
    syslog(LOG_USER | LOG_ERR, "UDP: bind error.\r\n");
    close(fd);
    return -1;
  }
  return fd;
}

int create_icmp_socket() {
  int proto = 1;
  char buf[256];
  protoent pe, *found = nullptr;
  if (getprotobyname_r("icmp", &pe, buf, sizeof buf, &found) == 0 && found) proto = found->p_proto;
  const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, proto);
  if (fd < 0) syslog(LOG_USER | LOG_DEBUG, "Create icmp socket failed.\r\n");
  return fd;
}

u16 in_cksum(const u8* buf, std::size_t sz) {
  u32 sum = 0;
  std::size_t i = 0;
  for (; i + 1 < sz; i += 2) {
    u16 w;
    std::memcpy(&w, buf + i, 2);
    sum += w;
  }
  // An odd last byte goes into the first byte of a zeroed word, which pads it correctly in either
  // byte order.
  if (i < sz) {
    u16 w = 0;
    std::memcpy(&w, buf + i, 1);
    sum += w;
  }
  // The first fold can itself carry, so the carry is added once more: 0x1FFFF gives 0x10000, then
  // 0x10001, whose low half 1 is the folded sum.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return u16(~sum);
}

// 1 means sent, not answered; 0 means an unusable name or no broadcast address, -1 a socket or
// send failure.
int SendICMP(const char* dev) {
  if (!dev || std::strlen(dev) >= IFNAMSIZ) return 0;
  const int fd = create_icmp_socket();
  if (fd < 0) {
    syslog(LOG_USER | LOG_ERR, "%s Send icmp socket error.\r\n", dev);
    return -1;
  }
  ifreq req{};
  std::memcpy(req.ifr_name, dev, std::strlen(dev));
  if (ioctl(fd, SIOCGIFBRDADDR, &req) < 0) {
    close(fd);
    return 0;
  }
  sockaddr_in to;
  std::memcpy(&to, &req.ifr_broadaddr, sizeof to);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);  // the kernel refuses broadcasts without it
  u8 packet[kEchoChecked] = {};
  packet[0] = 8;  // echo request, code 0
  // Computed while the checksum field is still zero. The zero padding adds nothing, so the sum
  // also fits the 64 bytes sent. On a little-endian board the sum is 0x0008 and the result 0xFFF7,
  // stored unswapped because the words were read in native order too.
  const u16 sum = in_cksum(packet, sizeof packet);
  std::memcpy(packet + 2, &sum, 2);
  const ssize_t n = sendto(fd, packet, kEchoSize, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  close(fd);
  if (n != ssize_t(kEchoSize)) {
    syslog(LOG_USER | LOG_ERR, "%s Send ping message failed.\r\n", dev);
    return -1;
  }
  return 1;
}
