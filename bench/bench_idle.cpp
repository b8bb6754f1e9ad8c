// Idle CPU of the controllers: `rtu` on the simulated board and, where it is built, `rtu_legacy`
// on the simulated earlier board, both started, left alone for their start-up work and then
// measured over the same 60 s window without any client: the CPU time of all their threads (the
// scheduler's own account, /proc/PID/task/*/schedstat) as a share of one core, and their wake-ups
// a second. Beside them, in the same window, a bare timer that wakes every 10 ms in a process and
// session of its own (bench/bare_timer.h): its share, and its CPU per wake-up, which on a loaded
// machine is most of what a wake-up costs; the floor of a program is its wake-ups at that cost.
// The threads that wake most are listed with their share, for the profile. Prints figures and
// never fails on them; needs root for the boards' namespaces (skipped otherwise).
//
//   bench_idle [SECONDS]     default 60
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_timer.h"
#include "bench/bench_board.h"

namespace {

struct Usage {
  double cpu_ns = 0;
  double wakes = 0;  // times a thread was put on a processor
};

// Per thread of `pid` (the process itself for a single-threaded one).
std::map<int, Usage> Sample(int pid) {
  std::map<int, Usage> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream f(Slurp(dir + "/" + e->d_name + "/schedstat"));
    Usage u;
    double wait = 0;
    if (f >> u.cpu_ns >> wait >> u.wakes) out[std::atoi(e->d_name)] = u;
  }
  closedir(d);
  return out;
}

struct Board {
  const char* name;
  const char* program;
  const char* board;
  std::string dir;
  int pid = 0;
  std::map<int, Usage> before;
};

bool Start(Board& b, const std::string& sim) {
  char tmpl[] = "/tmp/rtu-bench-idle.XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  b.dir = tmpl;
  if (Run({"/usr/bin/python3", sim, "up", b.dir, "--board", b.board}, true) != 0 ||
      Run({"/usr/bin/python3", sim, "start", b.dir, b.program}, true) != 0)
    return false;
  std::ifstream io(b.dir + "/board/io", std::ios::binary);
  io.seekg(8);
  io.read(reinterpret_cast<char*>(&b.pid), 4);
  return b.pid > 0;
}

void Stop(const Board& b, const std::string& sim) {
  if (b.dir.empty()) return;
  Run({"/usr/bin/python3", sim, "down", b.dir}, true);
  Run({"/bin/rm", "-rf", b.dir}, true);
}

// Prints the program's figures over `secs`; the bare timer's CPU per wake-up gives its floor.
void Report(const Board& b, double secs, double ref_ns_per_wake) {
  const std::map<int, Usage> after = Sample(b.pid);
  struct Row {
    int tid;
    Usage d;
  };
  std::vector<Row> rows;
  Usage total;
  for (const auto& [tid, u] : after) {
    const auto it = b.before.find(tid);
    const Usage was = it == b.before.end() ? Usage{} : it->second;
    const Usage d{u.cpu_ns - was.cpu_ns, u.wakes - was.wakes};
    total.cpu_ns += d.cpu_ns;
    total.wakes += d.wakes;
    rows.push_back({tid, d});
  }
  const double share = 100 * total.cpu_ns / 1e9 / secs;
  std::printf("%-11s %8.2f %% of a core %9.0f wake-ups/s   floor at the bare cost per wake-up %6.2f %%   target <= 2 %%: %s\n",
              b.name, share, total.wakes / secs, 100 * total.wakes * ref_ns_per_wake / 1e9 / secs,
              share <= 2 ? "met" : "missed");
  std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.d.wakes > y.d.wakes; });
  for (const Row& r : rows) {
    if (r.d.wakes / secs < 5) break;
    std::printf("    thread %-7d %6.2f %% %9.0f wake-ups/s\n", r.tid, 100 * r.d.cpu_ns / 1e9 / secs, r.d.wakes / secs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::printf("bench_idle: skipped (needs root for the boards' network namespaces)\n");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  const int secs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const std::string sim = std::string(RTU_SOURCE_DIR) + "/tools/sim/sim";
  std::vector<Board> boards = {{"rtu", RTU_PROGRAM, "current", "", 0, {}}};
#ifdef RTU_LEGACY_PROGRAM
  boards.push_back({"rtu_legacy", RTU_LEGACY_PROGRAM, "earlier", "", 0, {}});
#endif
  bool up = true;
  for (Board& b : boards) up = up && Start(b, sim);
  if (up) {
    // The start-up work (links coming up, the address tests of the first passes) is left behind.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    BareTimer bare(std::size_t(secs) * 100, 10);
    const auto ref_before = Sample(bare.pid());
    for (Board& b : boards) b.before = Sample(b.pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(secs));
    const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto ref_after = Sample(bare.pid());
    Usage ref;
    for (const auto& [tid, u] : ref_after) {
      ref.cpu_ns += u.cpu_ns - ref_before.at(tid).cpu_ns;
      ref.wakes += u.wakes - ref_before.at(tid).wakes;
    }
    const double per_wake = ref.wakes > 0 ? ref.cpu_ns / ref.wakes : 0;
    std::printf("idle CPU over %.0f s without clients (%s)\n", window, LoadAverage().c_str());
    std::printf("%-11s %8.2f %% of a core %9.0f wake-ups/s   %.1f us of CPU per wake-up\n", "bare 10 ms",
                100 * ref.cpu_ns / 1e9 / window, ref.wakes / window, per_wake / 1e3);
    for (const Board& b : boards) Report(b, window, per_wake);
  } else {
    std::printf("bench_idle: a simulated board did not start\n");
  }
  for (const Board& b : boards) Stop(b, sim);
  return 0;
}
