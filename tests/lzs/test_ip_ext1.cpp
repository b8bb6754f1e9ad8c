// Extension set 1, bit-string and integer functions: NOT, SHL, SHR, ROL, ROR, ABS, MIN, MAX,
// MOD and NEG of width BIT, 1, 2 and 4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lzs/test_ip_kit.h"
#include "tools/testkit/fixture.h"
#include "tools/testkit/il_asm.h"

namespace {

// Bytes of RegAE_g above the operand width are preset with this and must survive.
constexpr u64 kPreset = 0xA5A5A5A5A5A5A5A5;
// Tags before the instruction: an instruction either leaves them or clears TypeAEs_g.
constexpr u8 kTagAe = kIpWord, kTagAes = kIpByte;

struct Ext1Case {
  const char* mnemonic;
  std::vector<u8> code;  // the instruction as it stands in the code, written by hand
  int width;             // operand width in bytes (1 for BIT)
  u32 left;              // low bytes of RegAE_g
  u64 aes;               // the whole of RegAEs_g
  u32 want;              // low bytes of RegAE_g afterwards
  bool consumes;         // clears TypeAEs_g
};

using ip_kit::ByteLine;

const Ext1Case kCases[] = {
    // NOT: complement of the low bytes; BIT complements the whole byte.
    {"NOT_BIT", {0xFC, 0x01}, 1, 0xFF, 0, 0x00, false},
    {"NOT_BIT", {0xFC, 0x01}, 1, 0x01, 0, 0xFE, false},
    {"NOT_1", {0xFC, 0x02}, 1, 0x0F, 0, 0xF0, false},
    {"NOT_2", {0xFC, 0x03}, 2, 0x1234, 0, 0xEDCB, false},
    {"NOT_4", {0xFC, 0x04}, 4, 0x00FF00FF, 0, 0xFF00FF00, false},
    // SHL, SHR: count in the low 16 bits of RegAEs_g; the width or more gives 0; SHR is logical.
    {"SHL_1", {0xFC, 0x05}, 1, 0x81, 1, 0x02, true},
    {"SHL_1", {0xFC, 0x05}, 1, 0x81, 0xFFFF0001, 0x02, true},  // bits above 16 are not the count
    {"SHL_1", {0xFC, 0x05}, 1, 0x81, 8, 0x00, true},
    {"SHL_1", {0xFC, 0x05}, 1, 0x81, 0x0100, 0x00, true},  // 256, not 0
    {"SHL_2", {0xFC, 0x06}, 2, 0x0001, 15, 0x8000, true},
    {"SHL_2", {0xFC, 0x06}, 2, 0x0001, 16, 0x0000, true},
    {"SHL_4", {0xFC, 0x07}, 4, 0x00000001, 31, 0x80000000, true},
    {"SHL_4", {0xFC, 0x07}, 4, 0x00000001, 32, 0x00000000, true},
    {"SHL_4", {0xFC, 0x07}, 4, 0x12345678, 0xFFFF, 0x00000000, true},
    {"SHL_4", {0xFC, 0x07}, 4, 0x12345678, 0, 0x12345678, true},
    {"SHR_1", {0xFC, 0x08}, 1, 0x80, 7, 0x01, true},
    {"SHR_2", {0xFC, 0x09}, 2, 0x8000, 15, 0x0001, true},
    {"SHR_2", {0xFC, 0x09}, 2, 0x8000, 16, 0x0000, true},
    {"SHR_4", {0xFC, 0x0A}, 4, 0x80000000, 31, 0x00000001, true},
    {"SHR_4", {0xFC, 0x0A}, 4, 0x80000000, 32, 0x00000000, true},
    // ROL, ROR: count modulo the width.
    {"ROL_1", {0xFC, 0x0B}, 1, 0x81, 9, 0x03, true},
    {"ROL_1", {0xFC, 0x0B}, 1, 0x81, 0, 0x81, true},
    {"ROL_2", {0xFC, 0x0C}, 2, 0x8001, 17, 0x0003, true},
    {"ROL_4", {0xFC, 0x0D}, 4, 0x80000001, 33, 0x00000003, true},
    {"ROL_4", {0xFC, 0x0D}, 4, 0x80000001, 32, 0x80000001, true},
    {"ROR_1", {0xFC, 0x0E}, 1, 0x01, 1, 0x80, true},
    {"ROR_2", {0xFC, 0x0F}, 2, 0x0001, 1, 0x8000, true},
    {"ROR_4", {0xFC, 0x10}, 4, 0x00000003, 1, 0x80000001, true},
    {"ROR_4", {0xFC, 0x10}, 4, 0x00000003, 0xFFFF, 0x00000006, true},  // 31: one to the left
    // ABS of signed values; the most negative value stays.
    {"ABS_1_SGN", {0xFC, 0x11}, 1, 0xF6, 0, 0x0A, false},
    {"ABS_1_SGN", {0xFC, 0x11}, 1, 0x80, 0, 0x80, false},
    {"ABS_1_SGN", {0xFC, 0x11}, 1, 0x05, 0, 0x05, false},
    {"ABS_2_SGN", {0xFC, 0x12}, 2, 0x8000, 0, 0x8000, false},
    {"ABS_2_SGN", {0xFC, 0x12}, 2, 0xFFFF, 0, 0x0001, false},
    {"ABS_4_SGN", {0xFC, 0x13}, 4, 0xFFFFFFF6, 0, 0x0000000A, false},
    {"ABS_4_SGN", {0xFC, 0x13}, 4, 0x80000000, 0, 0x80000000, false},
    // MOD: 0 for a zero divisor; signed members take the sign of the left operand.
    {"MOD_1", {0xFC, 0x27}, 1, 0xFA, 3, 0x01, true},
    {"MOD_1", {0xFC, 0x27}, 1, 0xFA, 0, 0x00, true},
    {"MOD_1_SGN", {0xFC, 0x28}, 1, 0xF9, 3, 0xFF, true},
    {"MOD_1_SGN", {0xFC, 0x28}, 1, 0x07, 0xFD, 0x01, true},
    {"MOD_1_SGN", {0xFC, 0x28}, 1, 0x80, 0xFF, 0x00, true},
    {"MOD_2", {0xFC, 0x29}, 2, 0x0007, 0, 0x0000, true},
    {"MOD_2", {0xFC, 0x29}, 2, 0xFFF9, 2, 0x0001, true},
    {"MOD_2", {0xFC, 0x29}, 2, 0x0007, 0x00010000, 0x0000, true},  // the divisor is the low word: 0
    {"MOD_2_SGN", {0xFC, 0x2A}, 2, 0xFFF9, 2, 0xFFFF, true},
    {"MOD_2_SGN", {0xFC, 0x2A}, 2, 0x8000, 0xFFFF, 0x0000, true},
    {"MOD_4", {0xFC, 0x2B}, 4, 0xFFFFFFFF, 10, 0x00000005, true},
    {"MOD_4", {0xFC, 0x2B}, 4, 0xFFFFFFFF, 0, 0x00000000, true},
    {"MOD_4_SGN", {0xFC, 0x2C}, 4, 0xFFFFFFF9, 3, 0xFFFFFFFF, true},
    {"MOD_4_SGN", {0xFC, 0x2C}, 4, 0x80000000, 0xFFFFFFFF, 0x00000000, true},
    {"MOD_4_SGN", {0xFC, 0x2C}, 4, 100, 0, 0x00000000, true},
    // MIN and MAX: unsigned or signed comparison of the width; only the low bytes are replaced.
    {"MIN_1", {0xFC, 0x31}, 1, 0x80, 0xFFFFFF7F, 0x7F, true},
    {"MIN_1_SGN", {0xFC, 0x32}, 1, 0x80, 0x7F, 0x80, true},
    {"MIN_2", {0xFC, 0x33}, 2, 0x1234, 0x1235, 0x1234, true},
    {"MIN_2_SGN", {0xFC, 0x34}, 2, 0x0001, 0xFFFF, 0xFFFF, true},
    {"MIN_4", {0xFC, 0x35}, 4, 0xFFFFFFFF, 1, 0x00000001, true},
    {"MIN_4_SGN", {0xFC, 0x36}, 4, 0xFFFFFFFF, 1, 0xFFFFFFFF, true},
    {"MAX_1", {0xFC, 0x38}, 1, 0x80, 0x7F, 0x80, true},
    {"MAX_1_SGN", {0xFC, 0x39}, 1, 0x80, 0x7F, 0x7F, true},
    {"MAX_2", {0xFC, 0x3A}, 2, 0x0001, 0xFFFF, 0xFFFF, true},
    {"MAX_2_SGN", {0xFC, 0x3B}, 2, 0x0001, 0xFFFF, 0x0001, true},
    {"MAX_4", {0xFC, 0x3C}, 4, 0xFFFFFFFF, 1, 0xFFFFFFFF, true},
    {"MAX_4_SGN", {0xFC, 0x3D}, 4, 0xFFFFFFFF, 1, 0x00000001, true},
    {"MAX_4_SGN", {0xFC, 0x3D}, 4, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, true},
    // NEG: BIT unchanged; two's complement of the width.
    {"NEG_BIT", {0xFC, 0xB8}, 1, 0xFF, 0, 0xFF, false},
    {"NEG_BIT", {0xFC, 0xB8}, 1, 0x01, 0, 0x01, false},
    {"NEG_1", {0xFC, 0xB9}, 1, 0x01, 0, 0xFF, false},
    {"NEG_1", {0xFC, 0xB9}, 1, 0x80, 0, 0x80, false},
    {"NEG_2", {0xFC, 0xBA}, 2, 0x0005, 0, 0xFFFB, false},
    {"NEG_4", {0xFC, 0xBB}, 4, 0x00000001, 0, 0xFFFFFFFF, false},
    {"NEG_4", {0xFC, 0xBB}, 4, 0x80000000, 0, 0x80000000, false},
};

TEST(IpExt1, EachInstructionByTable) {
  for (const Ext1Case& c : kCases) {
    SCOPED_TRACE(std::string(c.mnemonic) + " left " + std::to_string(c.left) + " right " + std::to_string(c.aes));
    ASSERT_EQ(IlAssemble(c.mnemonic).bytes, c.code);
    StdFixture fx(ByteLine(c.code));
    u64 mask = (u64(1) << (8 * c.width)) - 1;
    RegAE_g.q = (kPreset & ~mask) | c.left;
    RegAEs_g.q = c.aes;
    TypeAE_g = kTagAe;
    TypeAEs_g = kTagAes;

    EXPECT_EQ(IpExecCommand(), 0xFF);
    EXPECT_EQ(Error_g, kIpOK);
    EXPECT_EQ(RegAE_g.q, (kPreset & ~mask) | c.want);
    EXPECT_EQ(RegAEs_g.q, c.aes);
    EXPECT_EQ(TypeAE_g, kTagAe);
    EXPECT_EQ(TypeAEs_g, c.consumes ? u8(kIpUndef) : kTagAes);
    EXPECT_EQ(LzsMemCodeGetPos(), 8 + 2);  // prefix and sub-opcode, no operand
  }
}

// Whole runs from loaded constants to a stored result: the instructions take their operands from
// the loads and a MOD by zero lets the run go on to the end of the cycle.
TEST(IpExt1, RunsFromLoadsToStores) {
  struct Run {
    const char* il;
    u16 want;
  } runs[] = {
      {"LD_CONST_2 1\nLDS_CONST_2 15\nSHL_2\nST_NEAR_2 0x10\nRET", 0x8000},
      {"LD_CONST_2 0xFFF9\nLDS_CONST_2 2\nMOD_2_SGN\nST_NEAR_2 0x10\nRET", 0xFFFF},
      {"LD_CONST_2 7\nLDS_CONST_2 0\nMOD_2\nST_NEAR_2 0x10\nRET", 0x0000},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.il);
    StdFixture fx(r.il);
    u8* d = fx.Data(4);
    d[0x10] = 0x55;
    d[0x11] = 0x55;
    EXPECT_EQ(fx.Run(), kIpOK);
    EXPECT_EQ(fx.task.m_Status, kIpCycleEnd);
    EXPECT_EQ(d[0x10] | d[0x11] << 8, r.want);
    EXPECT_TRUE(fx.Events().empty());
  }
}

// The same run written as bytes: LD_CONST_2 7, LDS_CONST_2 0, MOD_2, ST_NEAR_2 0x10, RET.
TEST(IpExt1, ModByZeroGoesOnFromCodeBytes) {
  StdFixture fx(ByteLine({0x21, 0x07, 0x00, 0x7D, 0x00, 0x00, 0xFC, 0x29, 0x36, 0x10, 0x00, 0x07}));
  fx.Data(4)[0x10] = 0x55;
  EXPECT_EQ(fx.Run(), kIpOK);
  EXPECT_EQ(fx.task.m_Status, kIpCycleEnd);
  EXPECT_EQ(fx.Data(4)[0x10], 0x00);
  EXPECT_EQ(TypeAEs_g, kIpUndef);
}

}  // namespace
