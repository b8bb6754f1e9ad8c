// The opcode map against codes written out by hand, so that a shifted entry is caught.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lzs/ip/lzs_ip.h"
#include "oem/generation.h"

namespace {

// Looks opcodes up through IpOpFind by set and code and compares the entry it returns with
// literals. The first test takes samples from the main set and the first extension set and checks
// name and operand form. The second sweeps all 256 codes of the main set and of extension set 2 to
// check which ones exist at all, and there the expected answer depends on kLegacyGeneration.
// Nothing is changed by the lookups, so the tests can run in either order.
TEST(OpcodeMap, SampleCodesHaveTheirMnemonicAndOperandForm) {
  // One row is a lookup key (set, code) and the entry expected for it; the mnemonic also labels a
  // failure.
  struct Case {
    u8 set, code;
    const char* mnemonic;
    tIpOperand form;
  } cases[] = {
      {kIpSetMain, 0x00, "NOP", tIpOperand::kNone},
      {kIpSetMain, 0x03, "JMPCN", tIpOperand::kCodePos},
      {kIpSetMain, 0x06, "CALCN", tIpOperand::kCall},
      {kIpSetMain, 0x0A, "LD_NEAR_BIT", tIpOperand::kNear},
      {kIpSetMain, 0x0D, "LD_NEAR_4", tIpOperand::kNear},
      {kIpSetMain, 0x13, "LD_FAR_ANY", tIpOperand::kFar},
      {kIpSetMain, 0x1D, "LD_IND_ANY", tIpOperand::kInd},
      {kIpSetMain, 0x23, "LD_CONST_ANY", tIpOperand::kConstAny},
      {kIpSetMain, 0x2F, "LDN_BYREF_4", tIpOperand::kByref},
      {kIpSetMain, 0x36, "ST_NEAR_2", tIpOperand::kNear},
      {kIpSetMain, 0x47, "ST_IND_ANY", tIpOperand::kInd},
      {kIpSetMain, 0x57, "STN_IND_4", tIpOperand::kInd},
      {kIpSetMain, 0x59, "S_FAR_BIT", tIpOperand::kFar},
      {kIpSetMain, 0x5F, "R_IND_BIT", tIpOperand::kInd},
      {kIpSetMain, 0x63, "ADD_OFFSET", tIpOperand::kWord},
      {kIpSetMain, 0x68, "LDS_NEAR_2", tIpOperand::kNear},
      {kIpSetMain, 0x7F, "LDS_CONST_ANY", tIpOperand::kConstAny},
      {kIpSetMain, 0x8F, "LDNS_IND_4", tIpOperand::kInd},
      {kIpSetMain, 0x95, "POP_AE_ANY", tIpOperand::kNone},
      {kIpSetMain, 0x96, "RESTORE_DATA", tIpOperand::kNear},
      {kIpSetMain, 0xA5, "ADD_2", tIpOperand::kNone},
      {kIpSetMain, 0xBE, "DIV_FLOAT", tIpOperand::kNone},
      {kIpSetMain, 0xC6, "GT_FLOAT", tIpOperand::kNone},
      {kIpSetMain, 0xD7, "LT_BIT", tIpOperand::kNone},
      {kIpSetMain, 0xDF, "EQ_BIT", tIpOperand::kNone},
      {kIpSetMain, 0xE6, "NE_4", tIpOperand::kNone},
      {kIpSetMain, 0xE7, "TYPECAST", tIpOperand::kTypePair},
      {kIpSetMain, 0xEB, "SELCT_ARRAY_IND", tIpOperand::kNone},
      {kIpSetMain, 0xEF, "TRUNC", tIpOperand::kTypePair},
      {kIpSetMain, 0xF1, "CREATE_BITREF_FAR", tIpOperand::kFarBit},
      {kIpSetMain, 0xF7, "ST_IND_STRING", tIpOperand::kInd},
      {kIpSetMain, 0xF8, "CREATE_REFERENCE_FAR", tIpOperand::kFar},
      {kIpSetMain, 0xFE, "BREAK", tIpOperand::kNone},
      {kIpSetExt1, 0x01, "NOT_BIT", tIpOperand::kNone},
      {kIpSetExt1, 0x07, "SHL_4", tIpOperand::kNone},
      {kIpSetExt1, 0x10, "ROR_4", tIpOperand::kNone},
      {kIpSetExt1, 0x1E, "ATAN", tIpOperand::kNone},
      {kIpSetExt1, 0x26, "EXPT_FLOAT", tIpOperand::kNone},
      {kIpSetExt1, 0x3E, "MAX_FLOAT", tIpOperand::kNone},
      {kIpSetExt1, 0x4E, "FIND", tIpOperand::kNone},
      {kIpSetExt1, 0x5E, "LD_CONST_8", tIpOperand::kConst8},
      {kIpSetExt1, 0x62, "LDN_IND_8", tIpOperand::kInd},
      {kIpSetExt1, 0x73, "STN_IND_8", tIpOperand::kInd},
      {kIpSetExt1, 0x75, "POP_AE_8", tIpOperand::kNone},
      {kIpSetExt1, 0x7B, "ADD_DOUBLE", tIpOperand::kNone},
      {kIpSetExt1, 0x90, "LT_DOUBLE", tIpOperand::kNone},
      {kIpSetExt1, 0x92, "NE_8", tIpOperand::kNone},
      {kIpSetExt1, 0xA4, "MIN_DOUBLE", tIpOperand::kNone},
      {kIpSetExt1, 0xB7, "ATAN_DOUBLE", tIpOperand::kNone},
      {kIpSetExt1, 0xBB, "NEG_4", tIpOperand::kNone},
      {kIpSetExt1, 0xBE, "NEG_DOUBLE", tIpOperand::kNone},
      {kIpSetExt1, 0xDC, "EXPT_DOUBLE_1_SGN", tIpOperand::kNone},
      {kIpSetExt1, 0xE8, "EXPT_DOUBLE_DOUBLE", tIpOperand::kNone},
  };
  for (const auto& c : cases) {
    const tIpOpInfo* op = IpOpFind(c.set, c.code);
    // A null entry must end the test here, since the next lines dereference it. Rows after the
    // failing one are then not checked.
    ASSERT_NE(op, nullptr) << c.mnemonic;
    // Compares the characters; comparing the two pointers would say nothing about the text.
    EXPECT_STREQ(op->mnemonic, c.mnemonic);
    EXPECT_EQ(op->form, c.form) << c.mnemonic;
  }
}

// The earlier generation has no extension set 2: its prefix 0xFD is invalid as well.
TEST(OpcodeMap, OnlyTheInvalidMainCodesAreMissing) {
  // Exactly these codes must give null. The sweep compares both ways, so an entry too many fails
  // just like a missing one: 0x64 is in the set and must be null, 0x63 is not and must be found.
  std::set<int> invalid = {0x64, 0x65, 0xF9, 0xFA, 0xFB, 0xFF};
  if constexpr (kLegacyGeneration) invalid.insert(0xFD);
  // The counter is an int because a u8 would wrap from 255 to 0 and never reach 256.
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(IpOpFind(kIpSetMain, u8(code)) == nullptr, invalid.count(code) == 1) << std::hex << code;
  int ext2 = 0;
  // Each entry found adds 1, so the sum is the number of codes defined in the set.
  for (int code = 0; code < 256; ++code) ext2 += IpOpFind(kIpSetExt2, u8(code)) != nullptr;
  EXPECT_EQ(ext2, kLegacyGeneration ? 0 : 5);
  const tIpOpInfo* store = IpOpFind(kIpSetExt2, 0xF0);
  // With kLegacyGeneration the count of 0 above already covers these codes, so their entries are
  // examined just for the other generation.
  if constexpr (!kLegacyGeneration) {
    ASSERT_NE(store, nullptr);
    EXPECT_STREQ(store->mnemonic, "ST_NEAR_ARRAY");
    EXPECT_EQ(store->form, tIpOperand::kNear);
    EXPECT_STREQ(IpOpFind(kIpSetExt2, 0xF3)->mnemonic, "ST_IND_ARRAY");
  }
}

}  // namespace
