// Special segments (process image in the retentive area, others from the arena) and the move hook.
// The earlier environment has no error-log segment, gives back only what it took from the arena
// and never moves a segment.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/mem/lzs_seg.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/generation.h"
#include "oem/lzs_env_mem.h"
#include "oem/nvmem.h"
#include "tests/oem/temp_dir.h"

namespace {

u32 Used() {
  u32 max, used;
  LzsEnvMemGetInfo(&max, &used);
  return used;
}

struct Special : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(NvMemOpen(dir.Device("mram").c_str()));
    LzsEnvMemInitialize();
    wLzsSysFlags_g = 0;
  }
  TempDir dir;
};

TEST_F(Special, ProcessImageIsTheRetentiveAreaOthersComeFromTheArena) {
  struct Case {
    u32 size;
    u8 type;
    enum { kNull, kRetentive, kArena } where;
  };
  const Case cases[] = {
      {256, kPlcSegPI, Case::kRetentive}, {1, kPlcSegPI, Case::kRetentive}, {257, kPlcSegPI, Case::kNull},
      {300, kPlcSegPI, Case::kNull},      {16, kPlcSegErrorLog, kLegacyGeneration ? Case::kNull : Case::kArena}, {512, kPlcSegNcHelp, Case::kArena},
      {40, kPlcSegNI, Case::kArena},      {16, 77, Case::kNull},               {16, kPlcSegData, Case::kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << int(c.type));
    u32 before = Used();
    tPlcMemPtr p = LzsEnvSpecialMalloc(c.size, c.type);
    switch (c.where) {
      case Case::kNull:
        EXPECT_EQ(p, 0u);
        EXPECT_EQ(Used(), before);
        break;
      case Case::kRetentive:
        EXPECT_EQ(p, kLzsNvStart + 32);
        EXPECT_EQ(Used(), before);
        break;
      case Case::kArena:
        EXPECT_TRUE(p >= kLzsArenaStart && p < kLzsArenaStart + kLzsArenaSize);
        EXPECT_GT(Used(), before);
        LzsEnvSpecialFree(p, c.type);
        EXPECT_EQ(Used(), before);
        break;
    }
  }
}

TEST_F(Special, FreeOfTheRetentiveAreaLeavesArenaAndMemoryAlone) {
  std::memset(LzsPtr(FM_ADDR), 0, 32);
  std::memset(LzsPtr(VEXA_IO_ADDR), 0x5A, 256);
  tPlcMemPtr a = LzsEnvMemAlloc(64);
  u32 used = Used();
  LzsEnvSpecialFree(VEXA_IO_ADDR, kPlcSegPI);
  LzsEnvSpecialFree(0, kPlcSegPI);
  EXPECT_EQ(Used(), used);
  EXPECT_EQ(std::vector<u8>(LzsPtr(FM_ADDR), LzsPtr(FM_ADDR) + 32), std::vector<u8>(32, 0));
  EXPECT_EQ(std::vector<u8>(LzsPtr(VEXA_IO_ADDR), LzsPtr(VEXA_IO_ADDR) + 256), std::vector<u8>(256, 0x5A));
  // A type the environment does not hand out is not released.
  LzsEnvSpecialFree(a, kPlcSegCode);
  EXPECT_EQ(Used(), used);
  // An arena block freed as a process image or error log: released by the current environment,
  // kept by the earlier one, which takes neither from the arena.
  for (u8 type : {kPlcSegPI, kPlcSegErrorLog}) {
    tPlcMemPtr b = LzsEnvMemAlloc(64);
    u32 with = Used();
    LzsEnvSpecialFree(b, type);
    EXPECT_EQ(Used(), kLegacyGeneration ? with : used) << int(type);
  }
}

// An OEM segment of `segSize` bytes, header size 8, secondary 7, requesting `reqSize` / `reqType`.
tPlcMemPtr OemSegment(u16 segSize, u16 reqSize, u8 reqType) {
  tPlcMemPtr s = LzsEnvMemAlloc(segSize);
  LzsMemSetSegHeader(s, {segSize, kPlcSegOemSeg, 8, 7});
  std::vector<u8> req = {u8(reqSize), u8(reqSize >> 8), reqType, 0xAA};
  std::memcpy(LzsPtr(s) + 8, req.data(), std::min<size_t>(req.size(), segSize - 8u));
  return s;
}

