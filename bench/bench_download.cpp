// Download and program image of a large resource: the time the command handlers take to receive,
// link and complete it (the completion saves the image and rebuilds the resource from it), and the
// time to restore it from the image at power-up (target: under 50 ms). Then, where `rtu` is built
// for the simulated board and the benchmark runs as root, the whole download over TCP from the
// board's LAN to the running controller, login to the completed resource, set beside the floor the
// protocol sets: the kernel loop takes one block per 10 ms pass, and every block waits for its
// acknowledge before the next is sent, so a download of N blocks takes at least N passes.
//
//   bench_download [SEGMENTS [SEGMENT_BYTES]]     default 100 segments of 4000 bytes
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/sched/lzs_sys.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_pers.h"
#include "oem/nvmem.h"
#include "oem/v24/vexa_ring.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/resource.h"
#include "tools/testkit/resource_image.h"
#ifdef RTU_PROGRAM
#include <signal.h>

#include "bench/bench_board.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBlockData = 1016;  // the largest block the 1024-byte receive ring holds at once
constexpr double kPassMs = 10;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct DwlRun {
  size_t blocks = 0;
  u8 result = 0;
};

// Feeds the download through the command handlers; data phases go block by block through the ring.
DwlRun Download(const RiResource& res, u32 session) {
  DwlRun run;
  u8* buf = pCmdBuffers_g[0].bCmdBuff;
  auto exec = [](tLzsPSCmd& cmd) { return LzsCsvGetCmdHandler(cmd.m_bCommand)(0, cmd); };
  auto preset = [&](tLzsPSCmd& cmd) {
    if (!pCmdBuffers_g[0].fPrestCmd) return false;
    pCmdBuffers_g[0].fPrestCmd = 0;
    LzsSysSetStatus(kLzsSysPreset, 0);
    cmd = {buf[0], buf[1], buf + 2, 0};
    return true;
  };
  for (const RiMessage& m : res.Download()) {
    std::memset(buf, 0, kLzsCmdBuffSize);
    std::memcpy(buf, m.command.data(), m.command.size());
    tLzsPSCmd cmd{buf[0], buf[1], buf + 2, 255};
    ++run.blocks;
    if ((run.result = exec(cmd))) return run;
    for (size_t at = 0; at < m.data.size();) {
      size_t n = std::min(kBlockData, m.data.size() - at);
      const Bytes block = PgBlock(Bytes(m.data.begin() + long(at), m.data.begin() + long(at + n)), at + n == m.data.size());
      write_to_vexa(session, block.data(), int(block.size()));
      at += n;
      ++run.blocks;
      tLzsPSCmd cont;
      if (!preset(cont)) return run;
      run.result = exec(cont);
      if (cont.m_fSendRec && run.result) return run;
    }
  }
  tLzsPSCmd done;
  if (preset(done)) run.result = exec(done);  // completion 135: save, then restore
  return run;
}

