// Download and program image of a large resource: the time the command handlers take to receive,
// link and complete it (the completion saves the image and rebuilds the resource from it), set
// beside the floor that the kernel loop imposes (one block per 10 ms pass), and the time to restore
// it from the image at power-up (target: under 50 ms).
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
#include "oem/lzs_env_pers.h"
#include "oem/nvmem.h"
#include "oem/v24/vexa_ring.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/resource.h"
#include "tools/testkit/resource_image.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBlockData = 1016;  // the largest block the 1024-byte receive ring holds at once
constexpr double kPassMs = 10;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Run {
  size_t blocks = 0;
  u8 result = 0;
};

// Feeds the download through the command handlers; data phases go block by block through the ring.
Run Download(const RiResource& res, u32 session) {
  Run run;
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
      u8 head[7] = {0, 0, 0, 0, u8(n), u8(n >> 8), u8(at + n == m.data.size() ? 0x0F : 0x00)};
      write_to_vexa(session, head, sizeof head);
      write_to_vexa(session, m.data.data() + at, int(n));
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
  Run run;
  for (int round = 0; round < 5; ++round) {
    Reset();
    u32 session = PgDiscardClaim(kVexaPortNet0);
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
  std::printf("  floor of the kernel loop (%zu blocks x %.0f ms):    %.0f ms\n", run.blocks, kPassMs,
              double(run.blocks) * kPassMs);
  std::printf("restore from the image at power-up: %.2f ms (median of %zu; target < 50 ms)\n", Median(restore),
              restore.size());

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
