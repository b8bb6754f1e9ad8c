// Timer-task period on the real clock: the kernel starts as at start-up (no stored program), gets
// a resource with one timer task of period 10 ms and runs on a kernel thread of its own. Each run
// of the task calls a firmware function that notes the monotonic clock and the kernel's tick.
// Prints the periods' mean and their deviation from 10 ms (p99, maximum) and how many were late
// (longer than 15 ms), for the clock and for the tick, beside the same figures of a bare
// deadline-keeping timer measured meanwhile (bench/bare_timer.h). Then the platform's 10 ms
// timer task of the controllers on their simulated boards (bench/timer_board.h).
//
//   bench_timer [PERIODS]
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/ip/lzs_ip.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_tick.h"
#include "oem/nvmem.h"
#include "oem/vexa.h"
#include "bench/bare_timer.h"
#include "bench/bench_board.h"
#include "bench/period_stats.h"
#include "bench/timer_board.h"
#include "tools/testkit/resource.h"

namespace {

constexpr u32 kPeriodMs = 10;

struct Sample {
  double ns;  // monotonic clock
  u32 tick;   // kernel tick, ms
};
std::vector<Sample> samples_l;
std::atomic<size_t> taken_l{0};

double NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Firmware function 0 of table 1: notes when the task runs.
u8 FwNote() {
  const size_t i = taken_l.load(std::memory_order_relaxed);
  if (i < samples_l.size()) {
    samples_l[i] = {NowNs(), LzsEnvGetTickCount()};
    taken_l.store(i + 1, std::memory_order_release);
  }
  return 0;
}
const tLzsIecFB kFwTable[] = {FwNote};

}  // namespace

int main(int argc, char** argv) {
  const size_t periods = argc > 1 ? std::max(10ul, strtoul(argv[1], nullptr, 10)) : 3000;
  samples_l.resize(periods + 1);

  // A working directory of its own: no stored program, the retentive memory in a file.
  char tmpl[] = "/tmp/bench_timer.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(tmpl);
  std::filesystem::create_directory("data_flash");
  if (!NvMemOpen("mram")) return 1;

  init_vexa();
  LzsIecSetFBTable(1, kFwTable, 1);
  // The task calls firmware function 0 of table 1 through the call pair at data offset 0x20.
  Resource res({{"T10", 1, kTaskTimer, 1, kPeriodMs, "CAL 0x20\nRET"}});
  LeSet16(res.Data(0) + 0x18, kResMainInst);
  LeSet16(res.Data(0) + 0x1A, u16(0x4000 | 0));
  if (LzsColdStart() != 0) {
    printf("the resource does not start\n");
    return 1;
  }

  BareTimer bare(periods, kPeriodMs);
  pthread_t kernel;
  if (pthread_create(&kernel, nullptr, vexa_start, nullptr) != 0) return 1;
  // The run takes periods x 10 ms; a kernel that stops running the task ends it early.
  size_t seen = 0;
  for (int quiet = 0; taken_l.load(std::memory_order_acquire) < samples_l.size() && quiet < 20;) {
    usleep(100000);
    const size_t now = taken_l.load(std::memory_order_acquire);
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  pthread_cancel(kernel);  // it waits in its pause, a cancellation point
  pthread_join(kernel, nullptr);

  const size_t n = taken_l.load(std::memory_order_acquire);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(tmpl);
  if (n < 2) {
    printf("the timer task ran %zu times\n", n);
    return 0;
  }
  std::vector<double> clock, tick;
  for (size_t i = 1; i < n; ++i) {
    clock.push_back((samples_l[i].ns - samples_l[i - 1].ns) / 1e6);
    tick.push_back(double(samples_l[i].tick - samples_l[i - 1].tick));
  }
  const std::vector<double> bare_periods = bare.Periods();
  const PeriodStats ref = Summarise(bare_periods, kPeriodMs, long(bare.Skipped()));
  std::printf("kernel timer task, period %u ms, on its kernel thread (%s)\n", kPeriodMs, LoadAverage().c_str());
  PrintPeriodHeader();
  PrintPeriodPair("kernel timer task, monotonic clock", Summarise(clock, kPeriodMs), ref, kPeriodMs, 0.01);
  PrintPeriodPair("kernel timer task, kernel tick", Summarise(tick, kPeriodMs), ref, kPeriodMs, 0.01);
  printf("\n");
  BenchBoardTimer();
  return 0;
}
