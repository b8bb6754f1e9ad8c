/*
 * Repeats timer_pass on a 10 ms grid without end, after installing the writer of the status LED.
 */
#include "task/timer_task.h"

#include <errno.h>
#include <time.h>

#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/host_board.h"
#include "oem/lzs_env_pace.h"
#include "oem/vexa.h"

namespace {

void StatLed(u8 level) { io_write(Io_Portfd, STAT_LED_DEF.pio, level); }

}  // namespace

void* timer_task(void*) {
  vexa_led_out = StatLed;
  tLzsEnvPacer pace(10);  // every 10 ms on a fixed grid, however long a pass takes
  for (;;) {
    timer_pass();
    pace.Wait();
#if !RTU_BOARD_at91
    board_timer_missed_set(pace.Missed());
#endif
  }
}

void sleep_ms(unsigned ms) {
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // nanosleep puts the unslept remainder back into t, so an interrupted sleep goes on with what is
  // left.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
