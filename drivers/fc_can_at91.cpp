// The AT91 board's extension bus: a SocketCAN raw socket on can0.
#if RTU_BOARD_at91
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "drivers/cmd_run.h"
#include "drivers/fc_can.h"
#include "drivers/net_tools.h"
#include "init/trace.h"

// fc_can.cpp writes and reads tCanWire records on this socket as they are, so their size and flags
// must equal the kernel's; a difference stops the build.
static_assert(sizeof(can_frame) == sizeof(tCanWire) && CAN_RTR_FLAG == kCanRtrFlag && CAN_ERR_FLAG == kCanErrFlag &&
              CAN_ERR_CRTL == kCanErrCrtl && CAN_ERR_BUSOFF == kCanErrBusOff);

int create_can_socket(int index, int family, int type, int proto) {
  char dev[IFNAMSIZ];
  // A name that cannot be made counts as a failed socket, and there is no descriptor to close.
  const int s = make_can_dev(index, dev, sizeof dev) ? socket(family, type | SOCK_CLOEXEC, proto) : -1;
  if (s < 0) {
    trace("can: create invalid socket\n");
    return -1;
  }
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", dev);
  if (ioctl(s, SIOCGIFINDEX, &ifr) < 0) {
    trace("can: ioctrl err \n");
    close(s);
    return -1;
  }
  // A new raw CAN socket accepts every data frame. The empty list must go in before bind, or
  // frames that arrive in between would be queued.
  if (setsockopt(s, SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0) != 0) {  // nothing until the task's filters
    trace("can: setsockopt err \n");
    close(s);
    return -1;
  }
  sockaddr_can a{};
  a.can_family = AF_CAN;
  a.can_ifindex = ifr.ifr_ifindex;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    trace("can: bind err \n");
    close(s);
    return -1;
  }
  return s;
}

int fc_set_filters(int sock) {
  // Only the 11 identifier bits are compared, and one match is enough: 0x2FE passes, 0x2FF does
  // not.
  const can_filter filters[3] = {{0x0FE, CAN_SFF_MASK}, {0x2FE, CAN_SFF_MASK}, {0x4FE, CAN_SFF_MASK}};
  const can_err_mask_t errors = CAN_ERR_CRTL | CAN_ERR_BUSOFF;
  // Error frames have a filter of their own, which is set only when the identifier filters were
  // accepted.
  return setsockopt(sock, SOL_CAN_RAW, CAN_RAW_FILTER, filters, sizeof filters) == 0 &&
                 setsockopt(sock, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errors, sizeof errors) == 0
             ? 1
             : 0;
}

bool fc_link(const char* dev, bool up, u32 baud) {
  char rate[16];
  std::snprintf(rate, sizeof rate, "%u", baud);
  const int r = up ? cmd_step("CAN link up", kIpTool, {"link", "set", dev, "up", "type", "can", "bitrate", rate})
                   : cmd_step("CAN link down", kIpTool, {"link", "set", dev, "down"});
  return r == 0;
}
#endif
