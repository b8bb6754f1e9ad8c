#include "task/timer_task.h"

#include <errno.h>
#include <time.h>

#include "drivers/host_board.h"
#include "task/us_online.h"

void* timer_task(void*) {
  for (;;) {
    timer_pass();
    sleep_ms(10);
  }
}

void timer_pass() {
#if !RTU_BOARD_at91
  board_watchdog_kick();  // tells the harness that the pass runs
#endif
  us_online_idle_pass();
}

void sleep_ms(unsigned ms) {
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
