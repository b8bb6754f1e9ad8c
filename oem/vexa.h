// The runtime kernel as the platform sees it: its start-up, called once from the start-up thread
// before the platform's threads exist, and the body of the kernel thread.
#pragma once
#include "lzs/lzs_types.h"

// Initialises the kernel, restores the stored program (cold-starting it when the restore succeeds)
// and raises the event "RESET". Without a program the kernel stays stopped and still answers the
// programming system.
void init_vexa();
// The kernel thread's body (pthread signature): repeats vexa_pass every 10 ms; never returns.
void* vexa_start(void* arg);
// One pass of the kernel thread without the pause: tick (not on the earlier board, whose 10 ms
// cycle calls vexa_timer), interpreter pass, command server.
void vexa_pass();
// Hands the millisecond tick to the scheduler.
void vexa_timer();
// Sleeps `ms` milliseconds.
void msSleep(u32 ms);

// Status LED: called by the 10 ms timer task every 25th pass. Blinks while the kernel runs user
// tasks (Vexa_State 1), else stays at the idle level 1. The level goes to vexa_led_out.
extern u8 vexa_led_state;
extern void (*vexa_led_out)(u8 level);  // the board's status LED output; null for none
void vexa_state_led();
