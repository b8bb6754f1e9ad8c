// Modbus benchmark: requests per second of the controllers against references measured in the
// same run. Servers:
//   rtu          the controller on the simulated board (TCP base port + 2, UDP in RTU form on the
//                base port, on eth0 and eth1);
//   rtu_legacy   where it is built, the earlier board's program on its simulated board (TCP base
//                port + 2, UDP in TCP framing on base port + 4, on eth0 and eth1);
//   libmodbus    a slave built on libmodbus's modbus_reply (ref_slave), TCP only;
//   trivial      the transport's limit: fixed valid replies, one thread per interface, over TCP
//                with epoll and over UDP in both framings (trivial_responder).
// Every server runs in a session of its own and all are pinned alike to the same processors (the
// last two by default); the clients run on the others, in the boards' LAN namespaces, each with
// one request outstanding. Each measurement runs for a fixed time; reads (10 holding registers)
// and writes (10 holding registers) with 1 and 8 clients on eth0 and 16 clients over both
// interfaces. The rounds are interleaved: in every round each measurement takes every server once,
// in an order that rotates from round to round. Printed: each server's rate (median of the rounds,
// with their range) and its CPU time per request, and the ratios against the references taken
// round by round (median and range), with the targets. Prints figures and never fails on them;
// needs root for the boards' namespaces (skipped otherwise).
//
//   bench_modbus [ROUNDS [SECONDS]]     default 15 rounds of 0.5 s per measurement (short measurements
//                                       interleaved finely follow a changing load best)
#include <dirent.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_board.h"
#include "bench/modbus_crc.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<u_char>;

enum class Proto { kTcp, kUdpRtu, kUdpMbap };
enum class Kind { kRead, kWrite };

struct Endpoint {
  std::string addr;
  int port;
};

struct Server {
  std::string name;
  pid_t pid = 0;               // the process pinned and accounted
  int lan = -1;                // network namespace of its clients
  std::vector<Endpoint> tcp;   // per interface; empty when it serves no TCP
  std::vector<Endpoint> udp;   // per interface; empty when it serves no UDP
  Proto udp_form = Proto::kUdpRtu;
};

struct Measurement {
  bool udp;
  Kind kind;
  int clients, ifaces;
  std::string Label() const {
    return std::string(udp ? "UDP " : "TCP ") + (kind == Kind::kRead ? "read " : "write") + " " +
           std::to_string(clients) + (clients == 1 ? " client " : " clients") + (ifaces == 2 ? " (eth0+eth1)" : " (eth0)");
  }
};

cpu_set_t server_cpus_l, client_cpus_l;

// The request of `kind` for 10 holding registers from 40001, unit or station 1, and the length of
// its reply, in the framing of `proto` (transaction id `tid` where there is one).
Bytes Request(Proto proto, Kind kind, u_short tid, std::size_t* reply) {
  Bytes pdu = kind == Kind::kRead ? Bytes{1, 3, 0, 0, 0, 10} : Bytes{1, 16, 0, 0, 0, 10, 20};
  if (kind == Kind::kWrite)
    for (int i = 0; i < 20; ++i) pdu.push_back(u_char(i));
  const std::size_t reply_pdu = kind == Kind::kRead ? 3 + 20 : 6;
  if (proto == Proto::kUdpRtu) {
    const u_short crc = BenchCrc16(pdu.data(), pdu.size());
    pdu.push_back(u_char(crc));
    pdu.push_back(u_char(crc >> 8));
    *reply = reply_pdu + 2;
    return pdu;
  }
  Bytes f = {u_char(tid >> 8), u_char(tid), 0, 0, 0, u_char(pdu.size())};
  f.insert(f.end(), pdu.begin(), pdu.end());
  *reply = 6 + reply_pdu;
  return f;
}

