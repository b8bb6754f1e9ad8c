// The earlier board's 10 ms cycle: the kernel tick, the board inputs and outputs, the serial
// settings changed by the configuration service, and the LEDs. There is no PID step and no
// clock event.
#include "drivers/board_io.h"
#include "oem/vexa.h"
#include "task/err_led.h"
#include "task/sys_changed.h"
#include "task/timer_task.h"

void timer_pass() {
#if !RTU_BOARD_at91
  timer_host_pass();
#endif
  vexa_timer();
  ai_input();
  di_input();
  do_output();
  sys_changed();
  err_led_task();
}
