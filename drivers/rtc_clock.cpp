/*
 * Reads and sets a UTC clock, with one of two implementations compiled in by board. On the AT91
 * board a new time goes to the system clock first and then, split into calendar fields, to the
 * hardware clock. On the host board a reading adds a stored nanosecond offset to the host's time,
 * and a setting stores the difference that makes readings continue from the requested second.
 */
#include "drivers/rtc_clock.h"

#if RTU_BOARD_at91

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include <cstdio>

#include "drivers/board_paths.h"
#include "oem/generation.h"
#include "lzs/lzs_fd.h"

timespec rtc_clock_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

int rtc_clock_set(std::int64_t utc) {
  const timespec ts{time_t(utc), 0};
  if (clock_settime(CLOCK_REALTIME, &ts) != 0) return 0;
  const time_t t = time_t(utc);
  tm b{};
  gmtime_r(&t, &b);
  rtc_time rt{};
  rt.tm_sec = b.tm_sec;
  rt.tm_min = b.tm_min;
  rt.tm_hour = b.tm_hour;
  // rtc_time counts months from 0 and years from 1900 just as tm does, so the fields copy
  // unchanged.
  rt.tm_mday = b.tm_mday;
  rt.tm_mon = b.tm_mon;
  rt.tm_year = b.tm_year;
  rt.tm_wday = b.tm_wday;
  rt.tm_yday = b.tm_yday;
  UniqueFd fd(open(kRtcPath, O_RDWR | O_CLOEXEC));
  if (fd.fd < 0) {
    if constexpr (kLegacyGeneration) {
      std::perror("open rtc");  // the earlier board's messages go to standard error
    } else {
      syslog(LOG_USER | LOG_ERR, "Open /dev/rtc error.");
    }
    return 1;
  }
  ioctl(fd.fd, RTC_SET_TIME, &rt);
  return 1;
}

#else

#include "drivers/host_board.h"

namespace {

constexpr std::int64_t kNsPerSec = 1000000000;

std::int64_t HostNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

}  // namespace

timespec rtc_clock_now() {
  const std::int64_t ns = HostNs() + board_clock_offset_get();
  std::int64_t sec = ns / kNsPerSec, frac = ns % kNsPerSec;
  // Division rounds toward zero, so a time before 1970 leaves a negative fraction: -1500000000 ns
  // gives -1 and -500000000, corrected to -2 and 500000000.
  if (frac < 0) {
    frac += kNsPerSec;
    --sec;
  }
  return timespec{time_t(sec), long(frac)};
}

int rtc_clock_set(std::int64_t utc) {
  if (!board_is_open()) return 0;
  board_clock_offset_set(utc * kNsPerSec - HostNs());
  return 1;
}

#endif
