// Modbus TCP benchmark: requests per second and latency (median, p99) of the controller `rtu` on
// the simulated board, with 1 and with 8 clients, and in the same run, under the same client load,
// of a reference slave built on libmodbus's modbus_reply (ref_slave) in the same namespace; both
// figures and their ratio are printed, with the peak resident memory of `rtu` under the load. Where
// the second program is built, `rtu_legacy` on the simulated earlier board (base port + 2, one
// thread per connection) is measured in the same run under the same load. The clients run in the
// board's LAN namespace and read 10 holding registers per request. Prints figures and never fails
// on them; needs root for the board's namespaces (skipped otherwise).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_board.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAddr = "192.168.100.75";
constexpr int kRtuPort = 502;
constexpr int kRefPort = 1502;
constexpr const char* kLegacyAddr = "192.168.100.128";  // the earlier board's eth0
constexpr int kLegacyPort = 1503;                        // its default base port 1501 + 2
constexpr int kRequests = 40000;  // per measurement, shared by its clients
constexpr int kWarmup = 300;      // per client, not measured

const char* addr_l = kAddr;  // the board measured now
int Connect(int port) { return TcpConnect(addr_l, port); }

// One request (read 10 holding registers from 40001) and its whole reply; false on any failure.
bool Exchange(int fd, unsigned tid) {
  unsigned char req[12] = {u_char(tid >> 8), u_char(tid), 0, 0, 0, 6, 1, 3, 0, 0, 0, 10};
  if (send(fd, req, sizeof req, MSG_NOSIGNAL) != ssize_t(sizeof req)) return false;
  unsigned char rep[29];
  std::size_t got = 0;
  while (got < sizeof rep) {
    const ssize_t n = recv(fd, rep + got, sizeof rep - got, 0);
    if (n <= 0) return false;
    got += std::size_t(n);
  }
  return rep[0] == req[0] && rep[1] == req[1] && rep[7] == 3 && rep[8] == 20;
}

struct Result {
  double rate = 0, median_us = 0, p99_us = 0;
  int failures = 0;
};

Result Measure(int port, int clients) {
  std::vector<std::vector<double>> lat(static_cast<std::size_t>(clients));
  std::vector<int> failed(static_cast<std::size_t>(clients));
  const int each = kRequests / clients;
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      const int fd = Connect(port);
      if (fd < 0) {
        failed[std::size_t(c)] = each;
        return;
      }
      for (int i = 0; i < kWarmup; ++i) Exchange(fd, unsigned(i));
      lat[std::size_t(c)].reserve(std::size_t(each));
      for (int i = 0; i < each; ++i) {
        const auto t0 = Clock::now();
        if (!Exchange(fd, unsigned(i))) {
          failed[std::size_t(c)] = each - i;
          break;
        }
        lat[std::size_t(c)].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      close(fd);
    });
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  Result r;
  for (int c = 0; c < clients; ++c) {
    all.insert(all.end(), lat[std::size_t(c)].begin(), lat[std::size_t(c)].end());
    r.failures += failed[std::size_t(c)];
  }
  if (all.empty()) return r;
  std::sort(all.begin(), all.end());
  r.rate = double(all.size()) / secs;  // warm-up included in the time: a slightly low figure
  r.median_us = all[all.size() / 2];
  r.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return r;
}

// Measures `rtu_legacy` on a simulated earlier board of its own, under the same load; prints its
// rows beside the others' 8-client rate `ref_rate8`.
void MeasureLegacy(const std::string& sim, double ref_rate8) {
  char tmpl[] = "/tmp/rtu-bench-legacy.XXXXXX";
  if (!mkdtemp(tmpl)) return;
  const std::string dir = tmpl;
  if (Run({"/usr/bin/python3", sim, "up", dir, "--board", "earlier"}, true) != 0 ||
      Run({"/usr/bin/python3", sim, "start", dir, RTU_LEGACY_PROGRAM}, true) != 0) {
    std::printf("bench_modbus: the simulated earlier board did not start (see %s)\n", dir.c_str());
    Run({"/usr/bin/python3", sim, "down", dir}, true);
    return;
  }
  const std::string lan = JsonString(Slurp(dir + "/sim.json"), "lan");
  const int home = open("/proc/self/ns/net", O_RDONLY);
  if (EnterNetns("/run/netns/" + lan)) {
    addr_l = kLegacyAddr;
    for (int i = 0; i < 200; ++i) {
      const int a = Connect(kLegacyPort);
      if (a >= 0) {
        close(a);
        break;
      }
      usleep(50000);
    }
    for (int clients : {1, 8}) {
      const Result r = Measure(kLegacyPort, clients);
      std::printf("%-10s %-7d %12.0f %12.1f %10.1f %9d\n", "rtu_legacy", clients, r.rate, r.median_us, r.p99_us,
                  r.failures);
      if (clients == 8)
        std::printf("ratio rtu_legacy/libmodbus with 8 clients: %.2f\n", ref_rate8 > 0 ? r.rate / ref_rate8 : 0.0);
    }
    addr_l = kAddr;
    setns(home, CLONE_NEWNET);
  }
  close(home);
  Run({"/usr/bin/python3", sim, "down", dir}, true);
  Run({"/bin/rm", "-rf", dir}, true);
}

