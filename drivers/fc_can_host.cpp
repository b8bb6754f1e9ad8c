// The host board's extension bus: a seqpacket connection to the simulated module.
#if !RTU_BOARD_at91
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "drivers/board_paths.h"
#include "drivers/fc_can.h"
#include "init/trace.h"

int create_can_socket(int index, int, int, int) {
  char dev[8];
  // There is one simulated bus: index 1 gives "can0" and passes, index 2 gives "can1" and is
  // refused.
  if (!make_can_dev(index, dev, sizeof dev) || std::strcmp(dev, "can0") != 0) {
    trace("can: ioctrl err \n");
    return -1;
  }
  // A seqpacket socket keeps record boundaries, so one write arrives as one read, which the size
  // check in fc_read_frame relies on.
  const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s < 0) {
    trace("can: create invalid socket\n");
    return -1;
  }
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, kCanBusPath, sizeof a.sun_path - 1);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    trace("can: bind err \n");
    close(s);
    return -1;
  }
  return s;
}

int fc_set_filters(int) { return 1; }

bool fc_link(const char*, bool, u32) { return true; }
#endif
