/*
 * Raises named events from the local clock once a second and provides the timers that drive this.
 * ev_rtc_init arms a periodic timer; its waiter thread starts rtc_sec_task at an expiry, which
 * copies the settings out of the map, reads the clock and passes both to rtc_sec_check. The
 * ev_*_cfg setters change those settings in place, byte by byte. A timer must come from
 * create_timer before init_timer accepts it, because only handles in the Timers map are armed.
 */
#include "common/rtc_event.h"

#include <sys/timerfd.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>

#include "common/shared_bytes.h"
#include "drivers/rtc_clock.h"
#include "init/param_map.h"
#include "lzs/sched/lzs_sched.h"

u8 (*ev_trigger)(const char* name) = LzsIpTriggerInterruptString;

namespace {

tTimer sec_t = kNoTimer;

u8* EventByte(std::size_t offset) {
  return EVENT_PARA_ADDR ? reinterpret_cast<u8*>(EVENT_PARA_ADDR) + offset : nullptr;
}
void SetEventByte(std::size_t offset, u8 v) {
  if (u8* p = EventByte(offset)) SharedSet8(p, v);
}

// The alarm compares the fields whose match bit is set; a field without its bit must be at its
// start (day 1, hour, minute, second 0) when a larger field is matched.
bool AlarmDue(const TIMER& now, const EventConfig& c) {
  // Bits 4 to 0 select month, day, hour, minute and second. Flags 0x84 with hour 8 are due at
  // 08:00:00 each day; with 0x80 alone nothing is compared, so the alarm is due at every check.
  const u8 f = c.rtc_alarm_lab;
  const bool month = f & 0x10, day = f & 0x08, hour = f & 0x04, minute = f & 0x02, second = f & 0x01;
  int miss = 0;
  if (month && c.rtc_alarm_month != now.month) ++miss;
  if (day ? c.rtc_alarm_day != now.day : month && now.day != 1) ++miss;
  if (hour ? c.rtc_alarm_hour != now.hour : (month || day) && now.hour != 0) ++miss;
  if (minute ? c.rtc_alarm_minute != now.minute : (month || day || hour) && now.minute != 0) ++miss;
  if (second ? c.rtc_alarm_second != now.second : (month || day || hour || minute) && now.second != 0) ++miss;
  return miss == 0;
}

bool TimeEventDue(const TIMER& now, u8 type) {
  const bool minute_start = now.second == 0, hour_start = minute_start && now.minute == 0;
  // Only the low two bits count, so type 6 acts as type 2, midnight; type 3 is noon.
  switch (type & 3) {
    case 0:
      return minute_start;
    case 1:
      return hour_start;
    case 2:
      return hour_start && now.hour == 0;
    default:
      return hour_start && now.hour == 12;
  }
}

bool CalendarEventDue(const TIMER& now, u8 type) {
  if (now.second != 0 || now.minute != 0 || now.hour != 0) return false;
  switch (type & 3) {
    case 0:
      return now.week == 1;  // Monday
    case 1:
      return now.day == 1;
    // Types 2 and 3 both land here: midnight on 1 January.
    default:
      return now.day == 1 && now.month == 1;
  }
}

}  // namespace

void get_clock(TIMER* t) {
  if (t) rtc_local(rtc_clock_now().tv_sec, t);
}

int rtc_set_time(const TIMER* t) {
  if (!t) return 0;
  const i64 utc = rtc_utc(t);
  if (utc < 0) return 0;
  return rtc_clock_set(utc) ? 1 : 0;
}

void ev_sec_cfg(u8 en_lab) { SetEventByte(offsetof(EventConfig, rtc_sec_lab), en_lab & 1); }

void ev_time_cfg(u8 en_lab, u8 type) {
  SetEventByte(offsetof(EventConfig, rtc_timev_lab), en_lab & 1);
  SetEventByte(offsetof(EventConfig, rtc_timev_type), type);
}

void ev_cale_cfg(u8 en_lab, u8 type) {
  SetEventByte(offsetof(EventConfig, rtc_calev_lab), en_lab & 1);
  SetEventByte(offsetof(EventConfig, rtc_calev_type), type);
}

// Unlike the other setters this one stores en_lab whole, since bit 7 enables the alarm and the low
// five bits choose the fields to match.
void ev_clk_cfg(u8 en_lab, u8 month, u8 day, u8 hour, u8 minute, u8 second) {
  SetEventByte(offsetof(EventConfig, rtc_alarm_lab), en_lab);
  SetEventByte(offsetof(EventConfig, rtc_alarm_month), month);
  SetEventByte(offsetof(EventConfig, rtc_alarm_day), day);
  SetEventByte(offsetof(EventConfig, rtc_alarm_hour), hour);
  SetEventByte(offsetof(EventConfig, rtc_alarm_minute), minute);
  SetEventByte(offsetof(EventConfig, rtc_alarm_second), second);
}

