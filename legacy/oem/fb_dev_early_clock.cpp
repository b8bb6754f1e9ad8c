// The earlier board's clock-event and clock-setting blocks: no date or weekday checks and no OK
// output. The event settings are kept in the parameter map, although the earlier board raises no
// clock events.
#include "common/rtc_event.h"
#include "legacy/oem/fb_dev_early.h"
#include "oem/fb_dev.h"

using namespace devfb;

namespace {

// The values of `n` UINT inputs from `off`, each fitting in 8 bits.
template <std::size_t N>
bool InBytes(u16 off, u8 (&v)[N]) {
  for (u16 i = 0; i < N; ++i) {
    const u16 w = InUint(u16(off + 2 * i));
    if (w > 0xFF) return false;
    v[i] = u8(w);
  }
  return true;
}

}  // namespace

// In 8 BOOL enable, 10 UINT kind.
u8 Event_Timev_Cfg_Function() {
  u8 kind[1];
  if (InBytes(10, kind)) ev_time_cfg(InBool(8) ? 1 : 0, kind[0]);
  return kIecOK;
}

u8 Event_Calev_Cfg_Function() {
  u8 kind[1];
  if (InBytes(10, kind)) ev_cale_cfg(InBool(8) ? 1 : 0, kind[0]);
  return kIecOK;
}

// In 8 label, 10 month, 12 day, 14 hour, 16 minute, 18 second.
u8 Event_Alarm_Cfg_Function() {
  u8 v[6];
  if (InBytes(8, v)) ev_clk_cfg(v[0], v[1], v[2], v[3], v[4], v[5]);
  return kIecOK;
}

// In/out 8 request; in 10 .. 22 hour, minute, second, year, month, day, weekday. Only a request of
// 1 sets the clock and is answered by 0; the clock normalises a date that does not exist (30
// February is 1 March). A value that does not fit in 8 bits leaves the request at 1 and the clock
// as it was.
u8 Clock_Set_Function() {
  TIMER t;
  if (InUint(8) == 1 && InTime(10, &t)) {
    OutUint(8, 0);
    set_clock(&t);
  }
  return kIecOK;
}