// One client's connection or socket to `e`, in the server's namespace; -1 on failure.
int Open(const Endpoint& e, bool udp) {
  if (!udp) return TcpConnect(e.addr.c_str(), e.port);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(u_short(e.port));
  inet_pton(AF_INET, e.addr.c_str(), &a.sin_addr);
  timeval tv{0, 200000};  // a datagram lost is sent again
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One exchange; false when the reply does not come or is not the request's.
bool Exchange(int fd, Proto proto, Kind kind, u_short tid) {
  std::size_t want = 0;
  const Bytes req = Request(proto, kind, tid, &want);
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
  u_char rep[64];
  std::size_t got = 0;
  if (proto == Proto::kTcp) {
    while (got < want) {
      const ssize_t n = recv(fd, rep + got, want - got, 0);
      if (n <= 0) return false;
      got += std::size_t(n);
    }
  } else {
    const ssize_t n = recv(fd, rep, sizeof rep, 0);
    if (n != ssize_t(want)) return false;
  }
  const u_char function = kind == Kind::kRead ? 3 : 16;
  if (proto == Proto::kUdpRtu) return rep[1] == function;
  return rep[0] == req[0] && rep[1] == req[1] && rep[7] == function;
}

// CPU time of a process and all its threads, ended ones included, in seconds.
double CpuSeconds(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream f(stat.substr(close_paren + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && f >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Pins every thread of `pid` to the servers' processors (threads it makes later inherit it).
void Pin(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') sched_setaffinity(std::atoi(e->d_name), sizeof server_cpus_l, &server_cpus_l);
    closedir(d);
  }
}

struct Result {
  double rate = 0, cpu_us = 0;
  long failures = 0;
};

Result Measure(const Server& s, const Measurement& m, double secs) {
  const std::vector<Endpoint>& eps = m.udp ? s.udp : s.tcp;
  const Proto proto = m.udp ? s.udp_form : Proto::kTcp;
  Pin(s.pid);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<long> done(std::size_t(m.clients)), failed(std::size_t(m.clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < m.clients; ++c)
    threads.emplace_back([&, c] {
      sched_setaffinity(0, sizeof client_cpus_l, &client_cpus_l);
      setns(s.lan, CLONE_NEWNET);
      const Endpoint& e = eps[std::size_t(c % m.ifaces)];
      int fd = Open(e, m.udp);
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (u_short tid = 0; fd >= 0 && !stop.load(std::memory_order_relaxed); ++tid) {
        if (Exchange(fd, proto, m.kind, tid)) {
          ++done[std::size_t(c)];
          continue;
        }
        if (++failed[std::size_t(c)] > 50) break;
        // A connection the server ended is made again (the earlier board takes a TCP block whose
        // check bytes come out 0 for an RTU frame, and ends the connection when it is no request).
        if (!m.udp) {
          close(fd);
          fd = Open(e, false);
        }
      }
      if (fd >= 0) close(fd);
    });
  while (ready.load() < m.clients) std::this_thread::yield();
  const double cpu0 = CpuSeconds(s.pid);
  const auto t0 = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(secs));
  stop = true;
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  Result r;
  long total = 0;
  for (int c = 0; c < m.clients; ++c) {
    total += done[std::size_t(c)];
    r.failures += failed[std::size_t(c)];
  }
  r.rate = double(total) / elapsed;
  r.cpu_us = total ? (CpuSeconds(s.pid) - cpu0) / double(total) * 1e6 : 0;
  return r;
}

// In a reference server's process before it runs: a session of its own, pinned like the controller.
void OwnSessionPinned() {
  setsid();
  sched_setaffinity(0, sizeof server_cpus_l, &server_cpus_l);
}

// Spawns `argv` in the controller namespace `ctl` as a reference server (quiet).
pid_t SpawnServer(const std::string& ctl, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/bin/ip", "netns", "exec", ctl});
  return Spawn(argv, true, OwnSessionPinned);
}

// True once every endpoint of `s` answers a read.
bool WaitServing(const Server& s) {
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  setns(s.lan, CLONE_NEWNET);
  bool ok = false;
  for (int i = 0; i < 300 && !ok; ++i) {
    ok = true;
    for (bool udp : {false, true})
      for (const Endpoint& e : udp ? s.udp : s.tcp) {
        const int fd = Open(e, udp);
        ok = ok && fd >= 0 && Exchange(fd, udp ? s.udp_form : Proto::kTcp, Kind::kRead, 1);
        if (fd >= 0) close(fd);
      }
    if (!ok) usleep(50000);
  }
  setns(home, CLONE_NEWNET);
  close(home);
  return ok;
}

struct Board {
  std::string dir, ctl;
  int lan = -1;
  pid_t pid = 0;
};

bool StartBoard(Board& b, const std::string& sim, const char* board, const char* program) {
  char tmpl[] = "/tmp/rtu-bench-modbus.XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  b.dir = tmpl;
  if (Run({"/usr/bin/python3", sim, "up", b.dir, "--board", board}, true) != 0 ||
      Run({"/usr/bin/python3", sim, "start", b.dir, program}, true) != 0)
    return false;
  const std::string state = Slurp(b.dir + "/sim.json");
  b.ctl = JsonString(state, "ctl");
  b.lan = open(("/run/netns/" + JsonString(state, "lan")).c_str(), O_RDONLY | O_CLOEXEC);
  std::ifstream io(b.dir + "/board/io", std::ios::binary);
  io.seekg(8);
  io.read(reinterpret_cast<char*>(&b.pid), 4);
  return b.lan >= 0 && b.pid > 0;
}

void StopBoard(const Board& b, const std::string& sim) {
  if (b.dir.empty()) return;
  if (b.lan >= 0) close(b.lan);
  Run({"/usr/bin/python3", sim, "down", b.dir}, true);
  Run({"/bin/rm", "-rf", b.dir}, true);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "median [min-max]" of `v`.
std::string Spread(const std::vector<double>& v, const char* fmt) {
  if (v.empty()) return "-";
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, fmt, Median(v));
  std::snprintf(b, sizeof b, fmt, *std::min_element(v.begin(), v.end()));
  std::snprintf(c, sizeof c, fmt, *std::max_element(v.begin(), v.end()));
  return std::string(a) + " [" + b + "-" + c + "]";
}

long VmHwmKiB(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::printf("bench_modbus: skipped (needs root for the board's network namespaces)\n");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const double secs = argc > 2 ? std::max(0.2, std::atof(argv[2])) : 0.5;

  // The servers' processors: the last two of those this process may use; the clients get the rest.
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  CPU_ZERO(&server_cpus_l);
  CPU_ZERO(&client_cpus_l);
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    if (cpus.size() > 2 && i + 2 >= cpus.size())
      CPU_SET(cpus[i], &server_cpus_l);
    else
      CPU_SET(cpus[i], &client_cpus_l);
  }
  if (cpus.size() <= 2) server_cpus_l = client_cpus_l;

  const std::string sim = std::string(RTU_SOURCE_DIR) + "/tools/sim/sim";
  Board cur, old;
  std::vector<Server> servers;
  std::vector<pid_t> spawned;
  bool up = StartBoard(cur, sim, "current", RTU_PROGRAM);
  if (up) {
    servers.push_back({"rtu", cur.pid, cur.lan, {{"192.168.100.75", 502}, {"192.168.100.76", 502}},
                       {{"192.168.100.75", 500}, {"192.168.100.76", 500}}, Proto::kUdpRtu});
    const std::vector<Endpoint> both = {{"192.168.100.75", 0}, {"192.168.100.76", 0}};
    auto on = [&both](int port) {
      std::vector<Endpoint> e = both;
      for (Endpoint& x : e) x.port = port;
      return e;
    };
    spawned.push_back(SpawnServer(cur.ctl, {REF_SLAVE, "0.0.0.0", "1502"}));
    servers.push_back({"libmodbus", spawned.back(), cur.lan, on(1502), {}, Proto::kUdpRtu});
    spawned.push_back(SpawnServer(cur.ctl, {TRIVIAL_RESPONDER, "tcp", "1512", "192.168.100.75", "192.168.100.76"}));
    servers.push_back({"trivial", spawned.back(), cur.lan, on(1512), {}, Proto::kUdpRtu});
    spawned.push_back(SpawnServer(cur.ctl, {TRIVIAL_RESPONDER, "udp", "1510", "192.168.100.75", "192.168.100.76"}));
    servers.push_back({"trivial udp", spawned.back(), cur.lan, {}, on(1510), Proto::kUdpRtu});
#ifdef RTU_LEGACY_PROGRAM
    if (StartBoard(old, sim, "earlier", RTU_LEGACY_PROGRAM)) {
      servers.push_back({"rtu_legacy", old.pid, old.lan, {{"192.168.100.128", 1503}, {"192.168.1.78", 1703}},
                         {{"192.168.100.128", 1505}, {"192.168.1.78", 1705}}, Proto::kUdpMbap});
      spawned.push_back(SpawnServer(cur.ctl, {TRIVIAL_RESPONDER, "udp-mbap", "1514", "192.168.100.75", "192.168.100.76"}));
      servers.push_back({"trivial udp tcp-framed", spawned.back(), cur.lan, {}, on(1514), Proto::kUdpMbap});
    } else {
      std::printf("bench_modbus: the simulated earlier board did not start; rtu_legacy is left out\n");
    }
#endif
    for (const Server& s : servers) up = up && WaitServing(s);
  }
  if (!up) {
    std::printf("bench_modbus: a simulated board or a reference server did not start\n");
  } else {
    std::vector<Measurement> ms;
    for (bool udp : {false, true})
      for (Kind k : {Kind::kRead, Kind::kWrite})
        for (auto [c, i] : {std::pair{1, 1}, {8, 1}, {16, 2}}) ms.push_back({udp, k, c, i});
    // results[measurement][server] = one result per round
    std::map<std::pair<std::size_t, std::string>, std::vector<Result>> res;
    for (int r = 0; r < rounds; ++r)
      for (std::size_t mi = 0; mi < ms.size(); ++mi) {
        std::vector<const Server*> order;
        for (const Server& s : servers)
          if (!(ms[mi].udp ? s.udp : s.tcp).empty()) order.push_back(&s);
        std::rotate(order.begin(), order.begin() + long(std::size_t(r + int(mi)) % order.size()), order.end());
        for (const Server* s : order) res[{mi, s->name}].push_back(Measure(*s, ms[mi], secs));
      }

    std::printf("Modbus, 10 holding registers per request, %d rounds of %.1f s per measurement, servers pinned to "
                "processors",
                rounds, secs);
    for (int c : cpus)
      if (CPU_ISSET(c, &server_cpus_l)) std::printf(" %d", c);
    std::printf(" (%s)\n", LoadAverage().c_str());
    std::printf("%-34s %-24s %30s %22s %9s\n", "measurement", "server", "requests/s median [range]", "CPU us/request",
                "failures");
    auto rates = [&res](std::size_t mi, const std::string& name) {  // one per round
      std::vector<double> v;
      for (const Result& x : res[{mi, name}]) v.push_back(x.rate);
      return v;
    };
    for (std::size_t mi = 0; mi < ms.size(); ++mi)
      for (const Server& s : servers) {
        const auto it = res.find({mi, s.name});
        if (it == res.end()) continue;
        std::vector<double> cpu;
        long failures = 0;
        for (const Result& x : it->second) {
          cpu.push_back(x.cpu_us);
          failures += x.failures;
        }
        std::printf("%-34s %-24s %30s %22s %9ld\n", ms[mi].Label().c_str(), s.name.c_str(),
                    Spread(rates(mi, s.name), "%.0f").c_str(), Spread(cpu, "%.1f").c_str(), failures);
      }

    // Ratios round by round of a's figure in measurement ma to b's in mb: requests per second, or
    // (with `cpu`) CPU time per request.
    auto ratio = [&](const std::string& a, std::size_t ma, const std::string& b, std::size_t mb, double target,
                     const std::string& what, bool cpu = false) {
      const auto x = res.find({ma, a}), y = res.find({mb, b});
      if (x == res.end() || y == res.end()) return;
      std::vector<double> q;
      for (std::size_t i = 0; i < std::min(x->second.size(), y->second.size()); ++i) {
        const double u = cpu ? x->second[i].cpu_us : x->second[i].rate, v = cpu ? y->second[i].cpu_us : y->second[i].rate;
        q.push_back(v > 0 ? u / v : 0);
      }
      std::printf("  %-66s %s", what.c_str(), Spread(q, "%.2f").c_str());
      if (target > 0)
        std::printf("   target >= %.1f: %s", target,
                    *std::min_element(q.begin(), q.end()) >= target ? "met in every round"
                    : Median(q) >= target                          ? "met by the median"
                                                                   : "missed");
      std::printf("\n");
    };
    auto index = [&ms](bool udp, Kind k, int clients) {
      for (std::size_t i = 0; i < ms.size(); ++i)
        if (ms[i].udp == udp && ms[i].kind == k && ms[i].clients == clients) return i;
      return std::size_t(0);
    };
    std::printf("\nratios, round by round: median [range]; in parentheses the same of the references, which bound "
                "what a server at the transport's limit reaches here\n");
    for (Kind k : {Kind::kRead, Kind::kWrite}) {
      const std::string kind = k == Kind::kRead ? "reads" : "writes";
      const std::size_t t8 = index(false, k, 8), t16 = index(false, k, 16), u8 = index(true, k, 8);
      ratio("trivial", t8, "libmodbus", t8, 0, "(trivial/libmodbus, TCP " + kind + ", 8 clients)");
      ratio("trivial", t16, "trivial", t8, 0, "(trivial, TCP " + kind + ", 16 clients on both / 8 on eth0)");
      for (const char* prog : {"rtu", "rtu_legacy"}) {
        const std::string p = prog;
        const std::string udp_ref = p == "rtu" ? "trivial udp" : "trivial udp tcp-framed";
        ratio(p, t8, "libmodbus", t8, 1.5, p + "/libmodbus, TCP " + kind + ", 8 clients");
        ratio(p, t8, "trivial", t8, 0.9, p + "/trivial, TCP " + kind + ", 8 clients");
        ratio(p, u8, udp_ref, u8, 0.9, p + "/trivial, UDP " + kind + ", 8 clients");
        ratio(p, t16, p, t8, 1.8, p + ", TCP " + kind + ", 16 clients on both / 8 on eth0");
        ratio(p, t8, "trivial", t8, 0, p + "/trivial, CPU per request, TCP " + kind + ", 8 clients", true);
        ratio(p, u8, udp_ref, u8, 0, p + "/trivial, CPU per request, UDP " + kind + ", 8 clients", true);
      }
    }
    const long hwm = VmHwmKiB(cur.pid);
    std::printf("\npeak resident memory of rtu (VmHWM): %ld KiB  (target < 24 MiB: %s)\n", hwm,
                hwm >= 0 && hwm < 24 * 1024 ? "met" : "missed");
  }
  for (pid_t p : spawned) {
    kill(p, SIGTERM);
    waitpid(p, nullptr, 0);
  }
  StopBoard(cur, sim);
  StopBoard(old, sim);
  return 0;
}
