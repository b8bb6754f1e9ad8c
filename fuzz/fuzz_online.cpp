// Random byte streams from an online client into the kernel's receive ring, read by the block
// transport and served by the command server in kernel passes, as the kernel thread runs them:
// nothing may crash, show undefined behaviour or hang, and whatever the stream did, a client that
// takes a new session and logs in gets its receipt with result 0.
//
// Input: byte 0 gives the piece size (byte + 1); byte 1 the kernel passes after each piece
// (low 2 bits + 1) and the milliseconds the clock moves per piece (high 6 bits x 100); the rest is
// the stream. The kernel starts as after start-up, with its services and without a program; the
// program image lives in memory.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lzs/online/lzs_dwl.h"
#include "lzs/ip/lzs_ip.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/sched/lzs_plc.h"
#include "oem/nvmem.h"
#include "oem/v24/vexa_ring.h"
#include "oem/vexa.h"
#include "tools/testkit/instruction_budget.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/memory_image.h"
#include "tools/testkit/resource.h"

namespace {

bool Setup() {
  std::string mram = "/tmp/fuzz_online_mram." + std::to_string(getpid());
  if (!NvMemOpen(mram.c_str())) std::abort();
  unlink(mram.c_str());  // the mapping stays
  UseMemoryImage();
  return true;
}

// Free bytes of the ring (one slot stays free).
int Room() { return (vexa_read_p.load() - vexa_write_p.load() - 1 + kVexaRxSize) % kVexaRxSize; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 2) return 0;
  ResKernelReset();
  UseInstructionBudget();
  LzsPlcInstallServices();
  LzsDwlInitDownload();
  MemoryImage().clear();

  const size_t piece = size_t(data[0]) + 1;
  const int passes = (data[1] & 3) + 1;
  const u32 ms = u32(data[1] >> 2) * 100;
  const u32 session = PgDiscardClaim(kVexaPortNet0);
  for (size_t at = 2; at < size;) {
    int n = int(std::min(piece, size - at));
    // The link's writer waits while the ring is full; here the kernel gets a few more passes,
    // and a kernel that stops reading gets nothing more.
    for (int i = 0; i < 8 && Room() < n; ++i) vexa_pass();
    n = std::min(n, Room());
    if (n == 0) break;
    if (write_to_vexa(session, data + at, n) != n) std::abort();
    at += size_t(n);
    if (ms) ResClockAdvance(ms);
    for (int i = 0; i < passes; ++i) vexa_pass();
  }

  // A new client: the old session ends, and a login in the new one is answered. The kernel thread
  // adopts the new session (and drops the old one's unread bytes) before the client's bytes come.
  vexa_release(session);
  {
    PgLoopback lb(kVexaPortNet0);
    vexa_pass();
    PgClient pg(lb.Link());
    auto r = pg.Login();
    if (!lb.session || !r || r->result != 0) std::abort();
  }
  return 0;
}
