// Arithmetic, logic and comparison instructions. Every opcode runs once from a table that carries
// its code byte written by hand, so that a shifted opcode table is caught as well as a wrong result.
#include <gtest/gtest.h>

#include <bit>
#include <span>
#include <string>
#include <vector>

#include "tools/testkit/fixture.h"
#include "tools/testkit/il_asm.h"

namespace {

constexpr u32 F(float f) { return std::bit_cast<u32>(f); }

enum Kind : u8 {
  kArith,    // result in the low bytes, TypeAE_g kept, TypeAEs_g cleared
  kCmp,      // 0xFF or 0x00 in the low byte, TypeAE_g BOOL, TypeAEs_g cleared
  kDivZero,  // 251; accumulators and tags unchanged
};

// Left operand a (low 32 bits of RegAE_g), right operand b (of RegAEs_g), expected low 32 bits r
// of RegAE_g: bytes above the instruction's width must come through unchanged.
struct Case {
  const char* mnem;
  u8 code;
  u32 a, b, r;
  Kind kind;
};

// The upper halves of both accumulators and the starting tags carry markers.
constexpr u64 kHighAE = 0xDEADBEEF'00000000, kHighAEs = 0xFEEDFACE'00000000;
constexpr tIpAEType kTagAE = kIpDword, kTagAEs = kIpWord;

void RunCases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mnem << " a=0x" << std::hex << c.a << " b=0x" << c.b);
    ASSERT_EQ(IlAssemble(c.mnem).bytes, std::vector<u8>{c.code});
    StdFixture fx(std::string(c.mnem) + "\nRET");
    RegAE_g.q = kHighAE | c.a;
    RegAEs_g.q = kHighAEs | c.b;
    TypeAE_g = kTagAE;
    TypeAEs_g = kTagAEs;
    bool err = c.kind == kDivZero;
    EXPECT_EQ(IpExecCommand(), err ? 0 : 0xFF);
    EXPECT_EQ(Error_g, err ? kIpDivisionByZero : kIpOK);
    EXPECT_EQ(RegAE_g.q, kHighAE | c.r);
    EXPECT_EQ(RegAEs_g.q, kHighAEs | c.b);
    EXPECT_EQ(TypeAE_g, c.kind == kCmp ? kIpBit : kTagAE);
    EXPECT_EQ(TypeAEs_g, err ? kTagAEs : kIpUndef);
    EXPECT_EQ(LzsMemCodeGetPos(), 9) << "no operand bytes";
  }
}

TEST(IpArith, Logic) {
  static const Case kCases[] = {
      {"AND_BIT", 0x97, 0x123456FF, 0x0000000F, 0x1234560F, kArith},  // the whole low byte
      {"AND_1", 0x98, 0x12345678, 0xFFFFFF0F, 0x12345608, kArith},
      {"AND_2", 0x99, 0x12345678, 0xFFFF0FF0, 0x12340670, kArith},
      {"AND_4", 0x9A, 0x12345678, 0x0F0F0F0F, 0x02040608, kArith},
      {"OR_BIT", 0x9B, 0x12345600, 0xFFFFFF01, 0x12345601, kArith},
      {"OR_1", 0x9C, 0x123456F0, 0x0000000F, 0x123456FF, kArith},
      {"OR_2", 0x9D, 0x12340000, 0xFFFF8001, 0x12348001, kArith},
      {"OR_4", 0x9E, 0x12345678, 0x80000001, 0x92345679, kArith},
      {"XOR_BIT", 0x9F, 0xAAAAAAFF, 0x000000FF, 0xAAAAAA00, kArith},
      {"XOR_1", 0xA0, 0x12345678, 0x000000FF, 0x12345687, kArith},
      {"XOR_2", 0xA1, 0x12345678, 0x0000FFFF, 0x1234A987, kArith},
      {"XOR_4", 0xA2, 0x12345678, 0xFFFFFFFF, 0xEDCBA987, kArith},
  };
  RunCases(kCases);
}

