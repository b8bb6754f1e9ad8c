/*
 * Asks the kernel for the link state of one interface with a single ethtool ioctl on a short-lived
 * datagram socket; nothing is kept between calls.
 */
#include "drivers/eth_link.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "lzs/lzs_fd.h"

int get_netlink_status(const char* if_name) {
  UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.fd < 0) {
    std::printf("eroor socket****");
    return 255;
  }
  ifreq req{};
  std::strncpy(req.ifr_name, if_name ? if_name : "", IFNAMSIZ - 1);  // cut to 15 characters
  ethtool_value edata{};
  edata.cmd = ETHTOOL_GLINK;
  // The request carries only a pointer, and the kernel writes its answer into edata through it.
  req.ifr_data = reinterpret_cast<char*>(&edata);
  if (ioctl(s.fd, SIOCETHTOOL, &req) < 0) {
    std::printf("eroor ioctl****\n");
    return 255;
  }
  return edata.data ? 1 : 0;
}
