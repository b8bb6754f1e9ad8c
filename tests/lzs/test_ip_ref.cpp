// Reference, expression-stack, data-restore, array-selection and bit-reference instructions.
// Instruction bytes are written by hand beside the assembler text, so that a shifted opcode table
// or a wrong operand form is caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tools/testkit/fixture.h"
#include "tools/testkit/il_asm.h"

namespace {

void SetWord(u8* data, u16 off, u16 v) { LeSet16(data + off, v); }

void ExpectRef(u16 h, u16 o) {
  EXPECT_EQ(RegRef_g.hInst, h);
  EXPECT_EQ(RegRef_g.wOffs, o);
}

// Runs `n` instructions one by one; each must go on.
void Step(int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(IpExecCommand(), 0xFF) << "instruction " << i << ", error " << int(Error_g);
}

// Payload of the task's AE stack and its tag stack (u16 count, then one byte per tag).
const u8* AeStack(const Fixture& fx) { return fx.Ptr(fx.table[fx.maxSeg + 2].m_pPrimarySeg) + 8; }
const u8* TagStack(const Fixture& fx) { return fx.Ptr(fx.table[fx.maxSeg + 2].m_pSecundarySeg) + 8; }

// ---- building references ----

struct RefCase {
  const char* il;
  std::vector<u8> code;                      // the same instruction, by hand
  std::vector<std::pair<u16, u16>> words;    // data words of the main instance 4
  tIpRef start, want;
  u8 err;
};

TEST(IpRef, BuildReferences) {
  const RefCase kCases[] = {
      {"CREATE_REFERENCE 0x64", {0x60, 0x64, 0x00}, {}, {9, 9}, {4, 0x64}, kIpOK},
      {"CREATE_REFERENCE_FAR 0x20, 0x30", {0xF8, 0x20, 0x00, 0x30, 0x00}, {{0x20, 5}}, {9, 9}, {5, 0x30}, kIpOK},
      {"LD_REFERENCE 0x20", {0x61, 0x20, 0x00}, {{0x20, 7}, {0x22, 0x44}}, {9, 9}, {7, 0x44}, kIpOK},
      {"LD_REFERENCE 0xFE", {0x61, 0xFE, 0x00}, {}, {9, 9}, {9, 9}, kIpArryIndexInvalid},  // pair past the segment
      {"ADD_OFFSET 3", {0x63, 0x03, 0x00}, {}, {5, 0xFFFE}, {5, 0x0001}, kIpOK},  // modulo 65536
      {"ADD_OFFSET 0x100", {0x63, 0x00, 0x01}, {}, {0xA005, 0x10}, {0xA005, 0x110}, kIpOK},
      // Bit references: byte b / 8, bit number b mod 8 in bits 13-15 of the handle.
      {"CREATE_BITREF_NEAR 20, 13", {0xF0, 0x14, 0x00, 0x0D}, {}, {9, 9}, {0xA004, 0x15}, kIpOK},
      {"CREATE_BITREF_NEAR 20, 0", {0xF0, 0x14, 0x00, 0x00}, {}, {9, 9}, {4, 0x14}, kIpOK},
      {"CREATE_BITREF_NEAR 20, 32", {0xF0, 0x14, 0x00, 0x20}, {}, {9, 9}, {4, 0x14}, kIpInvalidBitRef},
      {"CREATE_BITREF_FAR 0x20, 0x30, 9", {0xF1, 0x20, 0x00, 0x30, 0x00, 0x09}, {{0x20, 5}}, {9, 9}, {0x2005, 0x31},
       kIpOK},
      {"CREATE_BITREF_FAR 0x20, 0x30, 1", {0xF1, 0x20, 0x00, 0x30, 0x00, 0x01}, {{0x20, 0x2005}}, {9, 9},
       {0x2005, 0x30}, kIpInvalidBitRef},  // the handle carries a bit number already
      {"CREATE_BITREF_BYREF 0x20, 31", {0xF2, 0x20, 0x00, 0x1F}, {{0x20, 7}, {0x22, 0x40}}, {9, 9}, {0xE007, 0x43},
       kIpOK},
      {"CREATE_BITREF_IND 8", {0xF3, 0x08}, {}, {5, 0x10}, {5, 0x11}, kIpOK},
      {"CREATE_BITREF_IND 3", {0xF3, 0x03}, {}, {0x6005, 0x10}, {0x6005, 0x10}, kIpInvalidBitRef},
      {"CREATE_BITREF_IND 17", {0xF3, 0x11}, {}, {0x1FFF, 0xFFFF}, {0x3FFF, 0x0001}, kIpOK},  // 16-bit sums
  };
  for (const RefCase& c : kCases) {
    SCOPED_TRACE(c.il);
    ASSERT_EQ(IlAssemble(c.il).bytes, c.code);
    StdFixture fx(std::string(c.il) + "\nRET");
    for (auto [off, v] : c.words) SetWord(fx.Data(4), off, v);
    RegRef_g = c.start;
    RegAE_g.q = 0x1122334455667788;
    TypeAE_g = kIpWord;
    TypeAEs_g = kIpByte;
    EXPECT_EQ(IpExecCommand(), c.err ? 0 : 0xFF);
    EXPECT_EQ(Error_g, c.err);
    ExpectRef(c.want.hInst, c.want.wOffs);
    EXPECT_EQ(LzsMemCodeGetPos(), 8 + c.code.size()) << "operand bytes consumed";
    EXPECT_EQ(RegAE_g.q, 0x1122334455667788u);
    EXPECT_EQ(TypeAE_g, kIpWord);
    EXPECT_EQ(TypeAEs_g, kIpByte);
  }
}

// A bit reference built on one that has bit number 0 is accepted; on any other bit number it is not.
TEST(IpRef, BitReferenceAppliedTwice) {
  StdFixture eight("CREATE_BITREF_NEAR 20, 8\nCREATE_BITREF_IND 8\nRET");
  EXPECT_EQ(eight.Run(), kIpOK);
  ExpectRef(4, 0x16);

  StdFixture three(".byte 0xF0 0x14 0x00 0x03 0xF3 0x03 0x07");
  EXPECT_EQ(three.Run(), kIpInvalidBitRef);
  ExpectRef(0x6004, 0x14);
}

// The reference names the instance whose code runs, not the task's main instance.
TEST(IpRef, CreateReferenceInACalledInstance) {
  StdFixture fx("CAL 0x20\nRET", {}, "CREATE_REFERENCE 0x30\nRET");
  SetWord(fx.Data(4), 0x20, 5);
  SetWord(fx.Data(4), 0x22, 0);
  EXPECT_EQ(fx.Run(), kIpOK);
  ExpectRef(5, 0x30);
}

TEST(IpRef, StoreReference) {
  ASSERT_EQ(IlAssemble("ST_REFERENCE 0x20, 0x30").bytes, (std::vector<u8>{0x62, 0x20, 0x00, 0x30, 0x00}));
  StdFixture fx("ST_REFERENCE 0x20, 0x30\nST_REFERENCE 0x20, 0xFE\nRET");
  SetWord(fx.Data(4), 0x20, 5);
  RegRef_g = {0xA007, 0x1234};
  Step(1);
  EXPECT_EQ(std::vector<u8>(fx.Data(5) + 0x30, fx.Data(5) + 0x34), (std::vector<u8>{0x07, 0xA0, 0x34, 0x12}));
  ExpectRef(0xA007, 0x1234);

  // Only two bytes of the pair would fit: nothing is written.
  EXPECT_EQ(IpExecCommand(), 0);
  EXPECT_EQ(Error_g, kIpArryIndexInvalid);
  EXPECT_EQ(fx.Data(5)[0xFE], 0);
  EXPECT_EQ(fx.Data(5)[0xFF], 0);
}

// ---- array element selection ----

struct Dim {
  i16 lo, hi, idx;
};

// Writes an array descriptor into instance 4's data at `at`.
void Descriptor(u8* data, u16 at, u16 elemSize, const std::vector<Dim>& dims) {
  SetWord(data, at, 0x40);
  SetWord(data, u16(at + 2), elemSize);
  data[at + 4] = 0x5A;
  data[at + 5] = u8(dims.size());
  for (size_t k = 0; k < dims.size(); ++k) {
    SetWord(data, u16(at + 6 + 6 * k), u16(dims[k].lo));
    SetWord(data, u16(at + 8 + 6 * k), u16(dims[k].hi));
    SetWord(data, u16(at + 10 + 6 * k), u16(dims[k].idx));
  }
}

TEST(IpRef, SelectArrayElement) {
  struct Case {
    const char* name;
    u16 at, elemSize;
    std::vector<Dim> dims;
    tIpRef want;
    u8 err;
  };
  const Case kCases[] = {
      {"1-D 1..10, index 3", 100, 4, {{1, 10, 3}}, {4, 120}, kIpOK},
      {"index on the upper bound", 100, 4, {{1, 10, 10}}, {4, 148}, kIpOK},
      {"index above the upper bound", 100, 4, {{1, 10, 11}}, {4, 0}, kIpArryIndexInvalid},
      {"index below the lower bound", 100, 4, {{1, 10, 0}}, {4, 0}, kIpArryIndexInvalid},
      {"2-D 0..2 x 0..4, indexes 1, 3", 64, 2, {{0, 2, 1}, {0, 4, 3}}, {4, 64 + 20 + 16}, kIpOK},
      {"2-D, second index out", 64, 2, {{0, 2, 1}, {0, 4, 5}}, {4, 2}, kIpArryIndexInvalid},
      {"2-D, first index out skips the second", 64, 2, {{0, 2, 3}, {0, 4, 0}}, {4, 2}, kIpArryIndexInvalid},
      {"3-D, indexes 1, 2, 3", 32, 1, {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}}, {4, 32 + 24 + 23}, kIpOK},
      {"no dimension", 32, 4, {}, {4, 40}, kIpOK},
      {"negative bounds, lowest", 32, 2, {{-5, 5, -5}}, {4, 44}, kIpOK},
      {"negative bounds, highest", 32, 2, {{-5, 5, 5}}, {4, 64}, kIpOK},
      {"distance above 32767", 32, 1, {{-30000, 30000, 30000}}, {4, 44 + 60000}, kIpOK},
      {"element offset cut to 16 bits", 32, 0x4000, {{0, 10, 4}}, {4, 44}, kIpOK},
      // BOOL arrays: element k is bit k mod 8 of byte k.
      {"BOOL index 10", 32, 0, {{0, 15, 10}}, {0x4004, 54}, kIpOK},
      {"BOOL index 7", 32, 0, {{0, 15, 7}}, {0xE004, 51}, kIpOK},
      {"BOOL from lower bound 3, index 11", 32, 0, {{3, 20, 11}}, {0x0004, 52}, kIpOK},
  };
  ASSERT_EQ(IlAssemble("SELCT_ARRAY_IND").bytes, std::vector<u8>{0xEB});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StdFixture fx("SELCT_ARRAY_IND\nRET");
    Descriptor(fx.Data(4), c.at, c.elemSize, c.dims);
    RegRef_g = {4, c.at};
    TypeAE_g = kIpDword;
    TypeAEs_g = kIpWord;
    RegAE_g.q = 0x1122334455667788;
    EXPECT_EQ(IpExecCommand(), c.err ? 0 : 0xFF);
    EXPECT_EQ(Error_g, c.err);
    ExpectRef(c.want.hInst, c.want.wOffs);
    EXPECT_EQ(TypeAE_g, kIpUndef);
    EXPECT_EQ(TypeAEs_g, kIpUndef);
    EXPECT_EQ(RegAE_g.q, 0x1122334455667788u);
  }
}

