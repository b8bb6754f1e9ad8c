// What the configuration service takes from the board's units: the controller's local clock, the
// analogue status values, the PID loops' registers and the lock of the system parameter block.
#pragma once
#include <mutex>

#include "lzs/lzs_types.h"

// A clock value as the status block carries it: local time, weekday 0 Sunday to 6 Saturday.
struct CfgClock {
  u8 hour, minute, second, year, month, day, week;
};
void cfg_clock_get(CfgClock* c);
// Sets the clock (and raises the clock-setting event).
void cfg_clock_set(const CfgClock* c);

// The eight raw analogue averages; the status values of the board: index 2 the battery, index 3
// the temperature (raw and scaled), 0 and 1 unused.
void cfg_ai_org(u16 out[8]);
void cfg_ad_status(u16 raw[4], float value[4]);

// Writes the PID loops' working values into their registers; disables all loops and clears their
// address records.
void cfg_pid_fill();
void cfg_pid_close_all();

// The lock of the system parameter block, taken without waiting: owns it when it was free.
std::unique_lock<std::mutex> cfg_syspara_try_lock();
