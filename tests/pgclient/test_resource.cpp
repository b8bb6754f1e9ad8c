// The resource a download builds: the programs' layout and the variable table of what the files
// declare.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/pgclient/pg_resource.h"
#include "tools/testkit/hex.h"

namespace {

const RiBytes* Segment(const RiProgram& p, u16 nr) {
  for (const auto& [n, seg] : p.segs)
    if (n == nr) return &seg;
  return nullptr;
}

TEST(Resource, TheDeclaredVariablesFormTheTableInSlot8OfProgram0) {
  RiResource res = PgMakeResource({{"dir/tank.il", ";@var Level INT 12\n;@var name STRING[2] 14\nRET\n"}});
  ASSERT_EQ(res.programs.size(), 2u);
  const RiBytes* table = Segment(res.programs[0], 8);
  ASSERT_TRUE(table);
  // Header {size, type 38, header size 8, next 0xCDCD: the last table}, two entries {size, name,
  // path "TANK", type word (the cast code), size, program 1, segment 7 (the main instance),
  // offset, bit 0, scope 0}.
  EXPECT_EQ(*table, Hex("43 00 26 08 CD CD 00 00  02 00"
                       "  1D 00 05 00 4C 45 56 45 4C 04 00 54 41 4E 4B  82 00 02 00 01 00 07 00 0C 00 00 00 00 00"
                       "  1C 00 04 00 4E 41 4D 45 04 00 54 41 4E 4B  08 00 05 00 01 00 07 00 0E 00 00 00 00 00"));
  // The main instance's values: the process image's handle at offset 8, and the STRING's size
  // word (2 characters + 3) at offset 14.
  const RiBytes* init = Segment(res.programs[1], 6);
  ASSERT_TRUE(init);
  EXPECT_EQ(ToHex(RiBytes(init->begin() + 16, init->begin() + 24)), "01 00 00 00 00 00 05 00");
  EXPECT_EQ(init->size(), 16u + 64u);
  EXPECT_EQ(res.programs[1].name, "TANK");
  EXPECT_EQ(res.programs[1].mainInst, kPgMainInstance);
}

TEST(Resource, ProgramsKeepTheirSegmentsAboveTheTablesSlot) {
  // The variable table's slot 8 is program 0's: a program that kept a segment there would lose it
  // in the program image, which leaves out the slots a program shares with program 0.
  PgProgramFile f{"a.il", "RET\n"};
  f.blocks = 2;
  RiResource res = PgMakeResource({f});
  std::vector<u16> slots;
  for (const auto& [n, seg] : res.programs[1].segs) slots.push_back(n);
  EXPECT_EQ(slots, (std::vector<u16>{5, 6, 9, 10, 13}));  // code, init, block code and init, linker
  // The linker table makes the main instance (7) and the blocks (11, 12).
  EXPECT_EQ(*Segment(res.programs[1], 13),
            Hex("1A 00 14 08 00 00 03 00  06 00 07 00 06 00  06 00 0B 00 0A 00  06 00 0C 00 0A 00"));
  EXPECT_EQ(res.programs[1].maxSeg, 13);
  EXPECT_EQ(res.programs[0].maxSeg, 8);
}

TEST(Resource, MistakesNameTheFileAndLine) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"NOP\nBOGUS\n", "p.il: line 2: unknown mnemonic 'BOGUS'"},
      {"; nothing but comments\n", "p.il: the program has no instruction"},
      {";@var x REAL 9\nRET\n", "p.il: x at offset 9: the program's own bytes start at offset 10"},
      {";@var x DOUBLE 16\nRET\n", "p.il: line 1: unknown type 'DOUBLE'"},
  };
  for (const auto& c : cases) {
    try {
      PgMakeResource({{"p.il", c.source}});
      ADD_FAILURE() << c.source;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Resource, AVariableBeyondTheUsualBytesWidensTheInstance) {
  RiResource res = PgMakeResource({{"w.il", ";@var far LREAL 100\nRET\n"}});
  EXPECT_EQ(Segment(res.programs[1], 6)->size(), 16u + 100u);  // data from offset 8 to 108
}

}  // namespace

#include "lzs/online/lzs_var.h"
#include "tests/lzs/test_dwl_kit.h"

namespace {

// Downloaded into the kernel, the table is found by the kernel's own lookup, and the program keeps
// its main instance through the completion, which stores the resource in the program image and
// rebuilds it from there.
TEST(Resource, TheKernelFindsTheVariablesAndTheProgramKeepsItsInstance) {
  DwlKernel kernel;
  DwlDriver driver;
  RiResource res = PgMakeResource({{"tank.il", ";@var level INT 12\n;@var name STRING[2] 14\nRET\n"}});
  ASSERT_EQ(driver.Download(res), kLzsSuccess);
  char path[] = "tank.level";
  tVarDes d{};
  ASSERT_EQ(LzsVarGetVarInfo(path, &d), 255);
  EXPECT_STREQ(path, "TANK.LEVEL");
  EXPECT_EQ((std::vector<u16>{d.wTyp, d.wSize, d.wProg, d.wSeg, d.wOff, d.wBit, d.wScope}),
            (std::vector<u16>{0x82, 2, 1, kPgMainInstance, 12, 0, 0}));
  // Program 1 (task 1): its main instance is a data segment of 8 + 64 bytes whose STRING has its
  // size word, and the variable lies in it.
  tPlcMemPtr inst = SlotOf(1, kPgMainInstance);
  ASSERT_NE(inst, 0u);
  EXPECT_EQ(SegBytes(inst).size(), 72u);
  EXPECT_EQ(SegBytes(inst)[2], kPlcSegData);
  EXPECT_EQ(LeGet16(LzsPtr(inst) + 14), 5);
  char again[] = "TANK.LEVEL";
  EXPECT_EQ(LzsVarGetVarAddress(again), inst + 12);
}

}  // namespace
