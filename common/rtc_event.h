// The clock as the controller shows it (local time) and the clock events: once a second a timer
// handler compares the local time with the clock-event settings (EventConfig in the system
// parameter block) and raises "RTC_SEC", "RTC_ALARM", "RTC_TIMEV" and "RTC_CALEV" into the IEC
// program; every setting of the clock raises "RTC_ACKUPD".
#pragma once
#include <signal.h>

#include "common/rtc_time.h"
#include "init/sys_para.h"

// Raises a named interrupt event into the kernel; the kernel's trigger unless a test installs
// its own. Any thread.
extern u8 (*ev_trigger)(const char* name);

// The local time now.
void get_clock(TIMER* t);
// Sets the clock to the local time in `t`. 0 (nothing changed) when the time lies before the
// clock's range (the UTC second is negative) or the clock refuses it; else 1.
int rtc_set_time(const TIMER* t);
// rtc_set_time, then "RTC_ACKUPD", whether or not the clock was set. The earlier board raises no
// clock events: there it is rtc_set_time alone.
void set_clock(const TIMER* t);

// The clock-event settings in the parameter map (memory only; saving is the caller's business).
void ev_sec_cfg(u8 en_lab);            // "RTC_SEC" every second: en_lab & 1
void ev_time_cfg(u8 en_lab, u8 type);  // periodic time event
void ev_cale_cfg(u8 en_lab, u8 type);  // calendar event
void ev_clk_cfg(u8 en_lab, u8 month, u8 day, u8 hour, u8 minute, u8 second);  // alarm: flags and time
void ev_rtc_set();                     // nothing

// The events of one second at local time `now` with settings `cfg`, raised in this order:
// "RTC_SEC", "RTC_ALARM", "RTC_TIMEV", "RTC_CALEV".
void rtc_sec_check(const TIMER& now, const EventConfig& cfg);
// The one-second handler: rtc_sec_check of the local time now and the settings in the map.
void rtc_sec_task(union sigval v);

// Timer helpers. create_timer: a timer on CLOCK_REALTIME that runs `func` with `v` on a new
// thread at each expiry (expiries that pass while the timer's own thread is held up count once);
// its handle, or kNoTimer (logged) without `func` or when it cannot be created. init_timer: first
// expiry after `time_ms`, and the same interval when `flags` is not 0; 1, or 0 (logged).
// close_timer stops and deletes it.
using tTimer = int;
constexpr tTimer kNoTimer = -1;
tTimer create_timer(void (*func)(union sigval), union sigval v);
int init_timer(tTimer t, unsigned time_ms, int flags);
void close_timer(tTimer t);

// Arms the one-second timer of the clock events (once, in the running daemon).
void ev_rtc_init();
