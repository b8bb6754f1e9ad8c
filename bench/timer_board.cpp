// The controller `rtu` runs on a simulated board of its own with 16 PID loops configured (address
// records in the shared parameter map, working registers written over Modbus) beside its board
// I/O scan. The timer task notes the start of every pass in the board image (drivers/host_board.h);
// the benchmark reads those times and prints the periods' mean and their deviation from 10 ms
// (p99, maximum) while the controller is idle and while 8 Modbus TCP clients load it, with the
// targets (p99 below 0.5 ms, maximum below 2 ms).
#include "bench/timer_board.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_board.h"
#include "drivers/host_board.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr const char* kAddr = "192.168.100.75";
constexpr int kModbusPort = 502;
constexpr int kLoops = 16;
constexpr int kLoopRegs = 20;   // each loop's block of holding registers
constexpr u32 kMapPidAdr = 4400;  // PID address records in the shared parameter map
constexpr std::size_t kPeriods = 2000;
constexpr double kPeriodMs = 10.0;

// Modbus TCP, unit 1: `pdu` sent with transaction `tid`; false unless a reply of `reply_size`
// bytes came for the same transaction and function.
bool Modbus(int fd, unsigned tid, const std::vector<u8>& pdu, std::size_t reply_size) {
  std::vector<u8> req = {u8(tid >> 8), u8(tid), 0, 0, u8((pdu.size() + 1) >> 8), u8(pdu.size() + 1), 1};
  req.insert(req.end(), pdu.begin(), pdu.end());
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
  std::vector<u8> rep(reply_size);
  for (std::size_t got = 0; got < rep.size();) {
    const ssize_t n = recv(fd, rep.data() + got, rep.size() - got, 0);
    if (n <= 0) return false;
    got += std::size_t(n);
  }
  return rep[0] == req[0] && rep[1] == req[1] && rep[7] == pdu[0];
}

// Reads 10 holding registers from 40001.
bool ReadTen(int fd, unsigned tid) { return Modbus(fd, tid, {3, 0, 0, 0, 10}, 29); }

// Writes holding registers from 40001 + `index`.
bool WriteRegs(int fd, unsigned index, const std::vector<u16>& values) {
  std::vector<u8> pdu = {16, u8(index >> 8), u8(index), 0, u8(values.size()), u8(2 * values.size())};
  for (u16 v : values) {
    pdu.push_back(u8(v >> 8));
    pdu.push_back(u8(v));
  }
  return Modbus(fd, 1, pdu, 12);
}

// Loop i on holding registers 40001 + 20 i ...: run state, process value, output, error, set
// point, dead band, limits, Kp, Ti, Td (floats, two registers each), period; enabled.
bool WritePidRecords(const std::string& map_path) {
  const int fd = open(map_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; i < kLoops; ++i) {
    u8 rec[32] = {};
    const u16 base = u16(40001 + kLoopRegs * i);
    const u16 offsets[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14};
    for (int f = 0; f < 12; ++f) LeSet16(rec + 2 * f, u16(base + offsets[f]));
    LeSet16(rec + 24, 1);
    ok = ok && pwrite(fd, rec, sizeof rec, kMapPidAdr + 32 * i) == ssize_t(sizeof rec);
  }
  close(fd);
  return ok;
}

// Set point 1000, process value 700, output 100, Kp 1, Ti 1000, Td 0.5, period 0 (a new output
// every second pass), limits 60000 and 0; then the run state 1.
bool StartPidLoops(int fd) {
  auto words = [](float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return std::vector<u16>{u16(v), u16(v >> 16)};  // low word first
  };
  for (int i = 0; i < kLoops; ++i) {
    std::vector<u16> regs = {0, 700, 100, 0, 1000, 0, 60000, 0};
    for (float f : {1.0f, 1000.0f, 0.5f})
      for (u16 w : words(f)) regs.push_back(w);
    regs.push_back(0);
    const unsigned index = unsigned(kLoopRegs * i);
    if (!WriteRegs(fd, index, regs) || !WriteRegs(fd, index, {1})) return false;
  }
  return true;
}

