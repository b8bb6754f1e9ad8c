// Interface ioctls: address, mask, gateway route, MAC address, and the address read back.
#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "drivers/net_driver.h"

namespace {

// A datagram socket for interface requests, closed with its scope.
struct IoctlSocket {
  IoctlSocket() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~IoctlSocket() {
    if (fd >= 0) close(fd);
  }
  // A copy would close the same descriptor a second time.
  IoctlSocket(const IoctlSocket&) = delete;
  IoctlSocket& operator=(const IoctlSocket&) = delete;
  int fd;
};

// An interface request naming `dev`; false when the name does not fit.
bool Named(ifreq& req, const char* dev) {
  std::memset(&req, 0, sizeof req);
  // A name of at most 15 characters leaves a zero byte from the memset as its end. A longer one is
  // refused, because a cut name could mean another interface.
  if (std::strlen(dev) >= IFNAMSIZ) return false;
  std::memcpy(req.ifr_name, dev, std::strlen(dev));
  return true;
}

void SetIn(sockaddr* sa, const u8* ip) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  if (ip) std::memcpy(&in.sin_addr, ip, 4);
  std::memcpy(sa, &in, sizeof in);
}

// One address-setting request; `what` names it in the messages ("IP", "Mask").
int SetAddr(const char* dev, const u8* value, unsigned long request, const char* what, const char* name) {
  if (!dev || !value) {
    syslog(LOG_USER | LOG_ERR, "%s net Parameter Error!\r\n", what);
    return -1;
  }
  // net_config_allowed logs its own refusal, so no message is added here.
  if (!net_config_allowed()) return -1;
  IoctlSocket s;
  if (s.fd < 0) {
    syslog(LOG_USER | LOG_ERR, "%s socket error!\r\n", what);
    return -1;
  }
  ifreq req;
  if (!Named(req, dev)) {
    syslog(LOG_USER | LOG_ERR, "%s Ioctl %s error!\r\n", dev, name);
    return -1;
  }
  SetIn(&req.ifr_addr, value);
  if (ioctl(s.fd, request, &req) < 0) {
    syslog(LOG_USER | LOG_ERR, "%s Ioctl %s error!\r\n", dev, name);
    return -1;
  }
  return 1;
}

// One route request on the main table: destination 0.0.0.0/0 on `dev`, via `gw` when given.
int DefaultRoute(int fd, unsigned long request, char* dev, const u8* gw) {
  rtentry rt{};
  SetIn(&rt.rt_dst, nullptr);
  SetIn(&rt.rt_genmask, nullptr);
  rt.rt_flags = RTF_UP;
  // Without gw the request names no gateway, so a delete matches a default route on dev whatever
  // its gateway is.
  if (gw) {
    SetIn(&rt.rt_gateway, gw);
    rt.rt_flags |= RTF_GATEWAY;
  }
  rt.rt_metric = 0;
  rt.rt_dev = dev;
  return ioctl(fd, request, &rt);
}

}  // namespace

int make_net_dev(int id, char* dev) {
  if (id < 1 || id > 2 || !dev) return 0;
  // Five bytes hold "eth0" or "eth1" with the terminator; the id range keeps the number to one
  // digit.
  std::snprintf(dev, 5, "eth%d", id - 1);
  return 1;
}

int config_ip(const char* dev, const u8* net_ip) { return SetAddr(dev, net_ip, SIOCSIFADDR, "IP", "SIOCSIFADDR"); }

int config_mask(const char* dev, const u8* net_mask) {
  return SetAddr(dev, net_mask, SIOCSIFNETMASK, "Mask", "SIOCSIFNETMASK");
}

int config_gw(const char* dev, const u8* net_gw, const u8* net_ip) {
  if (!dev || !net_gw) {
    syslog(LOG_USER | LOG_ERR, "Gw net Parameter Error!\r\n");
    return -1;
  }
  if (!net_config_allowed()) return -1;
  IoctlSocket s;
  if (s.fd < 0) {
    syslog(LOG_USER | LOG_ERR, "Gw socket error!\r\n");
    return -1;
  }
  char name[IFNAMSIZ] = {};
  // This check stands before the deletion below, so a gateway equal to the interface's own address
  // leaves the present route in place. With a null net_ip it is skipped.
  const bool own = net_ip && std::memcmp(net_gw, net_ip, 4) == 0;
  if (std::strlen(dev) >= IFNAMSIZ || own) {
    syslog(LOG_USER | LOG_ERR, "%s Ioctl SIOCADDRT error!\r\n", dev);
    return -1;
  }
  std::memcpy(name, dev, std::strlen(dev));
  // The interface's earlier default routes go first, so that a changed gateway replaces the old
  // one instead of queueing behind it. Each request removes one; the count is bounded.
  for (int i = 0; i < 16 && DefaultRoute(s.fd, SIOCDELRT, name, nullptr) == 0; ++i) {
  }
  if (DefaultRoute(s.fd, SIOCADDRT, name, net_gw) < 0) {
    syslog(LOG_USER | LOG_ERR, "%s Ioctl SIOCADDRT error!\r\n", dev);
    return -1;
  }
  return 1;
}

int config_hw(const char* dev, const HWConfig& cfg) {
  if (!dev) {
    syslog(LOG_USER | LOG_ERR, "Hw net Parameter Error!\r\n");
    return -1;
  }
  if (!net_config_allowed()) return -1;
  IoctlSocket s;
  if (s.fd < 0) {
    syslog(LOG_USER | LOG_ERR, "Hw socket error!\r\n");
    return -1;
  }
  ifreq req;
  if (!Named(req, dev)) {
    syslog(LOG_USER | LOG_ERR, "%s Ioctl SIOCSIFHWADDR error!\r\n", dev);
    return -1;
  }
  // The kernel refuses a hardware address whose family does not match the device type.
  req.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  std::memcpy(req.ifr_hwaddr.sa_data, cfg.net_id, 6);
  if (ioctl(s.fd, SIOCSIFHWADDR, &req) < 0) {
    syslog(LOG_USER | LOG_ERR, "%s Ioctl SIOCSIFHWADDR error!\r\n", dev);
    return -1;
  }
  return 1;
}

u32 DispNetInfo(const char* szDevName) {
  if (!szDevName) return 0;
  IoctlSocket s;
  if (s.fd < 0) {
    syslog(LOG_USER | LOG_ERR, "DispNetInfo socket create error.\r\n");
    return 0;
  }
  ifreq req;
  // An interface without an address ends here too and gives 0, with no log line.
  if (!Named(req, szDevName) || ioctl(s.fd, SIOCGIFADDR, &req) < 0) return 0;
  sockaddr_in in;
  std::memcpy(&in, &req.ifr_addr, sizeof in);
  return in.sin_addr.s_addr;
}

int mask_prefix(const u8* mask) {
  if (!mask) return -1;
  // The first octet goes to the top bits, so the counting below does not depend on the machine's
  // byte order.
  const u32 m = (u32(mask[0]) << 24) | (u32(mask[1]) << 16) | (u32(mask[2]) << 8) | mask[3];
  int ones = 0;
  while (ones < 32 && (m & (0x80000000u >> ones))) ++ones;
  int zeros = 0;
  while (zeros < 32 && !(m & (1u << zeros))) ++zeros;
  return ones + zeros == 32 ? ones : -1;
}

// Prefix 0 is valid, so the test is against negative values and not for a nonzero result.
int mask_check(const u8* mask) { return mask_prefix(mask) >= 0 ? 1 : 0; }
