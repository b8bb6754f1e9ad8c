// Random byte streams from an online client into the kernel's receive ring, read by the block
// transport and served by the command server in kernel passes, as the kernel thread runs them:
// nothing may crash, show undefined behaviour or hang, and whatever the stream did, a client that
// takes a new session and logs in gets its receipt with result 0.
//
// Input: byte 0 gives the piece size (byte + 1); byte 1 the kernel passes after each piece
// (low 2 bits + 1) and the milliseconds the clock moves per piece (high 6 bits x 100); the rest is
// the stream. The kernel starts as after start-up, with its services and a loaded resource that the
// stream may start, debug, change or replace: program 0 and program 1, whose main instance (4)
// counts and calls an instance (6) of a second POU. The program image lives in memory. Afterwards
// the arena's block list must be whole: no service wrote outside the segment it addressed into the
// blocks around it.
//
// Per input only what the input can change is put back: the kernel is reset (the arena cleared as
// far as blocks reached), the services' hooks copied from their one installation and the resource
// built from code assembled once. The test kit is not instrumented for coverage.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_kernel_kit.h"
#include "lzs/ip/lzs_ip.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/sched/lzs_plc.h"
#include "oem/lzs_env_mem.h"
#include "oem/nvmem.h"
#include "oem/v24/vexa_ring.h"
#include "oem/vexa.h"
#include "tools/testkit/instruction_budget.h"
#include "tools/testkit/memory_image.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/resource.h"

namespace {

// The online services' hooks. Their command handlers stay in the command table once installed;
// a kernel reset clears only the hooks, which each input then takes from this copy.
tLzsPlcHooks services_l{};

bool Setup() {
  FuzzNvMemOpen("fuzz_online");
  UseMemoryImage();
  ResKernelReset();
  UseInstructionBudget();
  LzsPlcInstallServices();
  services_l = LzsPlcHooks_g;
  return true;
}

// Free bytes of the ring (one slot stays free).
int Room() { return (vexa_read_p.load() - vexa_write_p.load() - 1 + kVexaRxSize) % kVexaRxSize; }

// The resource the stream starts from.
void LoadResource() {
  ResTask t{"MAIN", 1, kTaskCyclic, 0, 0, "CAL 0x20\nLD_NEAR_4 8\nLDS_CONST_4 1\nADD_4\nST_NEAR_4 8\nRET"};
  t.childIl = "LD_CONST_2 7\nST_NEAR_2 8\nRET";
  Resource res({{"GLOBALS", 0}, t});
  LeSet16(res.Data(1) + 0x18, kResChildInst);
}

// The arena's blocks follow each other from its start to its end, each linked to its neighbours,
// and the used figure counts exactly the blocks in use and every header.
bool ArenaWhole() {
  constexpr tPlcMemPtr end = kLzsArenaStart + kLzsArenaSize;
  u32 used = 0, max = 0, counted = 0;
  tPlcMemPtr prev = 0;
  for (tPlcMemPtr h = kLzsArenaStart; h;) {
    if (h + kMemHeaderLen > end) return false;
    const auto& hdr = *reinterpret_cast<const tMemHeader*>(LzsPtr(h));
    u32 size = LeGet32(hdr.dSize);
    tPlcMemPtr next = LeGet32(hdr.pNext);
    if ((hdr.fFree != kMemBlockFree && hdr.fFree != kMemBlockUsed) || LeGet32(hdr.pPrev) != prev) return false;
    if (u64(h) + kMemHeaderLen + size != (next ? next : end)) return false;
    counted += kMemHeaderLen + (hdr.fFree == kMemBlockUsed ? size : 0);
    prev = h;
    h = next;
  }
  LzsEnvMemGetInfo(&max, &used);
  return used == counted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 2) return 0;
  ResKernelReset();
  UseInstructionBudget();
  LzsPlcHooks_g = services_l;
  LzsPlcStart(kLzsInitColdStart);
  MemoryImage().clear();
  LoadResource();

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
    if (ms) ResClockAdvance(ms, 99);  // the tick moves in full in steps below 100 ms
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
  if (!ArenaWhole()) std::abort();
  return 0;
}
