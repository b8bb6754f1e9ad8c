// Segment memory model, checked accessors and stacks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lzs/mem/lzs_mem.h"
#include "tests/lzs/test_ip_kit.h"
#include "tools/testkit/fixture.h"

namespace {

using ip_kit::BytesAt;

// Exercises the kernel's memory layer at byte level: segment headers, data initialisation, near
// and far accessors, ExtAE value stores, the stacks and the task context. Tests build their own
// fixture, call the accessors and compare raw bytes or registers, often together with Error_g.
// Near offsets and the pointer from fx.Data() both count from the start of the segment, so payload
// begins at 8, behind the header. Where a test goes on after an expected failure, it sets Error_g
// back to 0 first, so that the next check sees only its own error.
TEST(SegHeader, WritesSixLittleEndianBytesAtAnyAddress) {
  Fixture fx;
  tPlcMemPtr at = fx.Alloc(16) + 1;  // odd address
  LzsMemSetSegHeader(at, {16, 1, 8, 5});
  EXPECT_EQ(BytesAt(LzsPtr(at), 6), (std::vector<u8>{0x10, 0x00, 0x01, 0x08, 0x05, 0x00}));
  tSegHeader h;
  LzsMemGetSegHeader(at, h);
  EXPECT_EQ(h.m_SegSize, 16);
  EXPECT_EQ(h.m_SegType, 1);
  EXPECT_EQ(h.m_HeaderSize, 8);
  EXPECT_EQ(h.m_SecundarySeg, 5);
}

// Instance 1's data (sections 2/2/2/2/2, pre-filled with 0xEE) from the init segment in slot 3.
struct InitFixture : Fixture {
  tPlcMemPtr data, init;
  InitFixture(u16 initType = kPlcSegInit, u16 dataSize = 18, u16 initSize = 24) {
    // Builds the chain that initialisation follows: instance 1 names code slot 2, whose header
    // names init slot 3.
    Code(2, std::vector<u8>{0x07}, 8, 3);
    init = Segment(3, u8(initType), initSize, 16);
    // Five 16-bit section lengths fill bytes 6 to 15, between the common header and the values at
    // 16.
    const u8 sections[] = {2, 0, 2, 0, 2, 0, 2, 0, 2, 0};
    std::memcpy(Ptr(init) + 6, sections, sizeof sections);
    // Four pairs for five sections: the third section has no initial value. The init segment
    // therefore needs 16 + 8 = 24 bytes, and the data segment 8 + 10 = 18.
    const u8 values[] = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};
    std::memcpy(Ptr(init) + 16, values, sizeof values);
    data = Instance(1, 2, dataSize);
    std::memset(Ptr(data) + 8, 0xEE, dataSize - 8);
  }
};

TEST(InitSegment, WarmKeepsRetainedAndSpecialBytesColdKeepsOnlySpecialBytes) {
  {
    InitFixture fx;
    EXPECT_EQ(LzsMemInitSegment(1, kLzsInitWarm), 255);
    // Warm start writes sections one and four only. The values of the skipped section two are
    // still stepped over, otherwise section four would receive 0x22 instead of 0x33.
    EXPECT_EQ(BytesAt(fx.Ptr(fx.data) + 8, 10),
              (std::vector<u8>{0x11, 0x11, 0xEE, 0xEE, 0xEE, 0xEE, 0x33, 0x33, 0xEE, 0xEE}));
  }
  {
    InitFixture fx;
    EXPECT_EQ(LzsMemInitSegment(1, kLzsInitCold), 255);
    // Cold start adds sections two and five. Section three stays at 0xEE and consumes no value, so
    // 0x33 belongs to section four.
    EXPECT_EQ(BytesAt(fx.Ptr(fx.data) + 8, 10),
              (std::vector<u8>{0x11, 0x11, 0x22, 0x22, 0xEE, 0xEE, 0x33, 0x33, 0x44, 0x44}));
  }
}

