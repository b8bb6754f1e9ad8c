// Shared set-up of the download and program-image tests: a kernel in a temporary working
// directory (./data_flash for the image, a non-volatile memory file for the process image), a
// logged-in programming system, and a driver that runs download commands through their handlers
// exactly as the command server does, with the data phases written as blocks into the kernel's
// receive ring.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/online/lzs_pimg.h"
#include "lzs/sched/lzs_sched.h"
#include "lzs/sched/lzs_sys.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_mem.h"
#include "oem/nvmem.h"
#include "oem/v24/vexa_ring.h"
#include "tests/lzs/test_services_kit.h"
#include "tests/oem/temp_dir.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/resource.h"
#include "tools/testkit/resource_image.h"

// The bytes of a file (a program image, a saved table).
inline RiBytes FileBytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return RiBytes(std::istreambuf_iterator<char>(f), {});
}

// Kernel with the download installed, logged in, in a fresh working directory.
struct DwlKernel {
  TempDir dir{true};
  DwlKernel() {
    mkdir("data_flash", 0700);
    if (!NvMemOpen(dir.Device("mram").c_str())) std::abort();
    ResKernelReset();
    LzsDwlInstallServices();
    LzsPersSetEnvHooks();
    LzsDwlInitDownload();
    LzsSysSetStatus(kLzsSysLoggedIn, 1);
    LzsCsvSetMaxRecSize(0, 0);
  }
};

inline u32 ArenaInUse() {
  u32 max, used;
  LzsEnvMemGetInfo(&max, &used);
  return used;
}

inline tLzsSegTabEntry* TableOfTask(u16 task) {
  tLzsResourceSegmentTables* r = LzsSegRecord(task);
  return r ? LzsSegTabOf(*r) : nullptr;
}
inline tPlcMemPtr SlotOf(u16 task, u16 slot) {
  tLzsSegTabEntry* t = TableOfTask(task);
  return t && slot < LzsSegRecord(task)->cSegTabEntrys ? t[slot].m_pPrimarySeg : 0;
}
inline RiBytes SegBytes(tPlcMemPtr seg) {
  const u8* p = LzsPtr(seg);
  return RiBytes(p, p + LeGet16(p));
}

// Runs download commands through their handlers as the command server would.
struct DwlDriver {
  // The session is adopted as at the start of a command-server pass.
  DwlDriver() {
    session = PgDiscardClaim(kVexaPortNet0);
    NetCheckSession();
  }
  ~DwlDriver() { vexa_release(session); }

  // The command in the command buffer, decoded (its parameters limited to the bytes given).
  tLzsPSCmd Load(const RiBytes& command) {
    u8* c = pCmdBuffers_g[0].bCmdBuff;
    std::memset(c, 0, kLzsCmdBuffSize);
    std::memcpy(c, command.data(), command.size());
    u16 avail = u16(command.size() > 2 ? command.size() - 2 : 0);
    return {c[0], u16(c[1] < avail ? c[1] : avail), c + 2, 255};
  }
  // Takes the preset continuation as the command server does.
  bool TakePreset(tLzsPSCmd& cmd) {
    tLzsCmdBuffer& b = pCmdBuffers_g[0];
    if (!b.fPrestCmd) return false;
    b.fPrestCmd = 0;
    LzsSysSetStatus(kLzsSysPreset, 0);
    cmd = {b.bCmdBuff[0], b.bCmdBuff[1], b.bCmdBuff + 2, 0};
    return true;
  }
  u8 Exec(tLzsPSCmd& cmd) {
    tLzsCmdHandler h = LzsCsvGetCmdHandler(cmd.m_bCommand);
    return h ? h(0, cmd) : u8(kLzsUnknownCmd);
  }
  // Writes one block of the data phase into the ring.
  void Block(const RiBytes& data, bool last) {
    const RiBytes b = PgBlock(data, last);
    ASSERT_EQ(write_to_vexa(session, b.data(), int(b.size())), int(b.size()));
  }
  // A command and its data phase; the result of the command, or of the continuation that ended
  // the data phase. Completion 135, when preset, is left pending (see Complete).
  u8 Run(const RiMessage& m, size_t blockData = 900) {
    tLzsPSCmd cmd = Load(m.command);
    u8 r = Exec(cmd);
    if (r || m.data.empty()) return r;
    size_t at = 0;
    do {
      size_t n = std::min(blockData, m.data.size() - at);
      Block(RiBytes(m.data.begin() + long(at), m.data.begin() + long(at + n)), at + n == m.data.size());
      at += n;
      tLzsPSCmd cont;
      if (!TakePreset(cont)) return 255;
      r = Exec(cont);
      if (cont.m_fSendRec) return r;  // the continuation answered
    } while (at < m.data.size());
    return 255;  // all data sent and the continuation still waits
  }
  // Runs the preset completion 135 as the command server does: 133 or 138 reported, the error
  // flag and the valid flag after a failure. 255 when none is preset.
  u8 Complete() {
    tLzsPSCmd cmd;
    if (!TakePreset(cmd) || cmd.m_bCommand != kLzsCmdDwlCompletion) return 255;
    u8 r = Exec(cmd);
    if (r != kLzsSuccess && r != kLzsPersSaveError) {
      LzsSysSetStatus(kLzsSysError, 1);
      LzsSysSetStatus(kLzsSysValidResource, 0);
    }
    return r;
  }
  // The whole download and its completion: the first non-zero result, else the completion's.
  u8 Download(const RiResource& res, bool multi = false) {
    for (const RiMessage& m : res.Download(multi))
      if (u8 r = Run(m)) return r;
    return Complete();
  }

  u32 session = 0;
};

// A slot that holds a program's own segment in the current generation's resources and the slot the
// earlier generation's take instead: the earlier kernel's image leaves slot 5 out and keeps slot 2.
constexpr u16 kSlot5 = kLegacyGeneration ? 2 : 5;

// A small resource: program 1, cyclic, main instance kCounterInst (8) of a POU whose code
// (kCounterCode, 5) adds 1 to the INT at data offset 8 each cycle; init segment and linker table
// behind the code; process image of 16 bytes. The earlier generation's moves up by one, out of
// slot 5.
constexpr u16 kCounterCode = kLegacyGeneration ? 6 : 5;
constexpr u16 kCounterInst = kLegacyGeneration ? 9 : 8;
inline RiResource CounterResource() {
  RiResource res;
  res.piSize = 16;
  RiProgram p;
  p.name = "MAIN";
  p.number = 1;
  p.maxSeg = 9;
  p.mainInst = kCounterInst;
  p.Pou(kCounterCode, "LD_NEAR_2 8\nLDS_CONST_2 1\nADD_2\nST_NEAR_2 8\nRET", kCounterInst,
        {{0x10, 0x00}, {}, 0, {}, {}});
  res.programs.push_back(p);
  return res;
}

// The counter resource with `count` more data segments of `size` bytes each behind it (slots 10 on).
inline RiResource LargeResource(u16 count, u16 size) {
  RiResource res = CounterResource();
  RiProgram& p = res.programs[0];
  p.maxSeg = u16(9 + count);
  for (u16 i = 0; i < count; ++i) {
    RiBytes payload(size - 8);
    for (size_t b = 0; b < payload.size(); ++b) payload[b] = u8(i * 7 + b);
    p.Seg(u16(10 + i), RiSegment(kPlcSegData, payload));
  }
  return res;
}
