/*
 * Runs the periodic steps one after another on the calling thread, so a step that blocks delays
 * every later one.
 */
#include "common/pid.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "task/err_led.h"
#include "task/sys_changed.h"
#include "task/timer_task.h"

void timer_pass() {
#if !RTU_BOARD_at91
  timer_host_pass();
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