TEST(InitSegment, LeavesDataAloneWhenTheChainIsWrongOrSectionsDoNotFit) {
  struct Case {
    const char* what;
    // Each case spoils one property of the valid setup; the two size cases are a single byte short
    // of 18 and 24.
    u16 initType, dataSize, initSize;
  } cases[] = {
      {"init segment of another kind", kPlcSegData, 18, 24},
      {"sections larger than the data segment", kPlcSegInit, 17, 24},
      {"init values larger than the init segment", kPlcSegInit, 18, 23},
  };
  for (const auto& c : cases) {
    InitFixture fx(c.initType, c.dataSize, c.initSize);
    EXPECT_EQ(LzsMemInitSegment(1, kLzsInitCold), 0) << c.what;
    // The first and last payload bytes together show that the checks come before any copying, not
    // halfway through it.
    EXPECT_EQ(fx.Ptr(fx.data)[8], 0xEE) << c.what;
    EXPECT_EQ(fx.Ptr(fx.data)[c.dataSize - 1], 0xEE) << c.what;
  }
}

TEST(Registers, StackCapacitiesComeFromSegmentSizes) {
  Fixture fx;
  fx.Code(1, std::vector<u8>{0x07});
  fx.Instance(4, 1);
  fx.TaskStacks({.instEntries = 4});
  // Eleven spare bytes in the instance stack do not make another entry.
  fx.Segment(u16(fx.maxSeg + 1), kPlcSegInstStack, 8 + 12 * 4 + 11);
  // Init has to follow the replacement of the stack segment, because it derives the limits from
  // the sizes it finds: (67 - 8) / 12 gives 4, remainder 11.
  fx.Init();
  EXPECT_EQ(MaxIStackEntrys, 4);
  EXPECT_EQ(MaxAStackEntrys, 64);
  EXPECT_EQ(UsedIStackEntrys, 0);
  EXPECT_EQ(UsedAStackEntrys, 0);
  EXPECT_EQ(wMaxAeLen_g, 64);
}

TEST(Code, PositionZeroIsTheFirstInstruction) {
  StdFixture fx("NOP\nNOP\nRET");
  LzsMemCodeSetPos(0);
  // Zero is translated to 8, the length of the code header. Other positions already count from the
  // segment start and are kept unchanged, as 0x20 shows.
  EXPECT_EQ(LzsMemCodeGetPos(), 8);
  LzsMemCodeSetPos(0x20);
  EXPECT_EQ(LzsMemCodeGetPos(), 0x20);
}

TEST(NearBool, OnlyBitZeroCounts) {
  StdFixture fx("RET");
  u8* d = fx.Data(4);
  d[0x10] = 0x80;
  // Only bit 0 of the target changes: 0x80 becomes 0x81, and the neighbouring bits survive both
  // writes.
  LzsMemNearSetBit(0x10, 0xFF);
  EXPECT_EQ(d[0x10], 0x81);
  LzsMemNearSetBit(0x10, 0x00);
  EXPECT_EQ(d[0x10], 0x80);
  d[0x11] = 0x01;
  d[0x12] = 0xFE;
  // Reading tests bit 0 alone and widens it to a full byte, so 0x01 gives 0xFF while 0xFE gives
  // 0x00.
  EXPECT_EQ(LzsMemNearGetBit(0x11), 0xFF);
  EXPECT_EQ(LzsMemNearGetBit(0x12), 0x00);
}

TEST(FarBool, HandleBitsSelectOneBitOfTheInstance) {
  Fixture fx;
  fx.Code(1, std::vector<u8>{0x07});
  fx.Instance(3, 1);
  fx.Instance(4, 1);
  fx.TaskStacks({});
  fx.Init();
  // The top three bits of the handle are the bit number and the low bits the slot: 0xE003 is bit 7
  // of slot 3, 0xC003 is bit 6.
  LzsMemFarSetBit(0xE003, 0x20, 0xFF);
  EXPECT_EQ(fx.Data(3)[0x20], 0x80);
  EXPECT_EQ(fx.Data(3)[0x21], 0x00);
  EXPECT_EQ(fx.Data(4)[0x20], 0x00);
  EXPECT_EQ(LzsMemFarGetBit(0xE003, 0x20), 0xFF);
  EXPECT_EQ(LzsMemFarGetBit(0xC003, 0x20), 0x00);
  EXPECT_EQ(Error_g, 0);
}

// Puts a value with size word `size` and `fill` content into ExtAE.
void SetExtAE(u16 size, u8 fill) {
  u8* ae = LzsMemExtAE(0);
  ae[0] = u8(size);
  ae[1] = u8(size >> 8);
  // The size word counts its own two bytes. Without the guard, sizes 0 and 1 would give a negative
  // difference, which memset takes as a huge length.
  std::memset(ae + 2, fill, size > 2 ? size - 2 : 0);
}

