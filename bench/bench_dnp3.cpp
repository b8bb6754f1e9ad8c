// DNP3 outstation benchmark: the controller `rtu` on the simulated board with the DNP3 channel on
// eth0 (TCP, base port + 5) and two sessions of 200 points each, the whole 400-record point file.
// A master in the board's LAN namespace measures
//   - the integrity poll (classes 1, 2, 3, 0) of one session's 200 points: polls per second and
//     the latency (median, p99) from the request to the last byte of its response;
//   - the 400-point poll: both sessions polled one after the other on the same connection;
//   - events per second from register changes: 40 binary inputs toggled by a Modbus TCP write,
//     their events read with class 1 polls, and every event that did not arrive while the buffer
//     had room counted as lost.
// Prints figures and never fails on them; needs root for the board's namespaces (skipped otherwise).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_board.h"
#include "tests/dnp3stack/master_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

constexpr const char* kAddr = "192.168.100.75";
constexpr int kDnpPort = 505, kModbusPort = 502;
constexpr unsigned kOutstation = 10;
constexpr int kPolls = 5000, kWarmup = 200;
constexpr int kEventRounds = 200, kEventPoints = 40;

// ---- the configuration files ----

void Put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = (unsigned char)v;
  b[at + 1] = (unsigned char)(v >> 8);
}
void Put32(Bytes& b, std::size_t at, unsigned v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

Bytes FromHex(const char* text) {
  Bytes out;
  for (const char* p = text; p[0] && p[1]; p += 2) {
    unsigned v;
    std::sscanf(p, "%2x", &v);
    out.push_back((unsigned char)v);
  }
  return out;
}

// The system block of the simulated board's defaults, with eth0 running DNP3 (protocol 3).
Bytes SysPara() {
  Bytes b(256, 0);
  const Bytes rs485 = FromHex("01010001802500000403000164000100");
  const Bytes rs232 = FromHex("01010000802500000403000064000100");
  for (std::size_t at : {16, 32}) std::copy(rs485.begin(), rs485.end(), b.begin() + long(at));
  for (std::size_t at : {48, 160}) std::copy(rs232.begin(), rs232.end(), b.begin() + long(at));
  const Bytes eth0 = FromHex("024B5800004BC0A8644B01F401030000"), eth1 = FromHex("024B5800004CC0A8644C01F401000000");
  std::copy(eth0.begin(), eth0.end(), b.begin() + 64);
  std::copy(eth1.begin(), eth1.end(), b.begin() + 80);
  for (std::size_t at : {128, 144}) {
    const Bytes net = FromHex("FFFFFF00C0A86401");
    std::copy(net.begin(), net.end(), b.begin() + long(at));
  }
  const Bytes can = FromHex("FE01010048E801006400");
  std::copy(can.begin(), can.end(), b.begin() + 176);
  return b;
}

// Session `slot` for master `master`: 40 points of each kind from point record `first` on, binary
// input events in variation 1 and change scans every 10 ms.
void Session(Bytes& chnl, int slot, unsigned master, unsigned first) {
  const std::size_t s = 16 + 1280 * std::size_t(slot);
  Put16(chnl, s + 0, master);
  chnl[s + 25] = 1;                     // obj02DefaultVariation
  Put16(chnl, s + 34, 1000);            // binaryInputMaxEvents
  Put32(chnl, s + 36, 10);              // binaryInputScanPeriod
  Put16(chnl, s + 42, 1000);            // analogInputMaxEvents
  Put32(chnl, s + 44, 10);              // analogInputScanPeriod
  Put16(chnl, s + 50, 100);             // binaryCounterMaxEvents
  Put32(chnl, s + 52, 10);              // binaryCounterScanPeriod
  const unsigned kinds[6] = {40, 40, 40, 40, 40, 0};  // di, do, ai, ao, pi, str
  for (int k = 0; k < 6; ++k) Put16(chnl, s + 64 + 2 * std::size_t(k), kinds[k]);
  for (unsigned i = 0; i < 200; ++i) Put16(chnl, s + 80 + 2 * i, first + i);
}

Bytes Channel() {
  Bytes c(5252, 0);
  c[0] = 1;
  Put16(c, 6, 10000);
  Put16(c, 8, kOutstation);
  c[11] = 3;
  Put32(c, 12, 2000);
  for (int slot = 0; slot < 4; ++slot) Put16(c, 16 + 1280 * std::size_t(slot), 0xFFFF);
  Session(c, 0, 1, 0);
  Session(c, 1, 2, 200);
  std::memcpy(&c[5136], "location001", 11);
  return c;
}

// Record 200 s + 40 k + n is point n of kind k of session s: binary inputs on holding registers
// 40001 + 100 s + n (class 1), binary outputs on coils 1 + 40 s + n, 16-bit analog inputs on
// 40201 + 100 s + n (class 2), analog outputs on 40401 + 100 s + n, 32-bit counters on
// 40601 + 100 s + 2 n (class 3).
Bytes Points() {
  Bytes p(6400, 0);
  static const unsigned base[5] = {40001, 1, 40201, 40401, 40601}, step[5] = {100, 40, 100, 100, 100};
  static const unsigned char type[5] = {0, 0, 3, 3, 4}, cls[5] = {1, 0, 2, 0, 4};
  for (unsigned r = 0; r < 400; ++r) {
    const unsigned s = r / 200, k = r % 200 / 40, n = r % 40;
    const std::size_t at = 16 * std::size_t(r);
    Put16(p, at, base[k] + step[k] * s + (k == 4 ? 2 * n : n));
    p[at + 2] = type[k];
    p[at + 3] = 1;  // high word first
    p[at + 4] = cls[k];
  }
  return p;
}

bool WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// ---- the master ----

// One unconfirmed user data frame from `master` carrying a whole fragment (transport FIR FIN).
Bytes Frame(unsigned master, unsigned tseq, const Bytes& apdu) {
  Bytes user = {(unsigned char)(0xC0 | (tseq & 0x3F))};
  user.insert(user.end(), apdu.begin(), apdu.end());
  return LinkFrame(0xC4, kOutstation, (unsigned short)master, user);
}

bool RecvAll(int fd, unsigned char* p, std::size_t n) {
  for (std::size_t got = 0; got < n;) {
    const ssize_t r = recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += std::size_t(r);
  }
  return true;
}

struct Master {
  int fd;
  unsigned tseq = 0, aseq = 0;
  int bad_checks = 0;

  bool Send(unsigned master, const Bytes& apdu) {
    const Bytes f = Frame(master, tseq++, apdu);
    return send(fd, f.data(), f.size(), MSG_NOSIGNAL) == ssize_t(f.size());
  }
  // The next whole response fragment (its confirm sent when it asks for one); empty on failure.
  Bytes Response(unsigned master) {
    Bytes frag;
    for (;;) {
      unsigned char head[10];
      if (!RecvAll(fd, head, 10) || head[0] != 0x05 || head[1] != 0x64) return {};
      const std::size_t user = head[2] - 5u;
      Bytes rest(user + 2 * ((user + 15) / 16));
      if (!RecvAll(fd, rest.data(), rest.size())) return {};
      if (MasterCrc(head, 8) != unsigned(head[8] | head[9] << 8)) ++bad_checks;
      Bytes data;
      for (std::size_t at = 0, left = user; left > 0;) {
        const std::size_t n = std::min<std::size_t>(16, left);
        if (MasterCrc(&rest[at], n) != unsigned(rest[at + n] | rest[at + n + 1] << 8)) ++bad_checks;
        data.insert(data.end(), rest.begin() + long(at), rest.begin() + long(at + n));
        at += n + 2;
        left -= n;
      }
      if (data.empty()) continue;
      if (data[0] & 0x40) frag.clear();
      frag.insert(frag.end(), data.begin() + 1, data.end());
      if (!(data[0] & 0x80)) continue;
      if (frag.size() < 4) return {};
      if (frag[0] & 0x20) Send(master, {(unsigned char)(0xC0 | (frag[0] & 0x0F)), 0x00});  // confirm
      if (frag[0] & 0x40) return frag;  // FIN: the last fragment of the response
      // More fragments follow: keep reading.
    }
  }
  Bytes Ask(unsigned master, Bytes apdu) {
    apdu[0] = (unsigned char)(0xC0 | (aseq++ & 0x0F));
    return Send(master, apdu) ? Response(master) : Bytes{};
  }
};

const Bytes kIntegrity = FromHex("C0013C02063C03063C04063C0106");
const Bytes kClass1 = FromHex("C0013C0206");

// Binary input events (group 2, q 0x28) in a response fragment.
int Events(const Bytes& frag) {
  int n = 0;
  for (std::size_t at = 4; at + 5 <= frag.size();) {
    const unsigned group = frag[at], var = frag[at + 1], count = frag[at + 3] | frag[at + 4] << 8;
    if (group != 2 || frag[at + 2] != 0x28) break;
    const unsigned size = var == 1 ? 1 : var == 2 ? 7 : 3;
    n += int(count);
    at += 5 + count * (2 + size);
  }
  return n;
}

struct Latency {
  double rate = 0, median_us = 0, p99_us = 0;
  int failures = 0;
};

Latency Polls(Master& m, const std::vector<unsigned>& masters) {
  for (int i = 0; i < kWarmup; ++i)
    for (unsigned master : masters) m.Ask(master, kIntegrity);
  std::vector<double> lat;
  lat.reserve(kPolls);
  Latency r;
  const auto start = Clock::now();
  for (int i = 0; i < kPolls; ++i) {
    const auto t0 = Clock::now();
    bool ok = true;
    for (unsigned master : masters) ok = ok && !m.Ask(master, kIntegrity).empty();
    if (!ok) {
      ++r.failures;
      continue;
    }
    lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (lat.empty()) return r;
  std::sort(lat.begin(), lat.end());
  r.rate = double(lat.size()) / secs;
  r.median_us = lat[lat.size() / 2];
  r.p99_us = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
  return r;
}

// Writes `values` to holding registers from 40001 with Modbus TCP function 16.
bool WriteRegisters(int fd, unsigned tid, const std::vector<unsigned>& values) {
  const unsigned n = unsigned(values.size());
  Bytes req = {(unsigned char)(tid >> 8), (unsigned char)tid, 0, 0, 0, (unsigned char)(7 + 2 * n), 1, 16, 0, 0, 0,
               (unsigned char)n, (unsigned char)(2 * n)};
  for (unsigned v : values) {
    req.push_back((unsigned char)(v >> 8));
    req.push_back((unsigned char)v);
  }
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
  unsigned char rep[12];
  return RecvAll(fd, rep, sizeof rep) && rep[7] == 16;
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::printf("bench_dnp3: skipped (needs root for the board's network namespaces)\n");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  char tmpl[] = "/tmp/rtu-bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 0;
  const std::string dir = tmpl;
  const std::string sim = std::string(RTU_SOURCE_DIR) + "/tools/sim/sim";
  const bool up = Run({"/usr/bin/python3", sim, "up", dir}, true) == 0 &&
                  WriteFile(dir + "/data_flash/.sys_para.cfg", SysPara()) &&
                  WriteFile(dir + "/data_flash/.sdnp_chnl0_para.cfg", Channel()) &&
                  WriteFile(dir + "/data_flash/.sdnp_db_para.cfg", Points()) &&
                  Run({"/usr/bin/python3", sim, "start", dir, RTU_PROGRAM}, true) == 0;
  const std::string lan = JsonString(Slurp(dir + "/sim.json"), "lan");
  if (!up || !EnterNetns("/run/netns/" + lan)) {
    std::printf("bench_dnp3: the simulated board did not start (see %s)\n", dir.c_str());
    Run({"/usr/bin/python3", sim, "down", dir}, true);
    return 0;
  }
  int dnp = -1, modbus = -1;
  for (int i = 0; i < 200 && (dnp < 0 || modbus < 0); ++i) {
    if (dnp < 0) dnp = TcpConnect(kAddr, kDnpPort);
    if (modbus < 0) modbus = TcpConnect(kAddr, kModbusPort);
    if (dnp < 0 || modbus < 0) usleep(50000);
  }
  if (dnp >= 0 && modbus >= 0) {
    Master m{dnp};
    std::printf("DNP3 over TCP, integrity poll (classes 1, 2, 3, 0), %d polls per measurement\n", kPolls);
    std::printf("%-34s %10s %12s %10s %9s\n", "poll", "polls/s", "median us", "p99 us", "failures");
    const Latency one = Polls(m, {1});
    std::printf("%-34s %10.0f %12.1f %10.1f %9d\n", "one session, 200 points", one.rate, one.median_us, one.p99_us,
                one.failures);
    const Latency both = Polls(m, {1, 2});
    std::printf("%-34s %10.0f %12.1f %10.1f %9d\n", "two sessions, 400 points in all", both.rate, both.median_us,
                both.p99_us, both.failures);
    std::printf("p99 of the 400-point poll: %.1f us  (target < 2000 us: %s)\n", both.p99_us,
                both.failures == 0 && both.p99_us < 2000 ? "met" : "missed");

    // Events: each round toggles the 40 binary inputs of session 1 and reads class 1 until all
    // 40 events of the round have come (or a second has passed without them).
    int received = 0;
    const auto start = Clock::now();
    for (int round = 0; round < kEventRounds; ++round) {
      if (!WriteRegisters(modbus, unsigned(round), std::vector<unsigned>(kEventPoints, round % 2 ? 0u : 1u))) break;
      int got = 0;
      const auto give_up = Clock::now() + std::chrono::seconds(1);
      while (got < kEventPoints && Clock::now() < give_up) got += Events(m.Ask(1, kClass1));
      received += got;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const int expected = kEventRounds * kEventPoints;
    std::printf("events from register changes: %d of %d received, %.0f events/s, %d lost  (target 0 lost: %s)\n",
                received, expected, received / secs, expected - received, received == expected ? "met" : "missed");
    if (m.bad_checks) std::printf("frames with a bad link check: %d\n", m.bad_checks);
  } else {
    std::printf("bench_dnp3: no connection to the controller\n");
  }
  if (dnp >= 0) close(dnp);
  if (modbus >= 0) close(modbus);
  Run({"/usr/bin/python3", sim, "down", dir}, true);
  Run({"/bin/rm", "-rf", dir}, true);
  return 0;
}
