// Loads and stores in the four operand modes and as constants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/testkit/fixture.h"

namespace {

constexpr u64 kPattern = 0x5555555555555555ull;

// Instance 4 (current):  0x10 dword 0x11223344, 0x14 byte 0x7F, 0x18 BOOL FALSE (0xFE), 0x19 TRUE (0x01),
//                        0x20 handle 5, 0x24 reference {5, 0x40}, 0x28 handle 5 with bit 3 (0x6005).
// Instance 5:            0x40 dword 0xA1B2C3D4, 0x44 byte 0x08 (bit 3 set).
// Reference register:    {5, 0x40}. Both accumulators hold kPattern.
struct LdSt : StdFixture {
  explicit LdSt(const std::string& il) : StdFixture(il + "\nRET") {
    u8* d = Data(4);
    LeSet32(d + 0x10, 0x11223344);
    d[0x14] = 0x7F;
    d[0x18] = 0xFE;
    d[0x19] = 0x01;
    LeSet16(d + 0x20, 5);
    LeSet16(d + 0x24, 5);
    LeSet16(d + 0x26, 0x40);
    LeSet16(d + 0x28, 0x6005);
    LeSet32(Data(5) + 0x40, 0xA1B2C3D4);
    Data(5)[0x44] = 0x08;
    RegRef_g = {5, 0x40};
    RegAE_g.q = RegAEs_g.q = kPattern;
    TypeAE_g = TypeAEs_g = 0x77;
  }
};

TEST(Loads, FillOnlyTheirWidthAndTagTheirAccumulator) {
  struct Case {
    const char* il;
    bool second;  // loads the second accumulator
    u64 value;
    u8 tag;
  } cases[] = {
      {"LD_NEAR_BIT 0x19", false, 0x55555555555555FF, kIpBit},
      {"LD_NEAR_BIT 0x18", false, 0x5555555555555500, kIpBit},
      {"LD_NEAR_1 0x14", false, 0x555555555555557F, kIpByte},
      {"LD_NEAR_2 0x10", false, 0x5555555555553344, kIpWord},
      {"LD_NEAR_4 0x10", false, 0x5555555511223344, kIpDword},
      {"LD_FAR_4 0x20, 0x40", false, 0x55555555A1B2C3D4, kIpDword},
      {"LD_FAR_BIT 0x28, 0x44", false, 0x55555555555555FF, kIpBit},
      {"LD_BYREF_2 0x24", false, 0x555555555555C3D4, kIpWord},
      {"LD_IND_1", false, 0x55555555555555D4, kIpByte},
      {"LDN_NEAR_BIT 0x18", false, 0x55555555555555FF, kIpBit},
      {"LDN_NEAR_BIT 0x19", false, 0x5555555555555500, kIpBit},
      {"LDN_NEAR_2 0x10", false, 0x555555555555CCBB, kIpWord},
      {"LDN_FAR_4 0x20, 0x40", false, 0x555555555E4D3C2B, kIpDword},
      {"LDN_IND_1", false, 0x555555555555552B, kIpByte},
      {"LD_CONST_TRUE", false, 0x55555555555555FF, kIpBit},
      {"LD_CONST_FALSE", false, 0x5555555555555500, kIpBit},
      {"LD_CONST_1 0x80", false, 0x5555555555555580, kIpByte},
      {"LD_CONST_2 0xBEEF", false, 0x555555555555BEEF, kIpWord},
      {"LD_CONST_4 0xDEADBEEF", false, 0x55555555DEADBEEF, kIpDword},
      {"LDS_NEAR_4 0x10", true, 0x5555555511223344, kIpDword},
      {"LDS_BYREF_BIT 0x24", true, 0x5555555555555500, kIpBit},  // bit 0 of 0xD4
      {"LDS_CONST_2 7", true, 0x5555555555550007, kIpWord},
      {"LDNS_FAR_1 0x20, 0x40", true, 0x555555555555552B, kIpByte},
      {"LDS_CONST_TRUE", true, 0x55555555555555FF, kIpBit},
  };
  for (const auto& c : cases) {
    LdSt fx(c.il);
    EXPECT_EQ(IpExecCommand(), 0xFF) << c.il;
    EXPECT_EQ(Error_g, 0) << c.il;
    EXPECT_EQ((c.second ? RegAEs_g : RegAE_g).q, c.value) << c.il;
    EXPECT_EQ(c.second ? TypeAEs_g : TypeAE_g, c.tag) << c.il;
    EXPECT_EQ(c.second ? RegAE_g.q : RegAEs_g.q, kPattern) << c.il << ": the other accumulator";
    EXPECT_EQ(c.second ? TypeAE_g : TypeAEs_g, 0x77) << c.il << ": the other tag";
    EXPECT_EQ(fx.Run(), 0) << c.il << ": the operand bytes were consumed";
  }
}

TEST(Stores, WriteTheirWidthAndLeaveTheRest) {
  struct Case {
    const char* il;
    u64 acc;
    u16 inst, at;
    std::vector<u8> expect;  // bytes at `at` of instance `inst` after the store
  } cases[] = {
      {"ST_NEAR_1 0x10", 0xAB, 4, 0x10, {0xAB, 0x33, 0x22, 0x11}},
      {"ST_NEAR_2 0x10", 0xCDAB, 4, 0x10, {0xAB, 0xCD, 0x22, 0x11}},
      {"ST_NEAR_4 0x10", 0x9876543210ull, 4, 0x10, {0x10, 0x32, 0x54, 0x76, 0x7F}},
      {"STN_NEAR_2 0x10", 0x00FF, 4, 0x10, {0x00, 0xFF, 0x22, 0x11}},
      {"ST_FAR_2 0x20, 0x40", 0x0102, 5, 0x40, {0x02, 0x01, 0xB2, 0xA1}},
      {"ST_BYREF_1 0x24", 0x99, 5, 0x40, {0x99, 0xC3}},
      {"ST_IND_4", 0x0A0B0C0D, 5, 0x40, {0x0D, 0x0C, 0x0B, 0x0A, 0x08}},
      {"STN_IND_1", 0x0F, 5, 0x40, {0xF0, 0xC3}},
      // BOOL stores take bit 0 of the accumulator; set and reset test the whole byte.
      {"ST_NEAR_BIT 0x19", 0x02, 4, 0x18, {0xFE, 0x00}},
      {"ST_NEAR_BIT 0x18", 0x03, 4, 0x18, {0xFF, 0x01}},
      {"STN_NEAR_BIT 0x19", 0x01, 4, 0x18, {0xFE, 0x00}},
      {"S_NEAR_BIT 0x18", 0x02, 4, 0x18, {0xFF, 0x01}},
      {"S_NEAR_BIT 0x18", 0x00, 4, 0x18, {0xFE, 0x01}},
      {"R_NEAR_BIT 0x19", 0x80, 4, 0x18, {0xFE, 0x00}},
      {"ST_FAR_BIT 0x28, 0x44", 0x00, 5, 0x44, {0x00}},
      {"R_FAR_BIT 0x28, 0x44", 0xFF, 5, 0x44, {0x00}},
      {"S_FAR_BIT 0x28, 0x45", 0x10, 5, 0x44, {0x08, 0x08}},
  };
  for (const auto& c : cases) {
    LdSt fx(c.il);
    RegAE_g.q = c.acc;
    EXPECT_EQ(fx.Run(), 0) << c.il;
    EXPECT_EQ(std::vector<u8>(fx.Data(c.inst) + c.at, fx.Data(c.inst) + c.at + c.expect.size()), c.expect) << c.il;
    EXPECT_EQ(TypeAE_g, kIpUndef) << c.il;  // the RET clears it; the store itself left it
  }
}

TEST(Encoding, HandWrittenCodeBytes) {
  // LD_NEAR_4 0x10; LD_NEAR_1 0x14; RET
  StdFixture fx(".byte 0x0D 0x10 0x00 0x0B 0x14 0x00 0x07");
  LeSet32(fx.Data(4) + 0x10, 0x11223344);
  fx.Data(4)[0x14] = 0x7F;
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(RegAE_g.d(), 0x1122337Fu);

  // LD TRUE; ST_FAR_BIT through the handle word 0x6005 at 0x20 sets bit 3 of 0x10 in instance 5 only.
  StdFixture far(".byte 0x1E 0x39 0x20 0x00 0x10 0x00 0x07");
  LeSet16(far.Data(4) + 0x20, 0x6005);
  EXPECT_EQ(far.Run(), 0);
  EXPECT_EQ(far.Data(5)[0x10], 0x08);
  EXPECT_EQ(far.Data(4)[0x10], 0x00);
  EXPECT_EQ(far.Data(7)[0x10], 0x00);

  // LD FALSE; S_FAR_BIT consumes its four operand bytes and changes nothing.
  StdFixture set(".byte 0x1F 0x59 0x20 0x00 0x10 0x00 0x07");
  LeSet16(set.Data(4) + 0x20, 0x6005);
  EXPECT_EQ(set.Run(), 0);
  EXPECT_EQ(set.task.m_Status, kIpCycleEnd);
  EXPECT_EQ(set.Data(5)[0x10], 0x00);

  // LD_CONST_1 2; ST_NEAR_BIT 0x18 clears bit 0; S_NEAR_BIT 0x18 sets it.
  StdFixture sr(".byte 0x20 0x02 0x34 0x18 0x00");
  sr.Data(4)[0x18] = 0x01;
  IpExecCommand();
  IpExecCommand();
  EXPECT_EQ(sr.Data(4)[0x18], 0x00);
  StdFixture sr2(".byte 0x20 0x02 0x58 0x18 0x00");
  IpExecCommand();
  IpExecCommand();
  EXPECT_EQ(sr2.Data(4)[0x18], 0x01);
}

TEST(AnyLoadsAndStores, SizeWordsMustMatch) {
  // LD_CONST_ANY of a 10-byte value, ST_NEAR_ANY into a variable whose size word is 12.
  StdFixture fx("LD_CONST_ANY 1 2 3 4 5 6 7 8\nST_NEAR_ANY 0x30\nRET");
  u8* d = fx.Data(4);
  d[0x30] = 12;
  EXPECT_EQ(fx.Run(), kIpInvalidStructSize);
  EXPECT_EQ(d[0x32], 0);
  EXPECT_EQ(TypeAE_g, kIpAny);

  StdFixture ok("LD_CONST_ANY 1 2 3 4 5 6 7 8\nST_NEAR_ANY 0x30\nRET");
  ok.Data(4)[0x30] = 10;
  EXPECT_EQ(ok.Run(), 0);
  EXPECT_EQ(std::vector<u8>(ok.Data(4) + 0x30, ok.Data(4) + 0x3A), (std::vector<u8>{10, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(AnyLoadsAndStores, TagsFollowTheAccumulatorLoaded) {
  StdFixture lds("LDS_NEAR_ANY 0x30\nRET");
  lds.Data(4)[0x30] = 4;
  TypeAE_g = kIpWord;
  IpExecCommand();
  EXPECT_EQ(TypeAEs_g, kIpAny);
  EXPECT_EQ(TypeAE_g, kIpWord);
  EXPECT_EQ(LzsMemExtAE(1)[0], 4);

  // Only the indirect ANY store sets the tag.
  StdFixture st("ST_IND_ANY\nST_NEAR_ANY 0x30\nRET");
  RegRef_g = {4, 0x30};
  st.Data(4)[0x30] = 2;
  LzsMemExtAE(0)[0] = 2;
  TypeAE_g = kIpWord;
  IpExecCommand();
  EXPECT_EQ(TypeAE_g, kIpAny);
  TypeAE_g = kIpWord;
  IpExecCommand();
  EXPECT_EQ(TypeAE_g, kIpWord);
}

TEST(Operands, BadHandlesAndOffsetsStopTheRun) {
  struct Case {
    const char* il;
  } cases[] = {
      {"LD_NEAR_4 0xFE"},          // reaches past the 256-byte segment
      {"ST_NEAR_2 0x0000"},        // would overwrite the segment header
      {"LD_FAR_2 0x2A, 0x10"},     // handle 9 names an empty slot
      {"LD_FAR_4 0x28, 0x40"},     // 0x6005 is a bit operand; as a dword handle it is out of the table
      {"LD_BYREF_1 0xFF"},         // the reference pair itself reaches past the segment
      {"LD_IND_2"},                // reference register names handle 300
      {"ST_FAR_1 0x2C, 0x08"},     // handle 1 names the code segment: code is never data
      {"LD_FAR_1 0x2C, 0x08"},
      {"LD_CONST_ANY 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 "
       "36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63"},  // 65 > 64 bytes
  };
  for (const auto& c : cases) {
    LdSt fx(c.il);
    LeSet16(fx.Data(4) + 0x2A, 9);
    LeSet16(fx.Data(4) + 0x2C, 1);
    RegRef_g = {300, 0x10};
    const std::vector<u8> code(fx.Ptr(fx.table[1].m_pPrimarySeg), fx.Ptr(fx.table[1].m_pPrimarySeg) + 24);
    EXPECT_EQ(fx.Run(), kIpArryIndexInvalid) << c.il;
    EXPECT_EQ(LeGet16(fx.Data(4)), 256) << c.il;
    EXPECT_EQ(std::vector<u8>(fx.Ptr(fx.table[1].m_pPrimarySeg), fx.Ptr(fx.table[1].m_pPrimarySeg) + 24), code) << c.il;
  }
}

TEST(Operands, CodeSharedByInstancesIsHeldToEachOnesDataSegment) {
  // Instances 5 and 7 run the same code, which copies the dword at 0x40 to 0x10. Instance 5's
  // data segment holds it; instance 7's ends at 0x40, so there the load stops the run, also
  // after the code ran for instance 5, and whichever of them ran first.
  for (bool bigFirst : {true, false}) {
    Fixture fx;
    fx.Code(1, "CAL 0x20\nCAL 0x24\nRET");
    fx.Code(2, "LD_NEAR_4 0x40\nST_NEAR_4 0x10\nRET");
    fx.Instance(4, 1);
    fx.Instance(5, 2, 0x48);
    fx.Instance(7, 2, 0x40);
    fx.TaskStacks({});
    fx.Init();
    const u16 first = bigFirst ? 5 : 7, second = bigFirst ? 7 : 5;
    LeSet16(fx.Data(4) + 0x20, first);
    LeSet16(fx.Data(4) + 0x24, second);
    LeSet32(fx.Data(5) + 0x40, 0x01020304);
    EXPECT_EQ(fx.Run(), kIpArryIndexInvalid) << bigFirst;
    EXPECT_EQ(LeGet32(fx.Data(5) + 0x10), bigFirst ? 0x01020304u : 0u) << bigFirst;
    EXPECT_EQ(LeGet32(fx.Data(7) + 0x10), 0u) << bigFirst;
    EXPECT_EQ(fx.task.m_CurrInst, 7) << bigFirst;
  }
}

}  // namespace
