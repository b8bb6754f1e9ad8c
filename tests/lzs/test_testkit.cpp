// The assembler and disassembler that the kernel tests rely on.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lzs/lzs_types.h"
#include "tools/testkit/il_asm.h"

namespace {

TEST(Assembler, EncodesOperandsAndLabels) {
  auto p = IlAssemble(R"(
      start: LD_NEAR_2 0x10   ; comment
      LDS_CONST_4 1.5
      SHL_4
      ST_NEAR_ARRAY 0x20
      LD_CONST_ANY "AB", 7
      JMPC start
      CREATE_BITREF_FAR 1, 2, 3
      .word 0x1234)");
  // Labels count from the start of the segment and the code begins behind an 8-byte header, so a
  // label before the first instruction is 8, the operand JMPC carries below.
  EXPECT_EQ(p.labels.at("start"), 8);
  // Operands are little-endian. The length word of LD_CONST_ANY counts itself: 2 + 'A', 'B', NUL
  // and 7 make 6. A .word adds its two bytes without an opcode.
  const std::vector<u8> expect = {0x0C, 0x10, 0x00,                 // LD_NEAR_2
                                  0x7E, 0x00, 0x00, 0xC0, 0x3F,     // LDS_CONST_4 1.5f
                                  0xFC, 0x07,                       // SHL_4
                                  0xFD, 0xF0, 0x20, 0x00,           // ST_NEAR_ARRAY
                                  0x23, 0x06, 0x00, 'A', 'B', 0, 7,  // LD_CONST_ANY
                                  0x02, 0x08, 0x00,                 // JMPC start
                                  0xF1, 0x01, 0x00, 0x02, 0x00, 0x03,
                                  0x34, 0x12};
  EXPECT_EQ(p.bytes, expect);
}

TEST(Assembler, ReportsTheLineAndTheCauseOfAnError) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"NOP\nNO_SUCH_OP", "line 2: unknown mnemonic 'NO_SUCH_OP'"},
      {"NOP\nLD_NEAR_2", "line 2: missing operand"},
      {"NOP\nNOP\nLD_NEAR_2 1, 2", "line 3: too many operands"},
      {"LD_NEAR_2 0x1G", "line 1: bad operand '0x1G'"},
      {"NOP\nJMP nowhere", "line 2: bad operand 'nowhere'"},
      {"LD_CONST_ANY \"AB", "line 1: unterminated text"},
      // Code without an instruction would stop its task at once with "invalid opcode".
      {"; only a comment\nlabel:\n", "the program has no instruction"},
      {"", "the program has no instruction"},
  };
  for (const auto& c : cases) {
    try {
      IlAssemble(c.source);
      // Reached only when nothing was thrown; without it a source that wrongly assembles would
      // pass unnoticed.
      ADD_FAILURE() << c.source << ": assembled without an error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.source;
    }
  }
}

TEST(Disassembler, RandomBytesAssembleBackToThemselves) {
  // The fixed seed gives the same 200 programs in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // The length is 1 to 64, never 0, because the assembler refuses a program without an
    // instruction. Random bytes may also end in the middle of an instruction, and the text must
    // still give back every byte.
    std::vector<u8> code(1 + rng() % 64);
    for (auto& b : code) b = u8(rng());
    std::string text = IlDisassemble(code);
    EXPECT_EQ(IlAssemble(text).bytes, code) << text;
  }
}

TEST(Disassembler, ListsInstructionsAtTheirCodePositions) {
  const std::vector<u8> code = IlAssemble("LD_NEAR_2 0x10\nLDS_CONST_4 1\nADD_4\nJMPC 8\nRET").bytes;
  // Positions count from the segment's first byte: the code follows an 8-byte header.
  EXPECT_EQ(IlListing(code),
            "    8  LD_NEAR_2 16\n"
            "   11  LDS_CONST_4 1\n"
            "   16  ADD_4\n"
            "   17  JMPC 8\n"
            "   20  RET\n");
  // Each start is the one before plus that instruction's length: 8 + 3 = 11, + 5 = 16, + 1 = 17, +
  // 3 = 20. The one-byte RET ends the code at 21, the first position without a text.
  EXPECT_EQ(IlInstructionStarts(code), (std::vector<std::uint16_t>{8, 11, 16, 17, 20}));
  EXPECT_EQ(IlInstructionAt(code, 17), "JMPC 8");
  EXPECT_EQ(IlInstructionAt(code, 20), "RET");
  EXPECT_EQ(IlInstructionAt(code, 7), "");   // the header
  EXPECT_EQ(IlInstructionAt(code, 21), "");  // behind the code
}

}  // namespace