TEST(IpArith, AddSubMulWrapAtTheWidth) {
  static const Case kCases[] = {
      {"ADD_1", 0xA3, 0x123456FF, 0x00000001, 0x12345600, kArith},
      {"ADD_1_SGN", 0xA4, 0x0000007F, 0x00000001, 0x00000080, kArith},  // 127 + 1 = -128
      {"ADD_2", 0xA5, 0x1234FFFF, 0xAAAA0002, 0x12340001, kArith},
      {"ADD_2_SGN", 0xA6, 0x00008000, 0x0000FFFF, 0x00007FFF, kArith},  // -32768 + -1
      {"ADD_4", 0xA7, 0xFFFFFFFF, 0x00000002, 0x00000001, kArith},
      {"ADD_4_SGN", 0xA8, 0x7FFFFFFF, 0x00000001, 0x80000000, kArith},
      {"ADD_FLOAT", 0xA9, F(1.5f), F(2.25f), F(3.75f), kArith},
      {"SUB_1", 0xAA, 0x12345600, 0x00000001, 0x123456FF, kArith},
      {"SUB_1_SGN", 0xAB, 0x00000080, 0x00000001, 0x0000007F, kArith},  // -128 - 1
      {"SUB_2", 0xAC, 0x00000005, 0x00000007, 0x0000FFFE, kArith},
      {"SUB_2_SGN", 0xAD, 0x0000FFF9, 0x00000002, 0x0000FFF7, kArith},  // -7 - 2
      {"SUB_4", 0xAE, 0x00000000, 0x00000001, 0xFFFFFFFF, kArith},
      {"SUB_4_SGN", 0xAF, 0x80000000, 0x00000001, 0x7FFFFFFF, kArith},
      {"SUB_FLOAT", 0xB0, F(1.0f), F(3.5f), F(-2.5f), kArith},  // left minus right
      {"MUL_1", 0xB1, 0x123456F0, 0x00000003, 0x123456D0, kArith},
      {"MUL_1_SGN", 0xB2, 0x000000FE, 0x00000003, 0x000000FA, kArith},  // -2 * 3
      {"MUL_2", 0xB3, 0x0000FFFF, 0x0000FFFF, 0x00000001, kArith},
      {"MUL_2_SGN", 0xB4, 0x0000FFFD, 0x00000007, 0x0000FFEB, kArith},  // -3 * 7
      {"MUL_4", 0xB5, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000001, kArith},
      {"MUL_4_SGN", 0xB6, 0x80000000, 0xFFFFFFFF, 0x80000000, kArith},
      {"MUL_FLOAT", 0xB7, F(1.5f), F(-4.0f), F(-6.0f), kArith},
      {"ADD_FLOAT", 0xA9, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F800000, kArith},  // overflow to +inf is stored
      {"ADD_FLOAT", 0xA9, F(1.0f), 0x33800000, F(1.0f), kArith},        // 1 + 2^-24 rounds to even
  };
  RunCases(kCases);
}