TEST(AnyStores, StringIsCutToTheVariablesCapacity) {
  StdFixture fx("RET", {.extAeBytes = 100});
  SetExtAE(83, 'A');  // 80 characters, then the NUL
  LzsMemExtAE(0)[82] = 0;
  u8* d = fx.Data(4);
  // 2 bytes of size word + 10 characters + NUL = 13.
  d[0x40] = 13;  // capacity 10
  std::memset(d + 0x42, 'x', 12);
  LzsMemNearSetString(0x40);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d + 0x42)), "AAAAAAAAAA");
  EXPECT_EQ(d[0x40], 13);
  // 0x40 + 13 = 0x4D is the first byte behind the variable, so the 'x' there proves that the NUL
  // was the last byte written.
  EXPECT_EQ(d[0x4D], 'x');
  EXPECT_EQ(Error_g, 0);
}

TEST(AnyStores, SizeWordsBelowTheirMinimumCopyNothing) {
  StdFixture fx("RET");
  u8* d = fx.Data(4);
  // A STRING size word below 3 holds no character: only the NUL is written.
  SetExtAE(10, 'B');
  d[0x40] = 2;
  d[0x42] = 'x';
  d[0x43] = 'y';
  LzsMemNearSetString(0x40);
  EXPECT_EQ(d[0x42], 0);
  EXPECT_EQ(d[0x43], 'y');
  // A structure whose size word is 0 or 1 has nothing behind it; nothing wraps into a long copy.
  for (u16 size : {0, 1}) {
    SetExtAE(size, 0);
    // Both sides carry the same size, so a mismatch cannot be what prevents the copy.
    d[0x60] = u8(size);
    d[0x61] = 0;
    d[0x62] = 0x5A;
    LzsMemNearSetAny(0x60);
    EXPECT_EQ(d[0x62], 0x5A);
  }
  EXPECT_EQ(Error_g, 0);
}

TEST(AnyStores, SizeMismatchesAreRefusedWithoutWriting) {
  StdFixture fx("RET");
  u8* d = fx.Data(4);
  std::memset(d + 0x60, 0x77, 16);
  d[0x60] = 16;
  d[0x61] = 0;
  auto before = BytesAt(d + 0x60, 16);
  SetExtAE(12, 0x11);
  LzsMemNearSetAny(0x60);
  EXPECT_EQ(Error_g, kIpInvalidStructSize);
  EXPECT_EQ(BytesAt(d + 0x60, 16), before);

  // An array whose descriptor claims more dimensions than its size holds.
  Error_g = 0;
  SetExtAE(16, 0);
  // One dimension puts the elements at 12 and each further one adds 6, so three give 12 + 2 * 6 =
  // 24, beyond the 16 bytes present.
  LzsMemExtAE(0)[5] = 3;  // elements would start at 24
  // Equal sizes let the plain size comparison pass, leaving the dimension count as the only reason
  // to refuse.
  d[0x60] = 16;
  LzsMemNearSetArray(0x60);
  EXPECT_EQ(Error_g, kIpInvalidStructSize);
  EXPECT_EQ(BytesAt(d + 0x60, 16), before);
}