long VmHwmKiB(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::printf("bench_modbus: skipped (needs root for the board's network namespaces)\n");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/rtu-bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 0;
  const std::string dir = tmpl;
  const std::string sim = std::string(RTU_SOURCE_DIR) + "/tools/sim/sim";
  if (Run({"/usr/bin/python3", sim, "up", dir}, true) != 0 ||
      Run({"/usr/bin/python3", sim, "start", dir, RTU_PROGRAM}, true) != 0) {
    std::printf("bench_modbus: the simulated board did not start (see %s)\n", dir.c_str());
    Run({"/usr/bin/python3", sim, "down", dir}, true);
    return 0;
  }
  const std::string state = Slurp(dir + "/sim.json");
  const std::string ctl = JsonString(state, "ctl"), lan = JsonString(state, "lan");
  int rtu_pid = 0;
  {
    std::ifstream io(dir + "/board/io", std::ios::binary);
    io.seekg(8);
    io.read(reinterpret_cast<char*>(&rtu_pid), 4);
  }
  const pid_t ref = Spawn({"/bin/ip", "netns", "exec", ctl, REF_SLAVE, kAddr, std::to_string(kRefPort)}, true);
  const int home = open("/proc/self/ns/net", O_RDONLY);
  if (EnterNetns("/run/netns/" + lan)) {
    for (int i = 0; i < 200; ++i) {  // both slaves accept connections
      const int a = Connect(kRtuPort), b = Connect(kRefPort);
      if (a >= 0) close(a);
      if (b >= 0) close(b);
      if (a >= 0 && b >= 0) break;
      usleep(50000);
    }
    std::printf("Modbus TCP, read 10 holding registers, %d requests per measurement\n", kRequests);
    std::printf("%-10s %-7s %12s %12s %10s %9s\n", "slave", "clients", "requests/s", "median us", "p99 us", "failures");
    double ref_rate8 = 0;
    for (int clients : {1, 8}) {
      const Result r = Measure(kRtuPort, clients);
      const Result l = Measure(kRefPort, clients);
      std::printf("%-10s %-7d %12.0f %12.1f %10.1f %9d\n", "rtu", clients, r.rate, r.median_us, r.p99_us, r.failures);
      std::printf("%-10s %-7d %12.0f %12.1f %10.1f %9d\n", "libmodbus", clients, l.rate, l.median_us, l.p99_us,
                  l.failures);
      if (clients == 8) ref_rate8 = l.rate;
      std::printf("ratio rtu/libmodbus with %d client%s: %.2f%s\n", clients, clients > 1 ? "s" : "",
                  l.rate > 0 ? r.rate / l.rate : 0.0,
                  clients == 8 ? (r.rate >= l.rate ? "  (target >= 1: met)" : "  (target >= 1: missed)") : "");
      if (clients == 8)
        std::printf("p99 of rtu with 8 clients: %.1f us  (target < 1000 us: %s)\n", r.p99_us,
                    r.p99_us < 1000 ? "met" : "missed");
    }
    const long hwm = VmHwmKiB(rtu_pid);
    std::printf("peak resident memory of rtu (VmHWM): %ld KiB  (target < 24 MiB: %s)\n", hwm,
                hwm >= 0 && hwm < 24 * 1024 ? "met" : "missed");
    setns(home, CLONE_NEWNET);
#ifdef RTU_LEGACY_PROGRAM
    MeasureLegacy(sim, ref_rate8);
#endif
  }
  close(home);
  if (ref > 0) {
    kill(ref, SIGTERM);
    waitpid(ref, nullptr, 0);
  }
  Run({"/usr/bin/python3", sim, "down", dir}, true);
  Run({"/bin/rm", "-rf", dir}, true);
  return 0;
}
