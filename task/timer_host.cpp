#include "common/rtc_event.h"
#include "common/sys_err.h"
#include "drivers/host_board.h"
#include "task/timer_task.h"

#if !RTU_BOARD_at91
// The host board's watchdog count, pass start and error word, and a clock setting asked for
// through the board image (by the board tool), served as any setting of the clock is.
void timer_host_pass() {
  board_watchdog_kick();
  board_sys_err_set(Sys_Err.load());
  TIMER t;
  static_assert(sizeof t == sizeof BoardImage::clock_set);
  if (board_clock_request_take(reinterpret_cast<u8*>(&t))) set_clock(&t);
}
#endif
