// Start-up of the analogue converter: opened and set up step by step; the first failing step is
// logged, and the inputs stay unread.
#include <syslog.h>

#include <algorithm>

#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "lzs/lzs_fd.h"

namespace {

int Fail(const char* msg) {
  syslog(LOG_USER | LOG_ERR, "%s", msg);
  return 0;
}

}  // namespace

int ai_init() {
  std::fill(&ai_point[0], &ai_point[0] + 8, 0);
  ai_fd = -1;
  UniqueFd fd(ai_dev_open());
  if (fd.fd < 0) return Fail("Open AI device failed.\r\n");
  if (ai_dev_set_mode(fd.fd) != 0) return Fail("Can't set AI spi mode.\r\n");
  if (ai_dev_set_bits(fd.fd) != 0) return Fail("Can't set AI bits per word.\r\n");
  if (ai_dev_set_speed(fd.fd, kAiSpi.max_speed_hz) != 0) return Fail("Can't set AI max speed hz.\r\n");
  ai_fd = fd.fd;
  fd.fd = -1;
  return 1;
}
