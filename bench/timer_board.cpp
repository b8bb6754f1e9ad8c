// The controller `rtu` runs on a simulated board of its own with 16 PID loops configured (address
// records in the shared parameter map, working registers written over Modbus) beside its board
// I/O scan; then `rtu_legacy`, where it is built, on a simulated earlier board (its 10 ms cycle,
// no PID loops). The timer task notes the start of every pass in the board image
// (drivers/host_board.h); the benchmark reads those times and prints the periods' mean and their
// deviation from 10 ms (p99, maximum) while the controller is idle and while 8 Modbus TCP clients
// load it, each beside the same figures of a bare deadline-keeping timer measured meanwhile, and
// the deadlines the timer task skipped.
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

#include "bench/bare_timer.h"
#include "bench/bench_board.h"
#include "bench/period_stats.h"
#include "drivers/host_board.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

// The board measured: its program, simulated board, address and Modbus TCP port, and whether its
// PID loops are set up.
struct Board {
  const char* name;
  const char* program;
  const char* board;
  const char* addr;
  int port;
  bool pid;
};
const Board* board_l = nullptr;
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

// The timer task's periods over kPeriods passes from now, beside a bare timer's meanwhile.
void MeasurePair(const char* what) {
  const u32 missed = board_timer_missed_get();
  BareTimer bare(kPeriods, unsigned(kPeriodMs));
  const std::vector<double> periods = CollectPeriods(kPeriods);
  const long skipped = long(board_timer_missed_get() - missed);
  const std::vector<double> bare_periods = bare.Periods();
  PrintPeriodPair(what, Summarise(periods, kPeriodMs, skipped), Summarise(bare_periods, kPeriodMs, long(bare.Skipped())),
                  kPeriodMs, 0.01);
}

// Measures on a running board; false when the loops cannot be set up.
bool Measure(const std::string& dir) {
  if (!board_open((dir + "/board/io").c_str())) return false;
  int fd = -1;
  for (int i = 0; i < 200 && fd < 0; ++i) {
    fd = TcpConnect(board_l->addr, board_l->port);
    if (fd < 0) usleep(50000);
  }
  const bool ready = fd >= 0 && (!board_l->pid || (WritePidRecords(dir + "/board/.sys_para_map.cfg") && StartPidLoops(fd)));
  if (fd >= 0) close(fd);
  if (!ready) {
    board_close();
    return false;
  }
  // The address tests after start-up (the links coming up, the 41st pass) run beside the timer
  // task for a few seconds; the idle figure is taken after them.
  sleep(12);
  std::printf("%s: platform timer task (board I/O scan%s), %zu periods each (%s)\n", board_l->name,
              board_l->pid ? ", 16 PID loops" : "", kPeriods, LoadAverage().c_str());
  PrintPeriodHeader();
  MeasurePair("idle");

  std::atomic<bool> stop{false};
  std::atomic<long> requests{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&] {
      // A connection the controller ends is made again (the earlier board takes a TCP block whose
      // check bytes come out 0 for an RTU frame, and ends the connection when it is no request).
      while (!stop.load()) {
        const int s = TcpConnect(board_l->addr, board_l->port);
        for (unsigned tid = 0; s >= 0 && !stop.load() && ReadTen(s, tid); ++tid) requests.fetch_add(1);
        if (s >= 0) close(s);
      }
    });
  MeasurePair("8 Modbus TCP clients");
  stop = true;
  for (auto& t : clients) t.join();
  std::printf("  Modbus requests served meanwhile: %ld\n\n", requests.load());
  board_close();
  return true;
}

// Runs the measurement on a simulated board of its own.
void MeasureBoard(const Board& b, const std::string& sim) {
  board_l = &b;
  char tmpl[] = "/tmp/rtu-bench.XXXXXX";
  if (!mkdtemp(tmpl)) return;
  const std::string dir = tmpl;
  const bool up = Run({"/usr/bin/python3", sim, "up", dir, "--board", b.board}, true) == 0 &&
                  Run({"/usr/bin/python3", sim, "start", dir, b.program}, true) == 0;
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (!up || !EnterNetns("/run/netns/" + JsonString(Slurp(dir + "/sim.json"), "lan")) || !Measure(dir))
    std::printf("%s: the simulated board or its PID loops did not start (see %s)\n", b.name, dir.c_str());
  setns(home, CLONE_NEWNET);
  close(home);
  Run({"/usr/bin/python3", sim, "down", dir}, true);
  Run({"/bin/rm", "-rf", dir}, true);
}

}  // namespace

void BenchBoardTimer() {
  if (geteuid() != 0) {
    std::printf("platform timer task: skipped (needs root for the board's network namespaces)\n");
    return;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string sim = std::string(RTU_SOURCE_DIR) + "/tools/sim/sim";
  static const Board kCurrent{"rtu", RTU_PROGRAM, "current", "192.168.100.75", 502, true};
  MeasureBoard(kCurrent, sim);
#ifdef RTU_LEGACY_PROGRAM
  static const Board kEarlier{"rtu_legacy", RTU_LEGACY_PROGRAM, "earlier", "192.168.100.128", 1503, false};
  MeasureBoard(kEarlier, sim);
#endif
}