TEST(AnyStores, ArrayStoreKeepsTheDescriptor) {
  StdFixture fx("RET");
  u8* d = fx.Data(4);
  // One dimension: elements start at 12.
  const u8 value[] = {16, 0, 2, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0xA4};
  std::memcpy(LzsMemExtAE(0), value, sizeof value);
  // Bytes 6 to 11 differ from the value's descriptor, so copying the descriptor along with the
  // elements would show.
  const u8 var[] = {16, 0, 2, 0, 0, 1, 5, 0, 6, 0, 5, 0, 0, 0, 0, 0};
  std::memcpy(d + 0x60, var, sizeof var);
  LzsMemNearSetArray(0x60);
  EXPECT_EQ(BytesAt(d + 0x60, 16),
            (std::vector<u8>{16, 0, 2, 0, 0, 1, 5, 0, 6, 0, 5, 0, 0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST(Bounds, AccessesOutsideTheirSegmentStopWithoutTouchingMemory) {
  StdFixture fx("RET");
  u8* d = fx.Data(4);
  struct Case {
    const char* what;
    // A plain function pointer accepts only lambdas without captures, which is why the ANY cases
    // find their data through pSegTab_l instead of using d.
    void (*access)();
  } cases[] = {
      {"near read past the end", [] { LzsMemNearGetDword(254); }},
      {"near write past the end", [] { LzsMemNearSetWord(255, 0x1234); }},
      {"near write into the segment header", [] { LzsMemNearSetWord(0, 0xFFFF); }},
      {"far handle beyond the table", [] { LzsMemFarSetByte(200, 0x10, 1); }},
      {"far handle of an empty slot", [] { LzsMemFarGetByte(9, 0x10); }},
      {"far write past the end", [] { LzsMemFarSetDword(5, 0xFFFE, 1); }},
      {"ANY value larger than the accumulator", [] {
         u8* v = LzsPtr(pSegTab_l[4].m_pPrimarySeg) + 0x20;
         v[0] = 100;  // the accumulator holds 64 bytes
         LzsMemNearGetAny(0x20, 0);
       }},
      {"ANY value reaching past its segment", [] {
         u8* v = LzsPtr(pSegTab_l[4].m_pPrimarySeg) + 0xF0;
         // 40 bytes fit the accumulator, so only the segment's end can stop this read: 240 + 40 =
         // 280.
         v[0] = 40;
         LzsMemNearGetAny(0xF0, 0);
       }},
  };
  for (const auto& c : cases) {
    Error_g = 0;
    // The first header word is the segment size; comparing it afterwards catches the case that
    // writes at offset 0.
    u16 header = LeGet16(d);
    c.access();
    EXPECT_EQ(Error_g, kIpArryIndexInvalid) << c.what;
    EXPECT_EQ(LeGet16(d), header) << c.what;
  }
  // Online services use explicit tables and report nothing: a bad handle reads 0.
  EXPECT_EQ(LzsMemSegFarGetWord(200, {pSegTab_l, cSegTabEntrys_l}, 0x10), 0);
}

TEST(InstanceStack, AcceptsExactlyItsCapacity) {
  StdFixture fx("RET", {.instEntries = 3});
  for (int i = 0; i < 3; ++i) LzsMemRetPushInst(4, 0);
  EXPECT_EQ(Error_g, 0);
  LzsMemRetPushInst(4, 0);
  EXPECT_EQ(Error_g, kLzsIStackError);
  // A refused push leaves the count and the stored entries alone, so the three pops below still
  // succeed.
  EXPECT_EQ(UsedIStackEntrys, 3);
  Error_g = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LzsMemRetPopInst(nullptr), 4);
  EXPECT_EQ(Error_g, 0);
  // Popping an empty stack yields 0 and a different error code from overflow.
  EXPECT_EQ(LzsMemRetPopInst(nullptr), 0);
  EXPECT_EQ(Error_g, kLzsIStackError2);
}

TEST(InstanceStack, ReturnAddressMustLieInThePoppedInstancesCode) {
  StdFixture fx("NOP\nNOP\nRET");
  LzsMemRetPushInst(5, 0);  // recorded with instance 4's code position
  // The popped slot is still returned although its return address is rejected, so callers must
  // look at Error_g as well.
  EXPECT_EQ(LzsMemRetPopInst(nullptr), 5);
  EXPECT_EQ(Error_g, kIpOpcodeInvalid);
}

TEST(InstanceStack, PopReturnsToTheCallersPosition) {
  StdFixture fx("NOP\nNOP\nRET");
  LzsMemCodeSetPos(9);
  LzsMemRetPushInst(4, 77);
  // Moves to another instance and position, as a call would, so that the pop has something to
  // restore.
  LzsMemSetInstSeg(5);
  LzsMemCodeSetPos(0);
  u32 ns = 0;
  EXPECT_EQ(LzsMemRetPopInst(&ns), 4);
  EXPECT_EQ(ns, 77u);
  EXPECT_EQ(LzsMemCodeGetPos(), 9);
  EXPECT_EQ(RegDS, pSegTab_l[4].m_pPrimarySeg);
}

TEST(AeStack, AnyValueIsPushedReversedWithPaddingAndPoppedBack) {
  StdFixture fx("RET");
  const u8 value[] = {7, 0, 'a', 'b', 'c', 'd', 'e'};
  std::memcpy(LzsMemExtAE(0), value, sizeof value);
  tPlcMemPtr sp = RegAESP;
  LzsMemCrPushExtAE();
  // The stack grows upwards in steps of four bytes: the 7-byte value takes 8.
  EXPECT_EQ(RegAESP, sp + 8);
  // Reversal leaves the size word on top, so a pop can read the length before the content.
  EXPECT_EQ(LzsPtr(RegAESP)[-1], 0x07);  // size word low byte on top
  EXPECT_EQ(LzsPtr(RegAESP)[-2], 0x00);
  // A second value in ExtAE shows where the pop puts the previous content: it moves to ExtAEs.
  const u8 other[] = {4, 0, 'x', 'y'};
  std::memcpy(LzsMemExtAE(0), other, sizeof other);
  LzsMemCrPopExtAE();
  EXPECT_EQ(RegAESP, sp);
  EXPECT_EQ(BytesAt(LzsMemExtAE(0), 7), BytesAt(value, 7));
  EXPECT_EQ(BytesAt(LzsMemExtAE(1), 4), BytesAt(other, 4));
  EXPECT_EQ(Error_g, 0);
}

TEST(AeStack, OverflowAndUnderflowStopTheRun) {
  // Room for two 4-byte entries and a single type tag.
  StdFixture fx("RET", {.aeBytes = 8, .tags = 1});
  LzsMemCrPushAE(1);
  LzsMemCrPushAE(2);
  EXPECT_EQ(Error_g, 0);
  LzsMemCrPushAE(3);
  EXPECT_EQ(Error_g, kIpArryIndexInvalid);
  Error_g = 0;
  // The third push wrote nothing, so 2 is still on top.
  EXPECT_EQ(LzsMemCrPopAE(), 2u);
  EXPECT_EQ(LzsMemCrPopAE(), 1u);
  EXPECT_EQ(LzsMemCrPopAE(), 0u);
  EXPECT_EQ(Error_g, kIpArryIndexInvalid);

  Error_g = 0;
  LzsMemCrPushAEType(kIpWord);
  LzsMemCrPushAEType(kIpDword);
  EXPECT_EQ(Error_g, kIpArryIndexInvalid);
  Error_g = 0;
  EXPECT_EQ(LzsMemCrPopAEType(), kIpWord);
  EXPECT_EQ(LzsMemCrPopAEType(), 0);
  EXPECT_EQ(Error_g, kIpArryIndexInvalid);
}

TEST(TaskContext, SaveAndRestoreKeepTheWholeAccumulatorsAndAllPointers) {
  StdFixture fx("NOP\nRET");
  tIpTaskData saved = fx.task;
  RegAE_g.SetL(0x1122334455667788ull);
  RegAEs_g.SetL(0x99AABBCCDDEEFF00ull);
  TypeAE_g = kIp64Bit;
  LzsMemCodeSetPos(9);
  // Saving takes both calls; the restore below makes their counterparts in reverse order.
  IpCycle(&saved, kIpSaveTask);
  LzsMemSaveTask(&saved);
  EXPECT_EQ(saved.m_CurrAE, 0x55667788u);  // the board's 32-bit field keeps its meaning

  // Another task's context in the registers ...
  RegAE_g.SetL(0);
  RegAEs_g.SetL(0);
  // Cleared so that the final checks cannot pass on leftover pointers.
  RegExtAE = RegExtAEs = 0;
  LzsMemSetInstSeg(5);
  // ... and back.
  LzsMemRestoreTask(&saved);
  IpCycle(&saved, kIpRestoreTask);
  EXPECT_EQ(RegAE_g.l(), 0x1122334455667788ull);
  EXPECT_EQ(RegAEs_g.l(), 0x99AABBCCDDEEFF00ull);
  EXPECT_EQ(TypeAE_g, kIp64Bit);
  EXPECT_EQ(LzsMemCodeGetPos(), 9);
  // The ExtAE pointers must match the segment table again, at the third and fourth slots above
  // maxSeg.
  EXPECT_EQ(RegExtAE, fx.table[fx.maxSeg + 3].m_pPrimarySeg);
  EXPECT_EQ(RegExtAEs, fx.table[fx.maxSeg + 4].m_pPrimarySeg);
}

}  // namespace
