// The earlier board sets the clock without an acknowledgement: its program raises no clock events.
#include "common/rtc_event.h"

void set_clock(const TIMER* t) { rtc_set_time(t); }