void ev_rtc_set() {}

void rtc_sec_check(const TIMER& now, const EventConfig& cfg) {
  if (cfg.rtc_sec_lab) ev_trigger("RTC_SEC");
  if ((cfg.rtc_alarm_lab & 0x80) && AlarmDue(now, cfg)) ev_trigger("RTC_ALARM");
  if (cfg.rtc_timev_lab && TimeEventDue(now, cfg.rtc_timev_type)) ev_trigger("RTC_TIMEV");
  if (cfg.rtc_calev_lab && CalendarEventDue(now, cfg.rtc_calev_type)) ev_trigger("RTC_CALEV");
}

void rtc_sec_task(union sigval) {
  if (!EVENT_PARA_ADDR) return;
  EventConfig cfg;
  // The checks work on a private copy, so a setter running meanwhile cannot change the settings
  // between one event's test and the next.
  SharedCopy(reinterpret_cast<u8*>(&cfg), reinterpret_cast<const u8*>(EVENT_PARA_ADDR), sizeof cfg);
  TIMER now;
  get_clock(&now);
  rtc_sec_check(now, cfg);
}

namespace {

// A timer's descriptor and handler. The waiter thread reads the timer's expiries and starts the
// handler on a thread of its own for each; it ends when the timer is closed.
struct TimerSlot {
  void (*func)(union sigval);
  union sigval v;
  std::atomic<bool> closed{false};
};
std::mutex timers_lock_l;
std::map<int, TimerSlot*>& Timers() {
  static auto* timers = new std::map<int, TimerSlot*>;  // outlives every waiter thread
  return *timers;
}

void Wait(int fd, TimerSlot* slot) {
  for (;;) {
    u64 expiries = 0;
    const ssize_t n = read(fd, &expiries, sizeof expiries);
    // Tested before the handler is started, so the expiry that close_timer forces ends the loop
    // without running the handler.
    if (slot->closed.load()) break;
    // The new thread gets its own copies of func and v, so it may outlive the slot. Nothing waits
    // for it: a handler slower than the interval overlaps with the next one.
    if (n == ssize_t(sizeof expiries)) std::thread(slot->func, slot->v).detach();
  }
  // The waiter closes the descriptor itself, after its last read, so the number cannot be reused
  // for another timer while this thread still reads from it.
  close(fd);
  delete slot;
}

}  // namespace

tTimer create_timer(void (*func)(union sigval), union sigval v) {
  if (!func) {
    syslog(LOG_USER | LOG_ERR, "You must set parament 1(void (*func)(union sigval v).\r\n");
    return kNoTimer;
  }
  const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
  if (fd < 0) {
    syslog(LOG_USER | LOG_ERR, "Timer_create error.\r\n");
    return kNoTimer;
  }
  auto* slot = new TimerSlot{func, v};
  {
    std::lock_guard lk(timers_lock_l);
    Timers()[fd] = slot;
  }
  std::thread(Wait, fd, slot).detach();
  return fd;
}

int init_timer(tTimer t, unsigned time_ms, int flags) {
  itimerspec when{};
  // 1500 ms becomes 1 s and 500000000 ns. With time_ms 0 both parts are zero, which disarms a
  // timerfd instead of firing it at once.
  when.it_value = {time_t(time_ms / 1000), long(time_ms % 1000) * 1000000L};
  if (flags) when.it_interval = when.it_value;
  bool known;
  {
    std::lock_guard lk(timers_lock_l);
    known = Timers().count(t) != 0;
  }
  if (!known || timerfd_settime(t, 0, &when, nullptr) != 0) {
    syslog(LOG_USER | LOG_ERR, "Timer_settime error.\r\n");
    return 0;
  }
  return 1;
}

void close_timer(tTimer t) {
  std::lock_guard lk(timers_lock_l);
  auto it = Timers().find(t);
  if (it == Timers().end()) return;
  // Set before the timer is rearmed, because the waiter looks at the flag as soon as it wakes.
  // From here on the waiter may delete the slot, so it is not touched again below.
  it->second->closed.store(true);
  // An expiry at once wakes the waiter, which sees the timer closed, closes it and ends.
  itimerspec now{};
  // One nanosecond and not 0: an all-zero time would disarm the timer and leave the waiter blocked
  // in read.
  now.it_value.tv_nsec = 1;
  timerfd_settime(t, 0, &now, nullptr);
  Timers().erase(it);
}

void ev_rtc_init() {
  sec_t = create_timer(rtc_sec_task, sigval{0});
  init_timer(sec_t, 1000, 1);
}
