// The clock in local time (UTC + 8 h), the date helpers and the clock events.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/rtc_event.h"
#include "drivers/host_board.h"
#include "init/param_map.h"
#include "tests/oem/temp_dir.h"
#include "tools/testkit/wait_for.h"

namespace {

using Names = std::vector<std::string>;
// Names in the order they were raised. Record is a plain function with no object to hold state, so
// the list lives at namespace scope, where Raised clears it at the start of a test and Take
// empties it.
Names raised_l;
// Stands in for the event trigger. The name is copied into a string, so the caller's pointer need
// not outlive the call.
u8 Record(const char* name) {
  raised_l.push_back(name);
  return 0;
}

// Installs the recording trigger for one test and restores the kernel's afterwards.
struct Raised {
  // This initializer runs before the constructor body, so it saves the trigger in force before
  // Record replaces it.
  decltype(ev_trigger) old = ev_trigger;
  Raised() {
    raised_l.clear();
    ev_trigger = Record;
  }
  // Runs as well when a failed ASSERT leaves the test early, so a later test does not inherit
  // Record.
  ~Raised() { ev_trigger = old; }
  // Moves the names out and leaves an empty list behind, so a loop that calls Take once per row
  // sees just the events of that row.
  Names Take() { return std::exchange(raised_l, {}); }
};

// Days are counted from 2000-01-01 as day 0, and a year below 100 means 2000 plus that year.
// 2001-03-01 is 366 days of 2000, then 31 + 28, which makes 425. Year 10 gives 10 * 365 plus three
// leap days, 3653.
TEST(RtcDate, DiffDay) {
  struct Row {
    int year, month, day, days;
  };
  // Negative results tell which field was refused: -1 the year, -2 the month, -3 the day, -4 a
  // February day outside a leap year's 1 to 29, -5 a February 29 in a common year. Year 100 gets
  // -1 because it is neither a two-digit year nor one from 2000 on.
  const Row rows[] = {
      {2000, 1, 1, 0},      {2001, 3, 1, 425},   {2024, 6, 3, 8920},  {2000, 2, 29, 59},  {2000, 12, 31, 365},
      {2099, 12, 31, 36524}, {99, 1, 1, 36160},   {10, 1, 1, 3653},     {1999, 5, 5, -1},   {100, 1, 1, -1},
      {10, 13, 1, -2},       {2024, 0, 1, -2},    {2023, 4, 31, -3},    {2023, 1, 0, -3},   {2023, 12, 32, -3},
      {2004, 2, 30, -4},     {2024, 2, 0, -4},    {2000, 2, 30, -4},    {2023, 2, 29, -5},  {2100, 2, 29, -5},
  };
  for (const Row& r : rows) EXPECT_EQ(diff_day(r.year, r.month, r.day), r.days) << r.year << "-" << r.month << "-" << r.day;
}

// 2100 divides by 100 but not by 400 and is a common year, while 2000 and 2400 divide by 400 and
// are leap years. A plain test for division by four would pass 2100.
TEST(RtcDate, LeapYears) {
  EXPECT_EQ(leapyear(2000), 1);
  EXPECT_EQ(leapyear(2024), 1);
  EXPECT_EQ(leapyear(2023), 0);
  EXPECT_EQ(leapyear(2100), 0);
  EXPECT_EQ(leapyear(2400), 1);
}

// The year field counts from 2000, so year 0 accepts February 29 and year 1 does not. The weekday
// is not judged: the row with week 9 is still valid.
TEST(RtcDate, FiltDate) {
  struct Row {
    TIMER t;
    int valid;
  };
  // {hour, minute, second, year, month, day, week}
  const Row rows[] = {
      {{0, 0, 0, 0, 2, 29, 0}, 1},     {{23, 59, 59, 99, 12, 31, 0}, 1}, {{12, 0, 0, 24, 4, 30, 9}, 1},
      {{0, 0, 0, 100, 2, 29, 0}, 0},   {{0, 0, 0, 1, 2, 29, 0}, 0},      {{0, 0, 0, 23, 4, 31, 0}, 0},
      {{0, 0, 0, 23, 1, 0, 0}, 0},     {{0, 0, 0, 23, 0, 1, 0}, 0},      {{0, 0, 0, 23, 13, 1, 0}, 0},
      {{24, 0, 0, 23, 1, 1, 0}, 0},    {{0, 60, 0, 23, 1, 1, 0}, 0},     {{0, 0, 60, 23, 1, 1, 0}, 0},
  };
  // A byte-sized field would be streamed as a character, so the casts make the failure message
  // show numbers.
  for (const Row& r : rows)
    EXPECT_EQ(filt_date(&r.t), r.valid) << int(r.t.year) << "-" << int(r.t.month) << "-" << int(r.t.day) << " "
                                        << int(r.t.hour) << ":" << int(r.t.minute) << ":" << int(r.t.second);
}

// Its callers are compiled for the non-legacy build alone. The attribute keeps a legacy build,
// where it has no caller, free of an unused-function warning.
[[maybe_unused]] bool Same(const TIMER& a, const TIMER& b) {
  return a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.year == b.year &&
         a.month == b.month && a.day == b.day && a.week == b.week;
}

#if !RTU_LEGACY  // the earlier board's clock shows UTC: tests/legacy/platform/test_legacy_clock.cpp
// New York lies behind UTC, so a conversion that consulted the process's time zone would miss by
// many hours. The first row adds 8 h to 22:13:20, which gives 06:13:20 on the next day and moves
// the weekday from Tuesday to Wednesday, week 3.
TEST(RtcDate, LocalTimeIsEightHoursAheadOfUtcWhateverTheTimeZone) {
  setenv("TZ", "America/New_York", 1);
  // Makes the C library take up the changed TZ before the first conversion.
  tzset();
  struct Row {
    i64 utc;
    TIMER local;
  };
  // Week counts from Sunday as 0, so Monday is 1 and Saturday 6. Two rows cross into a new year
  // through the 8 h alone.
  const Row rows[] = {
      {1700000000, {6, 13, 20, 23, 11, 15, 3}},  // 2023-11-14 22:13:20 UTC, a Tuesday
      {946684799, {7, 59, 59, 0, 1, 1, 6}},      // 1999-12-31 23:59:59 UTC: Saturday 2000-01-01 locally
      {1709193600, {16, 0, 0, 24, 2, 29, 4}},    // 2024-02-29 08:00:00 UTC, a Thursday
      {1704038400, {0, 0, 0, 24, 1, 1, 1}},      // 2023-12-31 16:00:00 UTC: Monday 2024-01-01 00:00:00
  };
  for (const Row& r : rows) {
    TIMER t{};
    rtc_local(r.utc, &t);
    EXPECT_TRUE(Same(t, r.local)) << r.utc;
    // The way back must rest on the date and time alone. None of the rows has week 5, so each of
    // them hands rtc_utc a wrong weekday.
    TIMER no_week = r.local;
    no_week.week = 5;  // plays no part
    EXPECT_EQ(rtc_utc(&no_week), r.utc);
  }
  // The environment belongs to the whole process, and later tests would otherwise run in New York
  // time.
  unsetenv("TZ");
  tzset();
}
#endif

// The clock-setting tests run on the host board only: on the board (and in an emulator running
// the board's build as root) setting the clock sets the machine's own clock.
#if RTU_BOARD_host
struct HostClock : ::testing::Test {
  TempDir dir;
  HostClock() { board_open((dir / "io").c_str()); }
  // A destructor body runs before the members are destroyed, so the board is closed while its
  // directory still exists.
  ~HostClock() override { board_close(); }
};

#if !RTU_LEGACY  // the earlier board's clock shows UTC: tests/legacy/platform/test_legacy_clock.cpp
// The board's time is the host's clock plus an offset, and setting the clock changes that offset.
// The expected offset is the target, 1709179200 s, less the host's present time, in nanoseconds.
TEST_F(HostClock, SetClockMovesOnlyTheBoardOffsetAndRaisesAckupd) {
  Raised raised;
  timespec before{};
  // Read before set_clock, so the expected offset differs from the real one by the time that
  // passes between the two. The tolerance of 60e9 ns allows a minute for that.
  clock_gettime(CLOCK_REALTIME, &before);
  const TIMER leap_noon{12, 0, 0, 24, 2, 29, 0};  // 2024-02-29 12:00:00 local = 04:00:00 UTC
  set_clock(&leap_noon);
  EXPECT_EQ(raised.Take(), Names{"RTC_ACKUPD"});
  const i64 expected_ns = (1709179200 - i64(before.tv_sec)) * 1000000000 - before.tv_nsec;
  EXPECT_NEAR(double(board_clock_offset_get()), double(expected_ns), 60e9);  // the host's clock is left alone

  TIMER now{};
  // The time was set with week 0, yet week 4 comes back: the weekday is worked out from the date,
  // a Thursday.
  get_clock(&now);
  // Read at once: the same second, or the next one on a slow machine.
  EXPECT_TRUE(Same(now, {12, 0, 0, 24, 2, 29, 4}) || Same(now, {12, 0, 1, 24, 2, 29, 4}))
      << int(now.hour) << ":" << int(now.minute) << ":" << int(now.second);
}
#endif

// rtc_set_time reports the failure with 0 and raises nothing, while set_clock raises its
// acknowledgement even so. One name for the two calls shows both.
TEST(RtcClock, WithoutAClockTheTimeStaysButAckupdIsRaised) {
  Raised raised;
  // Closing first makes the result independent of whether a board was left open before.
  board_close();
  const TIMER t{12, 0, 0, 24, 2, 29, 0};
  EXPECT_EQ(rtc_set_time(&t), 0);
  set_clock(&t);
  // The earlier board raises no clock events, the acknowledgement included.
  EXPECT_EQ(raised.Take(), kLegacyGeneration ? Names{} : Names{"RTC_ACKUPD"});
}
#endif

// Clock-event settings: only the acting fields, the rest zero.
EventConfig Events(u8 sec, u8 alarm, TIMER at, u8 timev, u8 timev_type, u8 calev, u8 calev_type) {
  EventConfig c{};
  c.rtc_sec_lab = sec;
  c.rtc_alarm_lab = alarm;
  // An alarm takes five fields of the time. The year and week of `at` are dropped, so an alarm
  // cannot be bound to them.
  c.rtc_alarm_month = at.month;
  c.rtc_alarm_day = at.day;
  c.rtc_alarm_hour = at.hour;
  c.rtc_alarm_minute = at.minute;
  c.rtc_alarm_second = at.second;
  c.rtc_timev_lab = timev;
  c.rtc_timev_type = timev_type;
  c.rtc_calev_lab = calev;
  c.rtc_calev_type = calev_type;
  return c;
}
// The flags byte holds the enable bit 0x80 together with the bits that select the fields to match,
// so a caller passes both in one value.
EventConfig Alarm(u8 flags, TIMER at) { return Events(0, flags, at, 0, 0, 0, 0); }
EventConfig TimeEvent(u8 type) { return Events(0, 0, {}, 1, type, 0, 0); }
EventConfig CalendarEvent(u8 type) { return Events(0, 0, {}, 0, 0, 1, type); }

// rtc_sec_check gets the time as an argument, so each row stands for one second of the clock and
// nothing waits. Comparing whole lists also catches an extra event or a wrong order.
TEST(RtcEvents, EachKindFiresAtItsBoundarySecondOnly) {
  Raised raised;
  const Names none, sec{"RTC_SEC"}, alarm{"RTC_ALARM"}, timev{"RTC_TIMEV"}, calev{"RTC_CALEV"};
  // The day stays 0 here, and still the alarm fires on 1 June: with the month alone selected, the
  // smaller fields must be at their lowest values and are not taken from the setting.
  const TIMER june{0, 0, 0, 0, 6, 0, 0};
  const TIMER five_oclock{5, 0, 0, 0, 0, 0, 0};
  const TIMER exact{8, 30, 15, 0, 3, 17, 0};
  const TIMER half_minute{0, 0, 30, 0, 0, 0, 0};
  struct Row {
    const char* what;
    EventConfig cfg;
    TIMER now;  // {hour, minute, second, year, month, day, week}
    Names expected;
  };
  // In the alarm flags 0x10 selects the month, 0x04 the hour and 0x01 the second, so 0x84 is
  // enable plus hour. Time type 7 acts as 7 & 3 = 3, noon. The last row needs a Monday at
  // midnight, 2024-01-01, so that all four kinds fall due together.
  const Row rows[] = {
      {"second event", Events(1, 0, {}, 0, 0, 0, 0), {13, 37, 42, 24, 5, 17, 5}, sec},
      {"second event off", Events(0, 0, {}, 0, 0, 0, 0), {0, 0, 0, 24, 1, 1, 1}, none},
      {"alarm month: 1 June midnight", Alarm(0x90, june), {0, 0, 0, 24, 6, 1, 6}, alarm},
      {"alarm month: a second late", Alarm(0x90, june), {0, 0, 1, 24, 6, 1, 6}, none},
      {"alarm month: 2 June", Alarm(0x90, june), {0, 0, 0, 24, 6, 2, 0}, none},
      {"alarm month: 1 July", Alarm(0x90, june), {0, 0, 0, 24, 7, 1, 1}, none},
      {"alarm hour: 05:00:00 any day", Alarm(0x84, five_oclock), {5, 0, 0, 24, 9, 13, 5}, alarm},
      {"alarm hour: 05:01:00", Alarm(0x84, five_oclock), {5, 1, 0, 24, 9, 13, 5}, none},
      {"alarm hour: 06:00:00", Alarm(0x84, five_oclock), {6, 0, 0, 24, 9, 13, 5}, none},
      {"alarm enable only: every second", Alarm(0x80, {}), {13, 37, 42, 24, 5, 17, 5}, alarm},
      {"alarm all fields", Alarm(0x9F, exact), {8, 30, 15, 24, 3, 17, 0}, alarm},
      {"alarm all fields, second differs", Alarm(0x9F, exact), {8, 30, 16, 24, 3, 17, 0}, none},
      {"alarm second: every minute", Alarm(0x81, half_minute), {17, 4, 30, 24, 3, 17, 0}, alarm},
      {"alarm without enable bit", Alarm(0x1F, exact), {8, 30, 15, 24, 3, 17, 0}, none},
      {"every minute", TimeEvent(0), {9, 41, 0, 24, 3, 17, 0}, timev},
      {"every minute, second 1", TimeEvent(0), {9, 41, 1, 24, 3, 17, 0}, none},
      {"every hour", TimeEvent(1), {9, 0, 0, 24, 3, 17, 0}, timev},
      {"every hour, minute 1", TimeEvent(1), {9, 1, 0, 24, 3, 17, 0}, none},
      {"every day at midnight", TimeEvent(2), {0, 0, 0, 24, 3, 17, 0}, timev},
      {"every day at midnight, 01:00", TimeEvent(2), {1, 0, 0, 24, 3, 17, 0}, none},
      {"every day at noon", TimeEvent(3), {12, 0, 0, 24, 3, 17, 0}, timev},
      {"every day at noon, midnight", TimeEvent(3), {0, 0, 0, 24, 3, 17, 0}, none},
      {"type's low two bits only", TimeEvent(7), {12, 0, 0, 24, 3, 17, 0}, timev},
      {"Monday", CalendarEvent(0), {0, 0, 0, 24, 3, 18, 1}, calev},
      {"Monday, a second late", CalendarEvent(0), {0, 0, 1, 24, 3, 18, 1}, none},
      {"Tuesday", CalendarEvent(0), {0, 0, 0, 24, 3, 19, 2}, none},
      {"first of the month", CalendarEvent(1), {0, 0, 0, 24, 3, 1, 5}, calev},
      {"second of the month", CalendarEvent(1), {0, 0, 0, 24, 3, 2, 6}, none},
      {"1 January", CalendarEvent(2), {0, 0, 0, 25, 1, 1, 3}, calev},
      {"1 February", CalendarEvent(2), {0, 0, 0, 25, 2, 1, 6}, none},
      {"1 January, type 3", CalendarEvent(3), {0, 0, 0, 25, 1, 1, 3}, calev},
      {"all in one second, in order", Events(1, 0x80, {}, 1, 2, 1, 0), {0, 0, 0, 24, 1, 1, 1},
       {"RTC_SEC", "RTC_ALARM", "RTC_TIMEV", "RTC_CALEV"}},
  };
  for (const Row& r : rows) {
    rtc_sec_check(r.now, r.cfg);
    EXPECT_EQ(raised.Take(), r.expected) << r.what;
  }
}

// The on/off settings keep the low bit of their argument: 3 and 0xFF store 1, 0xFE stores 0.
TEST(RtcEvents, SettingsChangeOnlyTheirFieldsOfTheMap) {
  EventConfig block{};
  // A marker in a field that belongs to none of the clock settings. It must still be there after
  // all the calls.
  block.reset_lab = 0x5A;
  EventConfig* const old = EVENT_PARA_ADDR;
  // The setters write through this pointer. It must be put back before the function ends, because
  // `block` lives on the stack.
  EVENT_PARA_ADDR = &block;
  ev_sec_cfg(3);
  ev_time_cfg(0xFE, 3);
  ev_cale_cfg(0xFF, 2);
  ev_clk_cfg(0x9F, 6, 1, 12, 30, 45);
  ev_rtc_set();
  EVENT_PARA_ADDR = old;
  EXPECT_EQ(block.rtc_sec_lab, 1);
  EXPECT_EQ(block.rtc_timev_lab, 0);
  EXPECT_EQ(block.rtc_timev_type, 3);
  EXPECT_EQ(block.rtc_calev_lab, 1);
  EXPECT_EQ(block.rtc_calev_type, 2);
  EXPECT_EQ(block.rtc_alarm_lab, 0x9F);  // the whole byte: enable and match bits
  EXPECT_EQ(block.rtc_alarm_month, 6);
  EXPECT_EQ(block.rtc_alarm_day, 1);
  EXPECT_EQ(block.rtc_alarm_hour, 12);
  EXPECT_EQ(block.rtc_alarm_minute, 30);
  EXPECT_EQ(block.rtc_alarm_second, 45);
  EXPECT_EQ(block.reset_lab, 0x5A);
}

// The handler looks at the map on each call, not at a copy taken earlier. The first call raises
// RTC_SEC, the second finds the label cleared and raises nothing, so one name is left.
TEST(RtcEvents, SecondHandlerReadsTheSettingsInTheMap) {
  Raised raised;
  EventConfig block = Events(1, 0, {}, 0, 0, 0, 0);
  EventConfig* const old = EVENT_PARA_ADDR;
  EVENT_PARA_ADDR = &block;
  rtc_sec_task(sigval{0});
  block.rtc_sec_lab = 0;
  rtc_sec_task(sigval{0});
  EVENT_PARA_ADDR = old;
  EXPECT_EQ(raised.Take(), Names{"RTC_SEC"});
}

// Atomic because the timer's function may run on another thread than the test that polls the sum.
std::atomic<int> expiries_l{0};

// A null function yields kNoTimer, and starting kNoTimer or a closed timer returns 0 where a
// started one returns 1.
TEST(RtcTimer, RunsItsFunctionOnEachExpiryAndRefusesNone) {
  EXPECT_EQ(create_timer(nullptr, sigval{0}), kNoTimer);
  EXPECT_EQ(init_timer(kNoTimer, 1000, 1), 0);
  // The lambda captures nothing, so its argument is its sole input. Each expiry adds the 2 given
  // here, which proves that the value is handed through.
  const tTimer t = create_timer([](sigval v) { expiries_l.fetch_add(v.sival_int); }, sigval{2});
  ASSERT_NE(t, kNoTimer);
  ASSERT_EQ(init_timer(t, 5, 1), 1);
  // init_timer was called once, so a sum of 6 also shows that the timer repeats. The 30 s are an
  // upper bound for a slow machine, not the expected wait.
  EXPECT_TRUE(WaitFor([] { return expiries_l.load() >= 6; }, std::chrono::seconds(30)));  // three expiries
  close_timer(t);
  EXPECT_EQ(init_timer(t, 5, 1), 0);  // gone
}

}  // namespace
