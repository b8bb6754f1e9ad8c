#include "task/timer_task.h"

#include <errno.h>
#include <time.h>

#include "drivers/board_def.h"
#include "drivers/host_board.h"
#include "oem/lzs_env_pace.h"
#include "oem/vexa.h"
#include "task/us_online.h"

namespace {

// The status LED follows the kernel's run state every 25th pass (a 250 ms half-period).
constexpr unsigned kLedPasses = 25;
unsigned passes_l = 0;

#if !RTU_BOARD_at91
void StatLed(u8 level) { board_pin_set(STAT_LED_DEF.pio, level); }
#endif

}  // namespace

void* timer_task(void*) {
#if !RTU_BOARD_at91
  vexa_led_out = StatLed;
#endif
  tLzsEnvPacer pace(10);  // every 10 ms, however long a pass takes
  for (;;) {
    timer_pass();
    pace.Wait();
  }
}

void timer_pass() {
#if !RTU_BOARD_at91
  board_watchdog_kick();  // tells the harness that the pass runs
#endif
  us_online_idle_pass();
  if (++passes_l % kLedPasses == 0) vexa_state_led();
}

void sleep_ms(unsigned ms) {
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