TEST(IpArith, Division) {
  static const Case kCases[] = {
      {"DIV_1", 0xB8, 0x123456FF, 0x00000010, 0x1234560F, kArith},
      {"DIV_1", 0xB8, 0x00000007, 0x12345600, 0x00000007, kDivZero},  // only the low byte counts
      {"DIV_1_SGN", 0xB9, 0x00000080, 0x00000003, 0x000000D6, kArith},  // -128 / 3 = -42
      {"DIV_1_SGN", 0xB9, 0x00000080, 0x000000FF, 0x00000080, kArith},  // -128 / -1
      {"DIV_2", 0xBA, 0x0000FFF9, 0x00000002, 0x00007FFC, kArith},
      {"DIV_2", 0xBA, 0x00000007, 0xFFFF0000, 0x00000007, kDivZero},
      {"DIV_2_SGN", 0xBB, 0x0000FFF9, 0x00000002, 0x0000FFFD, kArith},  // -7 / 2 = -3
      {"DIV_2_SGN", 0xBB, 0x00008000, 0x0000FFFF, 0x00008000, kArith},  // -32768 / -1
      {"DIV_4", 0xBC, 0xFFFFFFFF, 0x00000010, 0x0FFFFFFF, kArith},
      {"DIV_4", 0xBC, 0x00000001, 0x00000000, 0x00000001, kDivZero},
      {"DIV_4_SGN", 0xBD, 0x00000007, 0xFFFFFFFE, 0xFFFFFFFD, kArith},  // 7 / -2 = -3
      {"DIV_4_SGN", 0xBD, 0x80000000, 0xFFFFFFFF, 0x80000000, kArith},  // INT_MIN / -1
      {"DIV_4_SGN", 0xBD, 0x80000000, 0x00000000, 0x80000000, kDivZero},
      {"DIV_FLOAT", 0xBE, F(1.0f), F(1.0e-6f), 0x49742400, kArith},  // 1.0e6
      {"DIV_FLOAT", 0xBE, F(7.0f), F(-2.0f), F(-3.5f), kArith},
      {"DIV_FLOAT", 0xBE, F(1.0f), 0x34000000, 0x4B000000, kArith},  // divisor 2^-23 exactly: 2^23
      {"DIV_FLOAT", 0xBE, F(3.0e38f), F(0.5f), 0x7F800000, kArith},  // +inf stored
      {"DIV_FLOAT", 0xBE, F(1.0f), 0x7FC00000, 0x7FC00000, kArith},  // NaN divisor: NaN
      {"DIV_FLOAT", 0xBE, F(1.0f), F(1.0e-7f), F(1.0f), kDivZero},   // below 2^-23
      {"DIV_FLOAT", 0xBE, F(1.0f), F(-1.0e-7f), F(1.0f), kDivZero},  // magnitude counts
      {"DIV_FLOAT", 0xBE, F(1.0f), 0x80000000, F(1.0f), kDivZero},   // -0.0
      {"DIV_FLOAT", 0xBE, F(1.0f), 0x00000001, F(1.0f), kDivZero},   // smallest denormal
  };
  RunCases(kCases);
}