// A descriptor that does not lie in the instance's data, or an instance that does not exist, stops the run.
TEST(IpRef, SelectArrayOutsideTheSegment) {
  for (tIpRef ref : {tIpRef{4, 0xFF00}, tIpRef{4, 250}, tIpRef{9, 0x20}, tIpRef{0x1234, 0x20}}) {
    SCOPED_TRACE(testing::Message() << ref.hInst << ":" << ref.wOffs);
    StdFixture fx("SELCT_ARRAY_IND\nRET");
    Descriptor(fx.Data(4), 250, 1, {});  // the size word and d fit, a dimension would not
    fx.Data(4)[255] = 1;
    RegRef_g = ref;
    EXPECT_EQ(fx.Run(), kIpArryIndexInvalid);
  }
}

// The selected element is then reached through the IND forms, BOOL elements by their bit number.
TEST(IpRef, SelectedElementsAreStoredIndirectly) {
  StdFixture fx(
      "CREATE_REFERENCE 100\nSELCT_ARRAY_IND\nLD_CONST_4 0x11223344\nST_IND_4\n"
      "CREATE_REFERENCE 32\nSELCT_ARRAY_IND\nLD_CONST_TRUE\nST_IND_BIT\nRET");
  Descriptor(fx.Data(4), 100, 4, {{1, 10, 3}});
  Descriptor(fx.Data(4), 32, 0, {{0, 15, 10}});
  EXPECT_EQ(fx.Run(), kIpOK);
  EXPECT_EQ(LeGet32(fx.Data(4) + 120), 0x11223344u);
  EXPECT_EQ(fx.Data(4)[54], 0x04);
  EXPECT_EQ(fx.Data(4)[44 + 10 / 8], 0x00) << "one byte per BOOL element";
}

