// The earlier board's clock shows UTC: no local-time offset in either direction.
#include <gtest/gtest.h>

#include "common/rtc_time.h"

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
