// The 10 ms timer task: one pass of the periodic work on a fixed 10 ms grid of the monotonic clock,
// however long a pass takes (a pass that runs late is followed by the next at once, and deadlines
// that went by in full meanwhile are skipped and counted, on the host board in its image). A
// pass reads the board inputs into the register space and writes the outputs from it, steps the
// PID loops, runs the supervision and drives the LEDs (on the host board it also counts the
// watchdog and serves a clock setting asked for through the board image). Every count of passes
// elsewhere counts these passes.
#pragma once

// Thread body; never returns.
void* timer_task(void*);

// One pass of the timer task.
void timer_pass();

#if !RTU_BOARD_at91
// The host board's part of a pass: the watchdog count, the error word shown in the board image,
// and a clock setting asked for through the board image (by the board tool), served as any
// setting of the clock is.
void timer_host_pass();
#endif

// Sleeps `ms` milliseconds (a signal does not cut the sleep short).
void sleep_ms(unsigned ms);