TEST(IpRef, IndexOutOfBoundsStopsTheRunWithTheDump) {
  // CREATE_REFERENCE 100; SELCT_ARRAY_IND; RET
  StdFixture fx(".byte 0x60 0x64 0x00 0xEB 0x07");
  Descriptor(fx.Data(4), 100, 4, {{1, 10, 11}});
  EXPECT_EQ(fx.Run(), kIpArryIndexInvalid);
  ExpectRef(4, 0);
  // Record 15: length 12, error 250, program 1, instance 4, position 12 (behind SELCT_ARRAY_IND).
  EXPECT_EQ(fx.Events(),
            (std::vector<u8>{0x0F, 0x0C, 0x00, 0xFA, 0x00, 0x01, 0x00, 0x04, 0x00, 0x0C, 0x00, 0x00, 0x00}));
}

// ---- expression and tag stacks ----

TEST(IpRef, PushAndPopTheAccumulator) {
  // LD_CONST_1 0x11; PUSH_AE; LD_CONST_4 0x22222222; POP_AE; RET
  StdFixture fx(".byte 0x20 0x11 0x90 0x22 0x22 0x22 0x22 0x22 0x91 0x07");
  RegAE_g.q = 0xDEADBEEF'00000000;
  RegAEs_g.q = 0xFEEDFACE'00000000;
  Step(2);
  EXPECT_EQ(TypeAE_g, kIpUndef);
  EXPECT_EQ(std::vector<u8>(AeStack(fx), AeStack(fx) + 4), (std::vector<u8>{0x11, 0x00, 0x00, 0x00}));
  EXPECT_EQ(LeGet16(TagStack(fx)), 1);
  EXPECT_EQ(TagStack(fx)[2], kIpByte);
  Step(2);
  // The pushed value is the first operand again, the loaded one the second; only low 32 bits move.
  EXPECT_EQ(RegAE_g.q, 0xDEADBEEF'00000011u);
  EXPECT_EQ(RegAEs_g.q, 0xFEEDFACE'22222222u);
  EXPECT_EQ(TypeAE_g, kIpByte);
  EXPECT_EQ(TypeAEs_g, kIpDword);
  EXPECT_EQ(UsedAStackEntrys, 0);
  EXPECT_EQ(LeGet16(TagStack(fx)), 0);
}

// A left operand computed first and pushed, the right one computed after, then the operator.
TEST(IpRef, PopBeforeTheOperator) {
  StdFixture fx("LD_CONST_2 10\nPUSH_AE\nLD_CONST_2 3\nPOP_AE\nSUB_2\nST_NEAR_2 0x30\nRET");
  EXPECT_EQ(fx.Run(), kIpOK);
  EXPECT_EQ(LeGet16(fx.Data(4) + 0x30), 7);
}

TEST(IpRef, PushAndPopEightBytes) {
  // PUSH_AE_8; LD_CONST_4 0x99AABBCC; POP_AE_8; RET
  StdFixture fx(".byte 0xFC 0x74 0x22 0xCC 0xBB 0xAA 0x99 0xFC 0x75 0x07");
  RegAE_g.q = 0x1122334455667788;
  RegAEs_g.q = 0;
  TypeAE_g = kIp64Bit;
  Step(1);
  EXPECT_EQ(TypeAE_g, kIpUndef);
  EXPECT_EQ(std::vector<u8>(AeStack(fx), AeStack(fx) + 8),
            (std::vector<u8>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));  // low word first
  EXPECT_EQ(TagStack(fx)[2], kIp64Bit);
  Step(2);
  EXPECT_EQ(RegAE_g.q, 0x1122334455667788u);
  EXPECT_EQ(RegAEs_g.q, 0x1122334499AABBCCu);  // all eight bytes of the accumulator
  EXPECT_EQ(TypeAE_g, kIp64Bit);
  EXPECT_EQ(TypeAEs_g, kIpDword);
  EXPECT_EQ(UsedAStackEntrys, 0);
}

TEST(IpRef, PushAndPopTheReference) {
  // PUSH_REF; CREATE_REFERENCE 0x50; POP_REF; RET
  StdFixture fx(".byte 0x92 0x60 0x50 0x00 0x93 0x07");
  RegRef_g = {0xA004, 0x1234};
  TypeAE_g = kIpWord;
  Step(1);
  EXPECT_EQ(std::vector<u8>(AeStack(fx), AeStack(fx) + 4), (std::vector<u8>{0x34, 0x12, 0x04, 0xA0}));
  EXPECT_EQ(LeGet16(TagStack(fx)), 0) << "no tag";
  Step(1);
  ExpectRef(4, 0x50);
  Step(1);
  ExpectRef(0xA004, 0x1234);
  EXPECT_EQ(UsedAStackEntrys, 0);
  EXPECT_EQ(TypeAE_g, kIpWord);
}

TEST(IpRef, PushAndPopAnAnyValue) {
  // LD_CONST_ANY 'abcde' (size 7); PUSH_AE_ANY; LD_CONST_ANY 'zyx' (size 5); POP_AE_ANY; RET
  StdFixture fx(
      ".byte 0x23 0x07 0x00 0x61 0x62 0x63 0x64 0x65 0x94\n"
      ".byte 0x23 0x05 0x00 0x7A 0x79 0x78 0x95 0x07");
  tPlcMemPtr sp = RegAESP;
  Step(2);
  EXPECT_EQ(TypeAE_g, kIpUndef);
  EXPECT_EQ(RegAESP, sp + 8) << "seven bytes and one byte of padding";
  EXPECT_EQ(LeGet16(TagStack(fx)), 0) << "no tag";
  Step(1);
  TypeAE_g = kIpByte;
  Step(1);
  EXPECT_EQ(std::vector<u8>(LzsMemExtAE(0), LzsMemExtAE(0) + 7),
            (std::vector<u8>{0x07, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65}));
  EXPECT_EQ(std::vector<u8>(LzsMemExtAE(1), LzsMemExtAE(1) + 5), (std::vector<u8>{0x05, 0x00, 0x7A, 0x79, 0x78}));
  EXPECT_EQ(TypeAE_g, kIpAny);
  EXPECT_EQ(RegAESP, sp);
}

// Stacks that are empty or full stop the run; a failed pop leaves the registers alone.
TEST(IpRef, StackLimits) {
  struct Case {
    const char* il;
    Fixture::Stacks stacks;
  };
  const Case kCases[] = {
      {"POP_AE\nRET", {}},
      {"POP_AE_8\nRET", {}},
      {"POP_REF\nRET", {}},
      {"POP_AE_ANY\nRET", {}},
      {"LD_CONST_4 1\nPUSH_AE\nPOP_AE_8\nRET", {}},                // four bytes where eight are popped
      {"PUSH_AE\nPUSH_AE\nRET", {.aeBytes = 4}},                  // AE stack full
      {"PUSH_AE_8\nRET", {.aeBytes = 4}},
      {"PUSH_REF\nPUSH_REF\nRET", {.aeBytes = 4}},
      {"LD_CONST_ANY 1 2 3\nPUSH_AE_ANY\nRET", {.aeBytes = 4}},  // five bytes plus padding
      {"PUSH_AE\nPUSH_AE\nRET", {.tags = 1}},                     // tag stack full
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.il);
    StdFixture fx(c.il, c.stacks);
    RegAE_g.q = 0x1122334455667788;
    RegAEs_g.q = 0x99AABBCCDDEEFF00;
    RegRef_g = {5, 0x40};
    EXPECT_EQ(fx.Run(), kIpArryIndexInvalid);
    if (std::string(c.il).starts_with("POP")) {
      EXPECT_EQ(RegAE_g.q, 0x1122334455667788u);
      EXPECT_EQ(RegAEs_g.q, 0x99AABBCCDDEEFF00u);
      ExpectRef(5, 0x40);
    }
  }
}

// ---- data restore ----

// Instance 5 runs code slot 2, whose init segment (slot 3) has two bytes in every section.
struct RestoreFixture : Fixture {
  RestoreFixture() {
    Code(1, "RESTORE_DATA 0x20\nRET");
    Code(2, "RET", 8, 3);
    tPlcMemPtr init = Segment(3, kPlcSegInit, 24, 16);
    u8* p = Ptr(init);
    // In/out, retained in/out, special bytes, other, retained other: two bytes each.
    for (int k = 0; k < 5; ++k) SetWord(p, u16(6 + 2 * k), 2);
    const u8 values[] = {0x11, 0x12, 0x21, 0x22, 0x41, 0x42, 0x51, 0x52};
    std::copy(std::begin(values), std::end(values), p + 16);
    Instance(4, 1);
    Instance(5, 2);
    TaskStacks({});
    Init(1, 4);
    std::fill(Data(5) + 8, Data(5) + 20, 0xEE);
  }
};

TEST(IpRef, RestoreDataAsAWarmStart) {
  ASSERT_EQ(IlAssemble("RESTORE_DATA 0x20").bytes, (std::vector<u8>{0x96, 0x20, 0x00}));
  RestoreFixture fx;
  SetWord(fx.Data(4), 0x20, 5);
  EXPECT_EQ(fx.Run(), kIpOK);
  // in/out and other sections from their initial values; retained sections and special bytes kept.
  EXPECT_EQ(std::vector<u8>(fx.Data(5) + 8, fx.Data(5) + 20),
            (std::vector<u8>{0x11, 0x12, 0xEE, 0xEE, 0xEE, 0xEE, 0x41, 0x42, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(IpRef, RestoreDataFailure) {
  // 4: its code has no init segment; 1: a code segment, not data; 9: empty slot; 0x1234: outside the table.
  for (u16 h : {4, 1, 9, 0x1234}) {
    SCOPED_TRACE(h);
    RestoreFixture fx;
    SetWord(fx.Data(4), 0x20, h);
    EXPECT_EQ(fx.Run(), kIpErrorRestoreData);
  }
}

}  // namespace