TEST(IpArith, Comparisons) {
  constexpr u32 kNaN = 0x7FC00000;
  static const Case kCases[] = {
      // BOOL: only bit 0 counts, FALSE below TRUE.
      {"GT_BIT", 0xBF, 0x12345601, 0x000000FE, 0x123456FF, kCmp},
      {"GT_BIT", 0xBF, 0x000000FF, 0x000000FF, 0x00000000, kCmp},
      {"GE_BIT", 0xC7, 0x00000000, 0x00000001, 0x00000000, kCmp},
      {"GE_BIT", 0xC7, 0x000000FE, 0x000000FE, 0x000000FF, kCmp},
      {"LE_BIT", 0xCF, 0x00000001, 0x00000000, 0x00000000, kCmp},
      {"LE_BIT", 0xCF, 0x00000000, 0x00000001, 0x000000FF, kCmp},
      {"LT_BIT", 0xD7, 0x00000002, 0x00000003, 0x000000FF, kCmp},
      {"LT_BIT", 0xD7, 0x00000001, 0x00000001, 0x00000000, kCmp},
      // Unsigned and signed members; bytes above the operand width do not take part.
      {"GT_1", 0xC0, 0x00000080, 0x0000007F, 0x000000FF, kCmp},
      {"GT_1_SGN", 0xC1, 0x00000080, 0x0000007F, 0x00000000, kCmp},
      {"GT_2", 0xC2, 0x00018000, 0x00007FFF, 0x000180FF, kCmp},
      {"GT_2_SGN", 0xC3, 0x00008000, 0x00007FFF, 0x00008000, kCmp},
      {"GT_4", 0xC4, 0xFFFFFF10, 0x00000000, 0xFFFFFFFF, kCmp},
      {"GT_4_SGN", 0xC5, 0xFFFFFF10, 0x00000000, 0xFFFFFF00, kCmp},
      {"GE_1", 0xC8, 0x0000007F, 0xFFFFFF7F, 0x000000FF, kCmp},
      {"GE_1_SGN", 0xC9, 0x000000FF, 0x00000000, 0x00000000, kCmp},
      {"GE_2", 0xCA, 0x00000000, 0x00000001, 0x00000000, kCmp},
      {"GE_2_SGN", 0xCB, 0x00000000, 0x0000FFFF, 0x000000FF, kCmp},
      {"GE_4", 0xCC, 0x80000000, 0x7FFFFFFF, 0x800000FF, kCmp},
      {"GE_4_SGN", 0xCD, 0x80000000, 0x7FFFFFFF, 0x80000000, kCmp},
      {"LE_1", 0xD0, 0x00000080, 0x0000007F, 0x00000000, kCmp},
      {"LE_1_SGN", 0xD1, 0x00000080, 0x0000007F, 0x000000FF, kCmp},
      {"LE_2", 0xD2, 0x0000FF00, 0x0000FF00, 0x0000FFFF, kCmp},
      {"LE_2_SGN", 0xD3, 0x00000001, 0x0000FFFF, 0x00000000, kCmp},
      {"LE_4", 0xD4, 0x00000001, 0xFFFFFFFF, 0x000000FF, kCmp},
      {"LE_4_SGN", 0xD5, 0x00000001, 0xFFFFFFFF, 0x00000000, kCmp},
      {"LT_1", 0xD8, 0x00000080, 0x0000007F, 0x00000000, kCmp},
      {"LT_1_SGN", 0xD9, 0x00000080, 0x0000007F, 0x000000FF, kCmp},
      {"LT_2", 0xDA, 0x00007F00, 0x00008000, 0x00007FFF, kCmp},
      {"LT_2_SGN", 0xDB, 0x00007F00, 0x00008000, 0x00007F00, kCmp},
      {"LT_4", 0xDC, 0x7FFFFF10, 0x80000000, 0x7FFFFFFF, kCmp},
      {"LT_4_SGN", 0xDD, 0x7FFFFF10, 0x80000000, 0x7FFFFF00, kCmp},
      // REAL: IEEE order, NaN compares FALSE, -0.0 equals 0.0.
      {"GT_FLOAT", 0xC6, F(2.0f), F(1.0f), 0x400000FF, kCmp},
      {"GT_FLOAT", 0xC6, F(-1.0f), F(1.0f), 0xBF800000, kCmp},
      {"GE_FLOAT", 0xCE, kNaN, kNaN, 0x7FC00000, kCmp},
      {"GE_FLOAT", 0xCE, 0x00000000, 0x80000000, 0x000000FF, kCmp},
      {"LE_FLOAT", 0xD6, F(1.0f), kNaN, 0x3F800000, kCmp},
      {"LE_FLOAT", 0xD6, F(1.0f), F(1.0f), 0x3F8000FF, kCmp},
      {"LT_FLOAT", 0xDE, 0xFF800000, F(-1.0e38f), 0xFF8000FF, kCmp},  // -inf
      {"LT_FLOAT", 0xDE, kNaN, F(1.0f), 0x7FC00000, kCmp},
      // EQ and NE: bit patterns of the width.
      {"EQ_BIT", 0xDF, 0x000000FF, 0x00000001, 0x000000FF, kCmp},
      {"EQ_BIT", 0xDF, 0x000000FE, 0x00000001, 0x00000000, kCmp},
      {"EQ_1", 0xE0, 0x12345678, 0xAAAAAA78, 0x123456FF, kCmp},
      {"EQ_2", 0xE1, 0x00001234, 0xFFFF1234, 0x000012FF, kCmp},
      {"EQ_4", 0xE2, 0x00000000, 0x80000000, 0x00000000, kCmp},  // 0.0 and -0.0 differ
      {"NE_BIT", 0xE3, 0x00000002, 0x00000004, 0x00000000, kCmp},
      {"NE_1", 0xE4, 0x00000001, 0x00000002, 0x000000FF, kCmp},
      {"NE_2", 0xE5, 0x00011234, 0x00021234, 0x00011200, kCmp},
      {"NE_4", 0xE6, 0x00000000, 0x80000000, 0x000000FF, kCmp},
  };
  RunCases(kCases);
}

