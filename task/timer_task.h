// The 10 ms timer task: one pass of the periodic work (the host board's watchdog kick, the idle
// count of a serial online session, the status LED every 25th pass), then a 10 ms sleep. The period is 10 ms plus the work of the
// pass, and every count of passes elsewhere counts these passes.
#pragma once

// Thread body; never returns.
void* timer_task(void*);

// One pass of the timer task.
void timer_pass();

// Sleeps `ms` milliseconds (a signal does not cut the sleep short).
void sleep_ms(unsigned ms);
