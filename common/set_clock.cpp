// Setting the clock from the programs and the configuration service.
#include "common/rtc_event.h"

void set_clock(const TIMER* t) {
  rtc_set_time(t);
  ev_trigger("RTC_ACKUPD");
}
