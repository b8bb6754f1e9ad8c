// Start-up of the analogue converter.
#include <algorithm>

#include "drivers/board_dev.h"
#include "drivers/board_io.h"

int ai_init() {
  ai_fd = ai_dev_open();
  std::fill(&ai_point[0], &ai_point[0] + 8, 0);
  return ai_fd >= 0 ? 1 : 0;
}
