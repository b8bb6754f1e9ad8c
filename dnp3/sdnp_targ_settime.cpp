// The DNP3 target layer's clock setting: the clock is set 500 ms later by the DNP3 task's timer,
// with the milliseconds dropped; the task does not wait for it.
#include "dnp3/sdnp_clock.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

constexpr u32 kSetDelayMs = 500;
SdnpClock pending_l;
TmwTimer set_timer_l;

void ApplySet(void*) { sdnp_clock_set(pending_l); }

}  // namespace

bool tmwtarg_setDateTime(const DnpTime* time) {
  pending_l = SdnpClock{time->hour, time->minutes, u8(time->mSecsAndSecs / 1000), u8(time->year % 100),
                        time->month, time->dayOfMonth, time->dayOfWeek};
  tmwtimer_start(&set_timer_l, kSetDelayMs, ApplySet, nullptr);
  return true;
}
