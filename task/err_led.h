// The LEDs, run by the timer task after the supervision on every pass: the run LED toggles every
// 25th pass (a 500 ms heartbeat); on the same pass the temperature and the battery are sampled,
// the error LED blinks while Sys_Err holds any bit (it is off otherwise) and the status LED
// follows the kernel's state. Every pass also counts the idle time of a serial online session.
#pragma once
#include "lzs/lzs_types.h"

// Last level read back from the run LED, the error LED's blink state and the pass count.
extern u8 state_led1;
extern u8 err_led_state;
extern u8 icount;

void err_led_task();
