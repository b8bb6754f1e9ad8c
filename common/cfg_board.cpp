/*
 * Gives the configuration service one set of calls for the clock, analogue values, PID loops and
 * parameter block lock, with two sets of bodies chosen by which headers exist. With the clock
 * event, PID and board I/O headers present, the calls go to those units; otherwise the clock is
 * the host's time plus a stored offset.
 */
#include "common/cfg_board.h"

#include <cstring>

#if __has_include("common/rtc_event.h") && __has_include("common/pid.h") && __has_include("drivers/board_io.h")
#include "common/pid.h"
#include "common/rtc_event.h"
#include "drivers/board_io.h"
#include "init/sys_para.h"

// The clock is copied as raw bytes both ways, so the fields must also keep the same order, which
// this check does not cover.
static_assert(sizeof(TIMER) == sizeof(CfgClock));

void cfg_clock_get(CfgClock* c) {
  TIMER t;
  get_clock(&t);
  std::memcpy(c, &t, sizeof t);
}

void cfg_clock_set(const CfgClock* c) {
  TIMER t;
  std::memcpy(&t, c, sizeof t);
  set_clock(&t);
}

void cfg_ai_org(u16 out[8]) {
  // Each value is read whole, but the eight may come from different updates.
  for (int i = 0; i < 8; ++i) out[i] = std::atomic_ref<u16>(ai_org[i]).load(std::memory_order_relaxed);
}

void cfg_ad_status(u16 raw[4], float value[4]) {
  const SysAdBuffer& b = sys_ad_buf;
  raw[0] = b.ad0_p, raw[1] = b.ad1_p, raw[2] = b.ad2_p, raw[3] = b.ad3_p;
  value[0] = b.ad0_f, value[1] = b.ad1_f, value[2] = b.ad2_f, value[3] = b.ad3_f;
}

void cfg_pid_fill() { pid_fill_data(); }
void cfg_pid_close_all() { close_all_pid(); }

std::unique_lock<std::mutex> cfg_syspara_try_lock() { return std::unique_lock<std::mutex>(mutex_syspara, std::try_to_lock); }

#else
// The board's clock, analogue and PID units are not part of this build yet: the host board's
// clock offset stands in for the clock, and the other values are zero.
#include <time.h>

#include "drivers/host_board.h"
#include "init/param_defaults.h"

namespace {
std::mutex syspara_l;
constexpr i64 kLocalOffset = 8 * 3600;
}  // namespace

void cfg_clock_get(CfgClock* c) {
  // Adding the 8 hours before gmtime_r gives local fields whatever the host's time zone: 20:00 UTC
  // reads 04:00 the next day.
  const time_t now = time(nullptr) + time_t(board_clock_offset_get() / 1000000000) + kLocalOffset;
  tm t;
  gmtime_r(&now, &t);
  *c = CfgClock{u8(t.tm_hour), u8(t.tm_min), u8(t.tm_sec), u8(t.tm_year - 100), u8(t.tm_mon + 1), u8(t.tm_mday),
                u8(t.tm_wday)};
}

void cfg_clock_set(const CfgClock* c) {
  tm t{};
  // Year 25 becomes 125, counted from 1900.
  t.tm_year = c->year + 100;
  t.tm_mon = c->month - 1;
  t.tm_mday = c->day;
  t.tm_hour = c->hour;
  t.tm_min = c->minute;
  t.tm_sec = c->second;
  const time_t want = timegm(&t) - kLocalOffset;
  // Only the difference from the host's time is stored, in nanoseconds; the host's clock stays
  // untouched.
  board_clock_offset_set(i64(want - time(nullptr)) * 1000000000);
}

void cfg_ai_org(u16 out[8]) { std::memset(out, 0, 8 * sizeof(u16)); }

void cfg_ad_status(u16 raw[4], float value[4]) {
  for (int i = 0; i < 4; ++i) raw[i] = 0, value[i] = 0;
}

void cfg_pid_fill() {}
void cfg_pid_close_all() { close_all_pid(); }

std::unique_lock<std::mutex> cfg_syspara_try_lock() { return std::unique_lock<std::mutex>(syspara_l, std::try_to_lock); }
#endif
