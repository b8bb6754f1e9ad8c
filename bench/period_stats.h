// Figures of a periodic task's periods (ms): their mean and their deviations from the nominal
// period, how many were late (over 1.5 periods), the deadlines skipped meanwhile and the grid's
// period (the mean with the skipped deadlines counted), printed one row per timer: the timer
// measured first and the bare deadline-keeping reference of the same run (bench/bare_timer.h)
// beneath it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

struct PeriodStats {
  std::size_t count = 0;
  double mean = 0, p99 = 0, max = 0;  // mean period; p99 and maximum of |period - nominal|
  std::size_t late = 0;               // periods longer than 1.5 nominal ones
  long skipped = -1;                  // deadlines skipped meanwhile (-1: not known)
  // The mean time from one deadline to the next, skipped ones counted: the grid's period.
  double grid() const { return skipped < 0 ? 0 : mean * double(count) / double(count + std::size_t(skipped)); }
};

inline PeriodStats Summarise(const std::vector<double>& periods, double nominal, long skipped = -1) {
  PeriodStats s;
  s.skipped = skipped;
  s.count = periods.size();
  if (periods.empty()) return s;
  std::vector<double> dev;
  for (double p : periods) {
    s.mean += p;
    dev.push_back(std::fabs(p - nominal));
    if (p > nominal * 1.5) ++s.late;
  }
  s.mean /= double(periods.size());
  std::sort(dev.begin(), dev.end());
  s.p99 = dev[std::min(dev.size() - 1, dev.size() * 99 / 100)];
  s.max = dev.back();
  return s;
}

inline void PrintPeriodHeader() {
  std::printf("%-34s %8s %12s %10s %10s %6s %8s %10s\n", "ms", "periods", "mean period", "p99 |dev|", "max |dev|", "late",
              "skipped", "grid");
}

inline void PrintPeriodRow(const char* what, const PeriodStats& s) {
  std::printf("%-34s %8zu %12.4f %10.4f %10.4f %6zu", what, s.count, s.mean, s.p99, s.max, s.late);
  if (s.skipped < 0)
    std::printf(" %8s %10s\n", "-", "-");
  else
    std::printf(" %8ld %10.4f\n", s.skipped, s.grid());
}

// The timer's row, the reference's row, and the target on the mean period.
inline void PrintPeriodPair(const char* what, const PeriodStats& timer, const PeriodStats& bare, double nominal,
                            double tolerance) {
  PrintPeriodRow(what, timer);
  PrintPeriodRow("  bare deadline timer, same run", bare);
  std::printf("  mean period %.2f +- %.2f ms: %s (bare timer %+.4f ms from nominal)\n", nominal, tolerance,
              std::fabs(timer.mean - nominal) <= tolerance ? "met" : "missed", bare.mean - nominal);
}
