// Start-up of the earlier board's analogue converter: every set-up step is tried and each failure
// printed (the steps with the system's message), at a maximum clock of 600 kHz. The inputs are
// read only when every step worked: a converter in an unknown mode would give values that mean
// nothing.
#include <algorithm>
#include <cstdio>

#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "lzs/lzs_fd.h"

int ai_init() {
  std::fill(&ai_point[0], &ai_point[0] + 8, 0);
  ai_fd = -1;
  UniqueFd fd(ai_dev_open());
  bool ok = fd.fd >= 0;
  if (!ok) std::printf("open AI device failed\n");
  if (ai_dev_set_mode(fd.fd) != 0) {
    std::perror("can't set spi mode");
    ok = false;
  }
  if (ai_dev_set_bits(fd.fd) != 0) {
    std::perror("can't set bits per word");
    ok = false;
  }
  if (ai_dev_set_speed(fd.fd, kAiSpi.max_speed_hz) != 0) {
    std::perror("can't set max speed hz");
    ok = false;
  }
  std::fflush(stdout);
  if (!ok) return 0;
  ai_fd = fd.fd;
  fd.fd = -1;
  return 1;
}