// Whole runs written as code bytes: operands loaded with LD and LDS, the result used after.
TEST(IpArith, RunsFromCodeBytes) {
  {
    // LD_CONST_4 0x12345678; LD_CONST_1 0xFF; LDS_CONST_1 1; ADD_1; RET
    StdFixture fx(".byte 0x22 0x78 0x56 0x34 0x12 0x20 0xFF 0x7C 0x01 0xA3 0x07");
    EXPECT_EQ(fx.Run(), kIpOK);
    EXPECT_EQ(RegAE_g.d(), 0x12345600u);
    EXPECT_EQ(TypeAEs_g, kIpUndef);
  }
  {
    // LD_CONST_4 INT_MIN; LDS_CONST_4 -1; DIV_4_SGN; RET: no trap, the run ends its cycle.
    StdFixture fx(".byte 0x22 0x00 0x00 0x00 0x80 0x7E 0xFF 0xFF 0xFF 0xFF 0xBD 0x07");
    EXPECT_EQ(fx.Run(), kIpOK);
    EXPECT_EQ(fx.task.m_Status, kIpCycleEnd);
    EXPECT_EQ(RegAE_g.d(), 0x80000000u);
  }
  {
    // LD_CONST_1 0x80; LDS_CONST_1 0x7F; LT_1 / LT_1_SGN; ST_NEAR_1 0x30; RET
    StdFixture fx(".byte 0x20 0x80 0x7C 0x7F 0xD8 0x35 0x30 0x00 0x20 0x80 0x7C 0x7F 0xD9 0x35 0x31 0x00 0x07");
    EXPECT_EQ(fx.Run(), kIpOK);
    EXPECT_EQ(fx.Data(4)[0x30], 0x00);
    EXPECT_EQ(fx.Data(4)[0x31], 0xFF);
  }
}

// A division by zero stops the run with 251 and the dump; the dividend stays in the accumulator.
TEST(IpArith, DivisionByZeroStopsTheRun) {
  // LD_CONST_2 7; LDS_CONST_2 0; DIV_2; ST_NEAR_2 0x30; RET
  StdFixture fx(".byte 0x21 0x07 0x00 0x7D 0x00 0x00 0xBA 0x36 0x30 0x00 0x07");
  fx.Data(4)[0x30] = 0x55;
  EXPECT_EQ(fx.Run(), kIpDivisionByZero);
  EXPECT_EQ(fx.task.m_Status, 0);
  EXPECT_EQ(RegAE_g.w(), 7);
  EXPECT_EQ(TypeAE_g, kIpWord);
  EXPECT_EQ(TypeAEs_g, kIpWord);
  EXPECT_EQ(fx.Data(4)[0x30], 0x55) << "nothing after the division ran";
  // Record 15: length 12, error 251, program 1, instance 4, position 15 (behind DIV_2), no callers.
  EXPECT_EQ(fx.Events(),
            (std::vector<u8>{0x0F, 0x0C, 0x00, 0xFB, 0x00, 0x01, 0x00, 0x04, 0x00, 0x0F, 0x00, 0x00, 0x00}));
}

// REAL arithmetic through the REAL constants of the code.
TEST(IpArith, RealDivisionThresholdInARun) {
  StdFixture ok("LD_CONST_4 1.0\nLDS_CONST_4 1.0e-6\nDIV_FLOAT\nST_NEAR_4 0x30\nRET");
  EXPECT_EQ(ok.Run(), kIpOK);
  EXPECT_EQ(LeGet32(ok.Data(4) + 0x30), 0x49742400u);

  StdFixture bad("LD_CONST_4 1.0\nLDS_CONST_4 1.0e-7\nDIV_FLOAT\nRET");
  EXPECT_EQ(bad.Run(), kIpDivisionByZero);
  EXPECT_EQ(RegAE_g.d(), 0x3F800000u);
}

}  // namespace
