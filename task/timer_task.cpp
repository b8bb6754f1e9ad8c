#include "task/timer_task.h"

#include <errno.h>
#include <time.h>

#include "common/pid.h"
#include "common/rtc_event.h"
#include "common/sys_err.h"
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/host_board.h"
#include "oem/lzs_env_pace.h"
#include "oem/vexa.h"
#include "task/err_led.h"
#include "task/sys_changed.h"

namespace {

void StatLed(u8 level) { io_write(Io_Portfd, STAT_LED_DEF.pio, level); }

#if !RTU_BOARD_at91
// The host board's watchdog count, pass start and error word, and a clock setting asked for
// through the board image (by the board tool), served as any setting of the clock is.
void HostBoardPass() {
  board_watchdog_kick();
  board_sys_err_set(Sys_Err.load());
  TIMER t;
  static_assert(sizeof t == sizeof BoardImage::clock_set);
  if (board_clock_request_take(reinterpret_cast<u8*>(&t))) set_clock(&t);
}
#endif

}  // namespace

void* timer_task(void*) {
  vexa_led_out = StatLed;
  tLzsEnvPacer pace(10);  // every 10 ms, however long a pass takes
  for (;;) {
    timer_pass();
    pace.Wait();
  }
}

void timer_pass() {
#if !RTU_BOARD_at91
  HostBoardPass();
#endif
  ai_input();
  Ao_Output();
  di_input();
  do_output();
  Pi_Input();
  Po_Output();
  User_Program_10ms();
  sys_changed();
  err_led_task();
}

void sleep_ms(unsigned ms) {
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