TEST_F(Special, OemSegmentIsReplacedByTheRequestedOne) {
  // Leave stale bytes where the new segment will be taken from.
  tPlcMemPtr stale = LzsEnvMemAlloc(200);
  std::memset(LzsPtr(stale), 0xEE, 200);
  LzsEnvMemFree(stale);

  tPlcMemPtr old = OemSegment(16, 40, 99);
  tPlcMemPtr seg = old;
  u32 used = Used();
  ASSERT_EQ(LzsEnvMoveSegment(kPlcSegOemSeg, 16, &seg), 0);
  if (kLegacyGeneration) {  // never moved
    EXPECT_EQ(seg, old);
    EXPECT_EQ(Used(), used);
    EXPECT_EQ(std::vector<u8>(LzsPtr(seg), LzsPtr(seg) + 6), (std::vector<u8>{16, 0, kPlcSegOemSeg, 8, 7, 0}));
    return;
  }
  EXPECT_NE(seg, old);
  EXPECT_EQ(std::vector<u8>(LzsPtr(seg), LzsPtr(seg) + 6), (std::vector<u8>{40, 0, 99, 8, 7, 0}));
  EXPECT_EQ(std::vector<u8>(LzsPtr(seg) + 6, LzsPtr(seg) + 40), std::vector<u8>(34, 0));
  EXPECT_EQ(Used(), used - 36 + 60 + 16);  // old 36-byte block released, a 60-byte one split off
  EXPECT_FALSE(LzsEnvMemFree(old));   // already released
}

TEST_F(Special, MoveLeavesOtherTypesAndRestoredSegmentsAlone) {
  tPlcMemPtr old = OemSegment(16, 40, 99);
  tPlcMemPtr seg = old;
  EXPECT_EQ(LzsEnvMoveSegment(kPlcSegCode, 16, &seg), 0);
  EXPECT_EQ(seg, old);
  LzsSysSetStatus(kLzsSysRestoring, 1);
  EXPECT_EQ(LzsEnvMoveSegment(kPlcSegOemSeg, 16, &seg), 0);
  EXPECT_EQ(seg, old);
}

TEST_F(Special, BadRequestsAndAFullArenaKeepTheOldSegment) {
  struct Case {
    const char* what;
    u16 segSize, reqSize;
    u32 sizeArg;
    bool fillArena;
    u8 result;
  };
  const Case cases[] = {
      {"new size below the header", 16, 7, 16, false, kLzsMoveSegmentError},
      {"request cut off by the segment size", 10, 40, 10, false, kLzsMoveSegmentError},
      {"request cut off by the size received", 16, 40, 10, false, kLzsMoveSegmentError},
      {"arena full", 16, 60000, 16, true, kLzsNoMem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LzsEnvMemInitialize();
    tPlcMemPtr old = OemSegment(c.segSize, c.reqSize, 99);
    std::vector<u8> before(LzsPtr(old), LzsPtr(old) + c.segSize);
    if (c.fillArena) {
      ASSERT_NE(LzsEnvMemAlloc(1048560 - 36 - 16 - 60000), 0u);
    }
    u32 used = Used();
    tPlcMemPtr seg = old;
    EXPECT_EQ(LzsEnvMoveSegment(kPlcSegOemSeg, c.sizeArg, &seg), kLegacyGeneration ? u8(0) : c.result);
    EXPECT_EQ(seg, old);
    EXPECT_EQ(Used(), used);
    EXPECT_EQ(std::vector<u8>(LzsPtr(old), LzsPtr(old) + c.segSize), before);
  }
  tPlcMemPtr none = 0;
  const u8 refused = kLegacyGeneration ? 0 : kLzsMoveSegmentError;
  EXPECT_EQ(LzsEnvMoveSegment(kPlcSegOemSeg, 16, &none), refused);
  EXPECT_EQ(LzsEnvMoveSegment(kPlcSegOemSeg, 16, nullptr), refused);
}

}  // namespace
