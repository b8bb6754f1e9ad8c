// The earlier board's clock shows UTC: no local-time offset in either direction; setting it raises
// no event.
#include <gtest/gtest.h>

#include "common/rtc_event.h"
#include "common/rtc_time.h"
#include "drivers/host_board.h"
#include "tests/oem/temp_dir.h"

namespace {

TEST(LegacyClock, ClockValuesAreUtc) {
  // 2024-03-01 12:30:00 UTC is second 1709296200 (2024-01-01 is 1704067200, 60 days later).
  TIMER t{};
  rtc_local(1709296200, &t);
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.year, 24);
  EXPECT_EQ(t.week, 5);  // a Friday
  const TIMER noon{12, 30, 0, 24, 3, 1, 0};
  EXPECT_EQ(rtc_utc(&noon), 1709296200);
}

}  // namespace

namespace {

u32 events_l = 0;
u8 CountEvent(const char*) {
  ++events_l;
  return 0;
}

// Setting the clock (device blocks, configuration service, the host board's tool) raises no
// "RTC_ACKUPD": the earlier board's program raises no clock events.
TEST(LegacyClock, SettingTheClockRaisesNoEvent) {
  TempDir dir;
  ASSERT_TRUE(board_open((dir / "io").c_str()));
  u8 (*saved)(const char*) = ev_trigger;
  ev_trigger = CountEvent;
  events_l = 0;
  const TIMER noon{12, 30, 0, 24, 3, 1, 5};
  set_clock(&noon);
  TIMER now{};
  get_clock(&now);
  EXPECT_EQ(now.year, 24);
  EXPECT_EQ(now.month, 3);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 12);  // UTC, as set
  EXPECT_EQ(now.minute, 30);
  EXPECT_EQ(events_l, 0u);
  ev_trigger = saved;
  board_close();
}

}  // namespace