// Periods in ms of `count` consecutive passes from now, read from the pass ring every 100 ms.
std::vector<double> CollectPeriods(std::size_t count) {
  std::vector<double> periods;
  u32 last = board_watchdog_get();
  u64 last_ns = board_pass_ns(last);
  while (periods.size() < count) {
    usleep(100000);
    const u32 now = board_watchdog_get();
    for (u32 n = last + 1; n <= now && periods.size() < count; ++n) {
      const u64 ns = board_pass_ns(n);
      if (ns && last_ns) periods.push_back(double(ns - last_ns) / 1e6);
      last_ns = ns;
    }
    last = now;
  }
  return periods;
}

void Print(const char* what, const std::vector<double>& periods) {
  double mean = 0;
  std::vector<double> dev;
  for (double p : periods) {
    mean += p;
    dev.push_back(std::fabs(p - kPeriodMs));
  }
  mean /= double(periods.size());
  std::sort(dev.begin(), dev.end());
  const double p99 = dev[std::min(dev.size() - 1, dev.size() * 99 / 100)], max = dev.back();
  std::printf("%-22s %8zu %12.4f %12.4f %12.4f   p99 < 0.5 ms: %s, max < 2 ms: %s\n", what, periods.size(), mean,
              p99, max, p99 < 0.5 ? "met" : "missed", max < 2.0 ? "met" : "missed");
}

// Measures on a running board; false when the loops cannot be set up.
bool Measure(const std::string& dir) {
  if (!board_open((dir + "/board/io").c_str())) return false;
  int fd = -1;
  for (int i = 0; i < 200 && fd < 0; ++i) {
    fd = TcpConnect(kAddr, kModbusPort);
    if (fd < 0) usleep(50000);
  }
  const bool ready = fd >= 0 && WritePidRecords(dir + "/board/.sys_para_map.cfg") && StartPidLoops(fd);
  if (fd >= 0) close(fd);
  if (!ready) {
    board_close();
    return false;
  }
  // The address tests after start-up (the links coming up, the 41st pass) run beside the timer
  // task for a few seconds; the idle figure is taken after them.
  sleep(12);
  std::printf("platform timer task (board I/O scan, %d PID loops), %zu periods each\n", kLoops, kPeriods);
  std::printf("%-22s %8s %12s %12s %12s\n", "ms", "periods", "mean period", "p99 |dev|", "max |dev|");
  Print("idle", CollectPeriods(kPeriods));

  std::atomic<bool> stop{false};
  std::atomic<long> requests{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&] {
      const int s = TcpConnect(kAddr, kModbusPort);
      for (unsigned tid = 0; s >= 0 && !stop.load() && ReadTen(s, tid); ++tid) requests.fetch_add(1);
      if (s >= 0) close(s);
    });
  const std::vector<double> loaded = CollectPeriods(kPeriods);
  stop = true;
  for (auto& t : clients) t.join();
  Print("8 Modbus TCP clients", loaded);
  std::printf("Modbus requests served meanwhile: %ld\n", requests.load());
  board_close();
  return true;
}

}  // namespace

void BenchBoardTimer() {
  if (geteuid() != 0) {
    std::printf("platform timer task: skipped (needs root for the board's network namespaces)\n");
    return;
  }
  signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/rtu-bench.XXXXXX";
  if (!mkdtemp(tmpl)) return;
  const std::string dir = tmpl, sim = std::string(RTU_SOURCE_DIR) + "/tools/sim/sim";
  const bool up = Run({"/usr/bin/python3", sim, "up", dir}, true) == 0 &&
                  Run({"/usr/bin/python3", sim, "start", dir, RTU_PROGRAM}, true) == 0;
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (!up || !EnterNetns("/run/netns/" + JsonString(Slurp(dir + "/sim.json"), "lan")) || !Measure(dir))
    std::printf("platform timer task: the simulated board or its PID loops did not start (see %s)\n", dir.c_str());
  setns(home, CLONE_NEWNET);
  close(home);
  Run({"/usr/bin/python3", sim, "down", dir}, true);
  Run({"/bin/rm", "-rf", dir}, true);
}