void Reset() {
  ResKernelReset();
  LzsDwlInstallServices();
  LzsDwlInitDownload();
  LzsSysSetStatus(kLzsSysLoggedIn, 1);
  LzsCsvSetMaxRecSize(0, 0);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

#ifdef RTU_PROGRAM
// Blocks of a message of `n` bytes at kBlockData data bytes each.
size_t BlocksOf(size_t n) { return n ? (n + kBlockData - 1) / kBlockData : 0; }

// One download over TCP from login to the completed resource: its time in ms, and the blocks it
// sent; a negative time when it failed.
double DownloadOverTcp(const RiResource& res, size_t* blocks) {
  PgTcpLink tcp("192.168.100.75", 501, 10000);
  if (!tcp.Connected()) return -1;
  PgClient pg(tcp.Link());
  pg.maxBlock = kBlockData;
  *blocks = 0;
  const auto t0 = Clock::now();
  auto r = pg.Login();
  ++*blocks;
  if (!r || r->result) return -1;
  for (const RiMessage& m : res.Download()) {
    for (const RiBytes* part : {&m.command, &m.data}) {
      if (part->empty()) continue;
      *blocks += BlocksOf(part->size());
      if (!pg.SendMessage(*part)) return -1;
      auto f = pg.ReadFrame();
      auto rec = f ? PgParseReceipt(*f) : std::nullopt;
      if (!rec || rec->result) return -1;
    }
  }
  // The controller completes the download (saves the image and rebuilds the resource from it)
  // before it answers the next command.
  r = pg.Login();
  ++*blocks;
  if (!r || r->result) return -1;
  return Ms(Clock::now() - t0);
}

// The download over TCP to `rtu` on a simulated board of its own, 3 times.
void BenchOverTcp(const RiResource& res) {
  if (geteuid() != 0) {
    std::printf("download over TCP: skipped (needs root for the board's namespaces)\n");
    return;
  }
  signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/rtu-bench-dwl.XXXXXX";
  if (!mkdtemp(tmpl)) return;
  const std::string dir = tmpl, sim = std::string(RTU_SOURCE_DIR) + "/tools/sim/sim";
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (Run({"/usr/bin/python3", sim, "up", dir}, true) == 0 && Run({"/usr/bin/python3", sim, "start", dir, RTU_PROGRAM}, true) == 0 &&
      EnterNetns("/run/netns/" + JsonString(Slurp(dir + "/sim.json"), "lan"))) {
    std::vector<double> times;
    size_t blocks = 0;
    for (int round = 0; round < 3; ++round) {
      double ms = -1;
      for (int tries = 0; tries < 100 && ms < 0; ++tries) {  // the controller may still be starting
        ms = DownloadOverTcp(res, &blocks);
        if (ms < 0) usleep(100000);
      }
      if (ms < 0) break;
      times.push_back(ms);
    }
    if (times.empty()) {
      std::printf("download over TCP: failed (see %s)\n", dir.c_str());
    } else {
      const double floor = double(blocks) * kPassMs;
      std::printf("download over TCP to rtu, login to completed resource (%s):\n", LoadAverage().c_str());
      std::printf("  %.0f ms (median of %zu), %zu blocks; floor of the protocol (%zu blocks x %.0f ms): %.0f ms; "
                  "time / floor %.2f\n",
                  Median(times), times.size(), blocks, blocks, kPassMs, floor, Median(times) / floor);
    }
  } else {
    std::printf("download over TCP: the simulated board did not start (see %s)\n", dir.c_str());
  }
  setns(home, CLONE_NEWNET);
  close(home);
  Run({"/usr/bin/python3", sim, "down", dir}, true);
  Run({"/bin/rm", "-rf", dir}, true);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  u16 segments = u16(argc > 1 ? std::atoi(argv[1]) : 100);
  u16 bytes = u16(argc > 2 ? std::atoi(argv[2]) : 4000);

  char dir[] = "/tmp/bench_download-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  mkdir("data_flash", 0700);
  if (!NvMemOpen("mram")) return 1;

  RiResource res;
  res.piSize = 64;
  RiProgram p;
  p.maxSeg = u16(9 + segments);
  p.Pou(5, "LD_NEAR_2 8\nLDS_CONST_2 1\nADD_2\nST_NEAR_2 8\nRET", 8, {{0x10, 0x00}, {}, 0, {}, {}});
  size_t total = 0;
  for (u16 i = 0; i < segments; ++i) {
    RiBytes payload(bytes - 8u);
    for (size_t b = 0; b < payload.size(); ++b) payload[b] = u8(i + b);
    p.Seg(u16(10 + i), RiSegment(kPlcSegData, payload));
    total += bytes;
  }
  res.programs = {p};

  std::vector<double> dwl, restore;
  DwlRun run;
  for (int round = 0; round < 5; ++round) {
    Reset();
    u32 session = PgDiscardClaim(kVexaPortNet0);
    NetCheckSession();  // the session adopted, as at the start of a command-server pass
    auto t0 = Clock::now();
    run = Download(res, session);
    dwl.push_back(Ms(Clock::now() - t0));
    vexa_release(session);
    if (run.result) {
      std::printf("download failed with %u\n", run.result);
      return 1;
    }
    // Power-up: a fresh kernel restores the stored resource.
    Reset();
    t0 = Clock::now();
    u8 r = LzsRestoreSystem(LzsEnvGetStorageName());
    restore.push_back(Ms(Clock::now() - t0));
    if (r) {
      std::printf("restore failed with %u\n", r);
      return 1;
    }
  }
  struct stat st{};
  stat(kLzsStorageName, &st);

  std::printf("resource: %u segments, %zu bytes; image %lld bytes\n", segments + 3u, total, (long long)st.st_size);
  std::printf("download: %zu blocks of at most %zu bytes\n", run.blocks, kBlockData);
  std::printf("  handlers (receive, link, complete = save + restore): %.2f ms (median of %zu)\n", Median(dwl),
              dwl.size());
  std::printf("restore from the image at power-up: %.2f ms (median of %zu; target < 50 ms)\n", Median(restore),
              restore.size());

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
#ifdef RTU_PROGRAM
  BenchOverTcp(res);
#endif
  return 0;
}
