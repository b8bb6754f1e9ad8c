// The board's clock in UTC. On the AT91 board it is the system clock, and a setting also goes to
// the hardware clock "/dev/rtc". The host board never touches the host's clock: its clock is the
// host's plus an offset kept in the board image, and setting it changes only the offset.
#pragma once
#include <time.h>

#include <cstdint>

// Now, in UTC.
timespec rtc_clock_now();

// Sets the clock to the UTC second `utc` (its fraction 0). 1 when the clock was set; 0 when the
// system refused it. A hardware clock that cannot be opened is logged ("Open /dev/rtc error.";
// the earlier board prints "open rtc" with the system's message) and leaves the system clock set.
int rtc_clock_set(std::int64_t utc);
