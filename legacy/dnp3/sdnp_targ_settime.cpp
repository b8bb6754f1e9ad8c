// The earlier board's DNP3 clock setting: the clock is set at once, the milliseconds dropped.
#include "dnp3/sdnp_clock.h"
#include "dnp3/stack/tmwtarg.h"

bool tmwtarg_setDateTime(const DnpTime* time) {
  sdnp_clock_set(SdnpClock{time->hour, time->minutes, u8(time->mSecsAndSecs / 1000), u8(time->year % 100),
                           time->month, time->dayOfMonth, time->dayOfWeek});
  return true;
}
