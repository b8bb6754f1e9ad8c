// Runs random intermediate code on random data: every input must end in a result code, with no
// crash, no undefined behaviour and no hang.
//
// Input: one byte of code length n, n code bytes for the main instance, then bytes that fill the
// data segments of instances 4, 5 and 7 (256 bytes each) and the reference register. The first
// data byte of instances 5 and 7 also sets their segment's size (8 more bytes, at most 256), so
// that calls of the firmware functions, which are registered, meet frames of every size.
//
// Under AddressSanitizer every arena byte outside the segments of the table is poisoned while a
// run lasts: a read or write outside a segment is reported as a fault.
//
// The arena, the segment table and the segments are laid out once; each input only rewrites the
// segments' contents and initialises the task again. A run is bounded by a budget of instructions
// instead of the wall clock (instruction_budget.h): the watchdog's clock advances one step per
// reading, and it is read once per stride of the run loop's check points (backward jumps, calls,
// returns).
#include <sanitizer/asan_interface.h>

#include <cstring>
#include <vector>

#include "lzs/ip/lzs_exec.h"

#include "tools/testkit/fixture.h"
#include "tools/testkit/instruction_budget.h"

namespace {

constexpr u8 kHeader = 8;
constexpr u32 kMaxCode = 255;
constexpr u32 kDataSize = 256;
constexpr u16 kInstances[] = {4, 5, 7};

struct Harness {
  Fixture fx;
  tIpTaskData fresh{};

  Harness() {
    fx.Code(1, std::vector<u8>(kMaxCode));
    fx.Code(2, std::vector<u8>(kMaxCode));  // callees run the same code
    for (u16 h : kInstances) fx.Instance(h, h == 4 ? 1 : 2, kDataSize);
    fx.TaskStacks({.instEntries = 6, .aeBytes = 32, .extAeBytes = 40, .tags = 8});
    fresh = fx.task;
    UseInstructionBudget();
    LzsExecInitFrmwBlcks();
  }

  // Poisons the arena around the segments of the table as their headers give them now.
  void PoisonOutsideSegments(bool on) {
    ASAN_UNPOISON_MEMORY_REGION(fx.Ptr(kLzsArenaStart), kLzsArenaSize);
    if (!on) return;
    std::vector<std::pair<tPlcMemPtr, u16>> segs;
    for (const tLzsSegTabEntry& e : fx.table)
      for (tPlcMemPtr seg : {e.m_pPrimarySeg, e.m_pSecundarySeg})
        if (seg) segs.push_back({seg, LzsGetSegSegmentSize(seg)});
    ASAN_POISON_MEMORY_REGION(fx.Ptr(kLzsArenaStart), kLzsArenaSize);
    for (auto [seg, size] : segs) ASAN_UNPOISON_MEMORY_REGION(fx.Ptr(seg), size);
  }

  // Everything behind the segment headers that a run can change, back to the input's bytes, and
  // the task initialised as a download leaves it.
  void Load(const u8* code, size_t n, const u8* rest, size_t left) {
    for (u16 slot : {1, 2}) {
      tPlcMemPtr seg = fx.table[slot].m_pPrimarySeg;
      LzsMemSetSegHeader(seg, {u16(kHeader + n), kPlcSegCode, kHeader, 0});
      std::memcpy(fx.Ptr(seg) + kHeader, code, n);
      LzsSpaceChanged(seg, kHeader + kMaxCode);  // the interpreter translates the code again
    }
    for (u16 h : kInstances) {
      u8* d = fx.Data(h);
      std::memset(d + kSegHeaderLen, 0, kDataSize - kSegHeaderLen);
      size_t k = std::min<size_t>(left, kDataSize - kHeader);
      if (k) std::memcpy(d + kHeader, rest, k);
      u32 size = h == 4 || !k ? kDataSize : std::min<u32>(kDataSize, kHeader + rest[0]);
      LzsMemSetSegHeader(fx.table[h].m_pPrimarySeg, {u16(size), kPlcSegData, kHeader, 0});
      rest += k;
      left -= k;
    }
    for (u16 slot = u16(fx.maxSeg + 1); slot <= fx.maxSeg + 4; ++slot) {
      tPlcMemPtr seg = fx.table[slot].m_pPrimarySeg;
      std::memset(fx.Ptr(seg) + kSegHeaderLen, 0, LzsGetSegSegmentSize(seg) - kSegHeaderLen);
    }
    Status_g.store(0);
    Error_g = 0;
    RegAE_g.q = RegAEs_g.q = 0;
    std::memset(DumpBuffer_g, 0, sizeof DumpBuffer_g);
    fx.task = fresh;
    fx.Init();
    RegRef_g = left >= 4 ? tIpRef{u16(rest[0] | rest[1] << 8), u16(rest[2] | rest[3] << 8)} : tIpRef{0, 0};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  if (size < 1) return 0;
  size_t n = std::min<size_t>(data[0], size - 1);
  harness.PoisonOutsideSegments(false);
  harness.Load(data + 1, n, data + 1 + n, size - 1 - n);
  harness.PoisonOutsideSegments(true);
  for (int step = 0; step < 3; ++step)
    if (harness.fx.Run() != 0) break;
  harness.PoisonOutsideSegments(false);
  harness.fx.Events();
  return 0;
}
