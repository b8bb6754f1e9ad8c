// Random downloads through the command server: every input must leave the kernel answering, with
// no crash, no undefined behaviour, no hang, and every arena block of the resource given back when
// the next download deletes it.
//
// Input: messages {u8 kind, u16 length (little-endian), bytes}; a message cut by the input end
// takes what is left. Kind 0 sends a command and kind 1 a data phase, both as blocks of at most
// 900 bytes into the receive ring, each followed by kernel passes; kind 2 cold-starts a valid
// resource and runs three kernel passes. The programming system is logged in; the program image
// lives in memory.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_kernel_kit.h"
#include "lzs/ip/lzs_ip.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"
#include "oem/nvmem.h"
#include "oem/v24/vexa_ring.h"
#include "oem/vexa.h"
#include "tools/testkit/instruction_budget.h"
#include "tools/testkit/memory_image.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/resource.h"

namespace {

u32 ArenaUsed() {
  u32 max, used;
  LzsEnvMemGetInfo(&max, &used);
  return used;
}

bool Setup() {
  FuzzNvMemOpen("fuzz_download");
  UseMemoryImage();
  return true;
}

constexpr size_t kBlock = 900;

// Kernel passes until the ring is read or the kernel stops reading.
void Drain() {
  for (int i = 0; i < 6 && vexa_unread(); ++i) vexa_pass();
}

void SendMessage(u32 session, const u8* p, size_t n) {
  size_t at = 0;
  do {
    size_t k = std::min(kBlock, n - at);
    const Bytes b = PgBlock(Bytes(p + at, p + at + k), at + k == n);
    // A ring the kernel has stopped reading takes nothing more (a write would wait for room).
    int room = (vexa_read_p.load() - vexa_write_p.load() - 1 + kVexaRxSize) % kVexaRxSize;
    if (room < int(b.size())) return;
    write_to_vexa(session, b.data(), int(b.size()));
    Drain();
    at += k;
  } while (at < n);
  vexa_pass();
  vexa_pass();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  FuzzDownloadKernel();
  MemoryImage().clear();
  u32 session = PgDiscardClaim(kVexaPortNet0);
  LzsSysSetStatus(kLzsSysLoggedIn, 1);
  LzsCsvSetMaxRecSize(0, 0);
  const u32 baseline = ArenaUsed();

  size_t at = 0;
  while (at + 3 <= size) {
    u8 kind = data[at] % 3;
    size_t n = std::min<size_t>(LeGet16(data + at + 1), size - at - 3);
    at += 3;
    if (kind == 2) {
      if (LzsSysGetStatus(kLzsSysValidResource)) LzsCtlSetState(1);
      for (int i = 0; i < 3; ++i) vexa_pass();
    } else {
      SendMessage(session, data + at, n);
    }
    at += n;
  }

  // A new download deletes whatever the input built: only its own TDT buffer stays in use.
  LzsSysSetStatus(kLzsSysRun | kLzsSysEventTask, 0);
  LzsSysSetStatus(kLzsSysLoggedIn, 1);
  u8* c = pCmdBuffers_g[0].bCmdBuff;
  c[0] = kLzsCmdDwlResource;
  c[1] = 2;
  LeSet16(c + 2, 256);
  tLzsPSCmd cmd{kLzsCmdDwlResource, 2, c + 2, 255};
  pCmdBuffers_g[0].fPrestCmd = 0;
  if (LzsDwlResource(0, cmd) != kLzsSuccess || ArenaUsed() != baseline + 256 + 20 + 16) std::abort();
  vexa_release(session);
  return 0;
}
