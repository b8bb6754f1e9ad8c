// The kernel arena: first fit, splitting, merging, the used figure and refused requests.
#include <gtest/gtest.h>

#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "oem/lzs_env_mem.h"
#include "oem/nvmem.h"

namespace {

constexpr tPlcMemPtr kFirst = kLzsArenaStart;  // header of the first block

u32 Used() {
  u32 max = 0, used = 0;
  LzsEnvMemGetInfo(&max, &used);
  EXPECT_EQ(max, 1048576u);
  return used;
}
// Header fields of the block whose header is at `h`, read at their byte offsets.
u8 FreeByte(tPlcMemPtr h) { return LzsPtr(h)[0]; }
u32 Size(tPlcMemPtr h) { return LeGet32(LzsPtr(h) + 4); }
u32 Prev(tPlcMemPtr h) { return LeGet32(LzsPtr(h) + 8); }
u32 Next(tPlcMemPtr h) { return LeGet32(LzsPtr(h) + 12); }

struct Arena : ::testing::Test {
  void SetUp() override { LzsEnvMemInitialize(); }
};

TEST_F(Arena, StartsAsOneFreeBlockAndSmallRequestsTakeRoundedBlocks) {
  EXPECT_EQ(Used(), 16u);
  EXPECT_EQ(FreeByte(kFirst), 0xFF);
  EXPECT_EQ(Size(kFirst), 0xFFFF0u);
  EXPECT_EQ(Prev(kFirst), 0u);
  EXPECT_EQ(Next(kFirst), 0u);

  tPlcMemPtr a = LzsEnvMemAlloc(1);
  EXPECT_EQ(a, kFirst + 16);
  EXPECT_EQ(Size(kFirst), 20u);
  EXPECT_EQ(FreeByte(kFirst), 0);
  EXPECT_EQ(Used(), 52u);  // 16 + 20 + the split-off header

  tPlcMemPtr b = LzsEnvMemAlloc(5);
  EXPECT_EQ(b, a + 20 + 16);
  EXPECT_EQ(Size(b - 16), 24u);
  EXPECT_EQ(Prev(b - 16), kFirst);
  EXPECT_EQ(Next(kFirst), b - 16);
  EXPECT_EQ(Used(), 92u);

  EXPECT_TRUE(LzsEnvMemFree(a));
  EXPECT_TRUE(LzsEnvMemFree(b));
  EXPECT_EQ(Used(), 16u);
  EXPECT_EQ(FreeByte(kFirst), 0xFF);
  EXPECT_EQ(Size(kFirst), 0xFFFF0u);
  EXPECT_EQ(Next(kFirst), 0u);
}

// A hole of `hole` bytes in front of a block in use, then a request of `n` bytes (need = n & ~3 + 20).
TEST_F(Arena, HoleIsTakenWholeUpToSixteenSpareBytesAndSplitFromTwenty) {
  struct Case {
    u32 hole, n;
    bool takesHole;
    u32 blockSize;  // of the block handed out
    u32 remainder;  // free block behind it, 0 for none
  };
  const Case cases[] = {
      {44, 8, true, 44, 0},   // need 28, 16 spare: whole
      {48, 8, true, 28, 4},   // need 28, 20 spare: split, 4 bytes left
      {28, 8, false, 0, 0},   // size equal to need: not taken
      {32, 11, true, 32, 0},  // need 28 (11 rounds down to 8)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hole);
    LzsEnvMemInitialize();
    tPlcMemPtr hole = LzsEnvMemAlloc(c.hole - 20);
    tPlcMemPtr guard = LzsEnvMemAlloc(4);
    ASSERT_EQ(Size(hole - 16), c.hole);
    ASSERT_TRUE(LzsEnvMemFree(hole));
    u32 before = Used();

    tPlcMemPtr p = LzsEnvMemAlloc(c.n);
    if (!c.takesHole) {
      EXPECT_GT(p, guard);
      continue;
    }
    EXPECT_EQ(p, hole);
    EXPECT_EQ(Size(p - 16), c.blockSize);
    if (c.remainder) {
      tPlcMemPtr rest = p + c.blockSize;
      EXPECT_EQ(Next(p - 16), rest);
      EXPECT_EQ(FreeByte(rest), 0xFF);
      EXPECT_EQ(Size(rest), c.remainder);
      EXPECT_EQ(Next(rest), guard - 16);
      EXPECT_EQ(Prev(guard - 16), rest);
      EXPECT_EQ(Used(), before + c.blockSize + 16);
    } else {
      EXPECT_EQ(Next(p - 16), guard - 16);
      EXPECT_EQ(Used(), before + c.blockSize);
    }
  }
}

TEST_F(Arena, FreeingTheMiddleOfThreeMergesWithBothFreeNeighbours) {
  tPlcMemPtr a = LzsEnvMemAlloc(100);  // block 120
  tPlcMemPtr b = LzsEnvMemAlloc(200);  // block 220
  tPlcMemPtr c = LzsEnvMemAlloc(40);   // block 60
  tPlcMemPtr guard = LzsEnvMemAlloc(4);
  u32 base = Used();
  ASSERT_TRUE(LzsEnvMemFree(a));
  ASSERT_TRUE(LzsEnvMemFree(c));
  EXPECT_EQ(Used(), base - 120 - 60);
  ASSERT_TRUE(LzsEnvMemFree(b));
  EXPECT_EQ(Used(), base - 120 - 220 - 60 - 32);
  EXPECT_EQ(FreeByte(a - 16), 0xFF);
  EXPECT_EQ(Size(a - 16), 120u + 220 + 60 + 32);
  EXPECT_EQ(Next(a - 16), guard - 16);
  EXPECT_EQ(Prev(guard - 16), a - 16);
  // The merged block serves a request that fits it.
  EXPECT_EQ(LzsEnvMemAlloc(120 + 220 + 60 + 32 - 36), a);
}

TEST_F(Arena, FirstFitReusesTheFirstHoleLargeEnough) {
  std::vector<tPlcMemPtr> blocks;
  while (tPlcMemPtr p = LzsEnvMemAlloc(1000)) blocks.push_back(p);
  ASSERT_EQ(blocks.size(), 1048560u / 1036);  // 1020-byte blocks with their headers
  EXPECT_EQ(LzsEnvMemAlloc(1000), 0u);
  ASSERT_TRUE(LzsEnvMemFree(blocks[7]));
  ASSERT_TRUE(LzsEnvMemFree(blocks[3]));
  EXPECT_EQ(LzsEnvMemAlloc(1000), 0u);  // a hole must be larger than the need, not equal
  EXPECT_EQ(LzsEnvMemAlloc(996), blocks[3]);
  EXPECT_EQ(LzsEnvMemAlloc(996), blocks[7]);
}

TEST_F(Arena, RequestsNoBlockCanServeGiveNullWithoutWrapping) {
  for (u32 n : {0xFFFDCu, 0xFFFF0u, 0x100000u, 0xFFFFFFECu, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(LzsEnvMemAlloc(n), 0u);
    EXPECT_EQ(Used(), 16u);
  }
  // The largest request takes the whole arena without a split.
  EXPECT_EQ(LzsEnvMemAlloc(0xFFFD8), kFirst + 16);
  EXPECT_EQ(Used(), 1048576u);
  EXPECT_EQ(LzsEnvMemAlloc(0), 0u);
}

TEST_F(Arena, FreeOfAnAddressThatIsNoBlockInUseChangesNothing) {
  tPlcMemPtr a = LzsEnvMemAlloc(64);
  tPlcMemPtr b = LzsEnvMemAlloc(64);
  tPlcMemPtr gone = LzsEnvMemAlloc(64);
  LzsEnvMemAlloc(4);
  ASSERT_TRUE(LzsEnvMemFree(gone));
  u32 used = Used();
  const tPlcMemPtr bad[] = {
      a + 4,      // inside a payload
      a + 1,      // unaligned
      b + 84,     // the next block's header, not its payload
      gone,       // already free
      kFirst,     // the first header
      kLzsArenaStart + kLzsArenaSize,
      VEXA_IO_ADDR,
      0x00001000,
      0xFFFFFFF0,
  };
  for (tPlcMemPtr p : bad) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(LzsEnvMemFree(p));
    EXPECT_EQ(Used(), used);
  }
  EXPECT_TRUE(LzsEnvMemFree(0));
  EXPECT_EQ(Used(), used);
  EXPECT_TRUE(LzsEnvMemFree(a));
  EXPECT_FALSE(LzsEnvMemFree(a));
}

TEST(ArenaTrace, TraceHooksReturnTheirArgument) {
  EXPECT_EQ(LzsEnvMemTrace(0x12345678), 0x12345678u);
  EXPECT_EQ(LzsEnvFreeNonIECMemory(7), 7u);
}

// Clearing the arena leaves nothing behind of the blocks it handed out: after blocks that took a
// split, the whole last free block and a block freed again were written, every byte but the first
// header is zero.
TEST_F(Arena, ClearingLeavesNoByteOfEarlierBlocks) {
  struct Case {
    const char* what;
    std::vector<u32> sizes;  // requests, each filled with 0xAA
    bool freeFirst;
  };
  const Case cases[] = {
      {"small blocks", {1, 100, 4000}, false},
      {"a block freed again", {64, 64}, true},
      {"the whole rest of the arena", {100, 0xFFFF0 - 136 - 24}, false},  // 4 bytes short: no split
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LzsEnvMemInitialize();
    std::vector<tPlcMemPtr> blocks;
    for (u32 n : c.sizes) {
      tPlcMemPtr p = LzsEnvMemAlloc(n);
      ASSERT_NE(p, 0u);
      std::fill_n(LzsPtr(p), Size(p - 16), u8(0xAA));
      blocks.push_back(p);
    }
    if (c.freeFirst) {
      EXPECT_TRUE(LzsEnvMemFree(blocks[0]));
    }
    LzsEnvMemInitialize();
    EXPECT_EQ(Used(), 16u);
    EXPECT_EQ(Size(kFirst), 0xFFFF0u);
    EXPECT_EQ(Next(kFirst), 0u);
    const u8* arena = LzsPtr(kFirst);
    size_t dirty = 0;
    for (u32 i = 16; i < kLzsArenaSize; ++i) dirty += arena[i] != 0;
    EXPECT_EQ(dirty, 0u);
  }
}

}  // namespace
