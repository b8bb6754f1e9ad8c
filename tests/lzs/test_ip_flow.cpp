// Jumps, calls of instances and firmware functions, and returns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lzs/ip/lzs_exec.h"
#include "tools/testkit/fixture.h"

namespace {

// Firmware table 1 with a recording entry 5.
tPlcMemPtr firmwareSawDS_l = 0;
u8 firmwareResult_l = 0;
u8 RecordingFB() {
  firmwareSawDS_l = RegDS;
  return firmwareResult_l;
}
const tLzsIecFB kTable1[] = {nullptr, nullptr, nullptr, nullptr, nullptr, RecordingFB};

void CallPair(Fixture& fx, u16 at, u16 child, u16 number) {
  LeSet16(fx.Data(4) + at, child);
  LeSet16(fx.Data(4) + at + 2, number);
}

TEST(Calls, FirmwareFunctionRunsOnTheChildsDataAndReturnsInTheSameInstruction) {
  StdFixture fx("CAL 0x20\nRET");
  LzsIecSetFBTable(1, kTable1, 6);
  CallPair(fx, 0x20, 7, 0x4005);
  firmwareSawDS_l = 0;
  firmwareResult_l = 0;
  TypeAE_g = kIpWord;
  EXPECT_EQ(IpExecCommand(), 0xFF);
  EXPECT_EQ(firmwareSawDS_l, fx.table[7].m_pPrimarySeg);
  EXPECT_EQ(fx.task.m_CurrInst, 4);
  EXPECT_EQ(RegDS, fx.table[4].m_pPrimarySeg);
  EXPECT_EQ(LzsMemCodeGetPos(), 11);
  EXPECT_EQ(TypeAE_g, kIpUndef);
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(fx.task.m_Status, kIpCycleEnd);
}

TEST(Calls, FailingOrMissingFirmwareStopsWith249) {
  struct Case {
    u16 number;
    u8 result;  // of the function, when it exists
    u8 fbError;
  } cases[] = {
      {0x4005, 253, 253},  // the function reports a hardware error
      {0x8011, 0, 254},    // table 2 is empty
      {0x4006, 0, 254},    // entry beyond table 1
      {0x4001, 0, 254},    // empty entry
  };
  for (const auto& c : cases) {
    StdFixture fx("CAL 0x20\nRET");
    LzsIecSetFBTable(1, kTable1, 6);
    CallPair(fx, 0x20, 7, c.number);
    firmwareResult_l = c.result;
    EXPECT_EQ(fx.Run(), kIpFirmwareExecError) << std::hex << c.number;
    EXPECT_EQ(LzsExecGetIecErrCode(), c.fbError) << std::hex << c.number;
  }
}

TEST(Calls, InstanceCallAndReturn) {
  // Instance 5 stores 0x2A at 0x10 of its own data and returns; the caller then stores 1 at 0x12.
  StdFixture fx("CAL 0x20\nLD_CONST_1 1\nST_NEAR_1 0x12\nRET", {}, "LD_CONST_1 0x2A\nST_NEAR_1 0x10\nRET");
  CallPair(fx, 0x20, 5, 0);
  IpExecCommand();
  EXPECT_EQ(fx.task.m_CurrInst, 5);
  EXPECT_EQ(UsedIStackEntrys, 1);
  EXPECT_EQ(LzsMemCodeGetPos(), 8);
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(fx.Data(5)[0x10], 0x2A);
  EXPECT_EQ(fx.Data(4)[0x12], 1);
  EXPECT_EQ(fx.Data(4)[0x10], 0);
  EXPECT_EQ(fx.task.m_CurrInst, 4);
  EXPECT_EQ(UsedIStackEntrys, 0);
}

TEST(Calls, FullInstanceStackStillSwitchesToTheChild) {
  StdFixture fx("CAL 0x20\nRET", {.instEntries = 0});
  CallPair(fx, 0x20, 7, 0);
  EXPECT_EQ(fx.Run(), kLzsIStackError);
  EXPECT_EQ(fx.task.m_CurrInst, 7);
  EXPECT_EQ(LzsMemCodeGetPos(), 8);
}

TEST(Calls, ReturnWithAnEmptyStackOutsideTheMainInstance) {
  StdFixture fx("RET", {}, "RET");
  fx.task.m_CurrInst = 5;
  LzsMemSetInstSeg(5);
  LzsMemCodeSetPos(0);
  EXPECT_EQ(fx.Run(), kLzsIStackError2);
  EXPECT_EQ(fx.task.m_CurrInst, 0);
}

TEST(Calls, ConditionalCallsTestTheWholeLowByteAndClearTheTag) {
  struct Case {
    const char* il;
    u8 acc;
    bool called;
  } cases[] = {
      {"CALC 0x20", 0x01, true},   {"CALC 0x20", 0x00, false},  {"CALC 0x20", 0x02, true},
      {"CALCN 0x20", 0xFF, false}, {"CALCN 0x20", 0x00, true},
  };
  for (const auto& c : cases) {
    StdFixture fx(std::string(c.il) + "\nRET");
    CallPair(fx, 0x20, 5, 0);
    RegAE_g.SetB(c.acc);
    TypeAE_g = kIpByte;
    EXPECT_EQ(IpExecCommand(), 0xFF) << c.il;
    EXPECT_EQ(fx.task.m_CurrInst, c.called ? 5 : 4) << c.il << " " << int(c.acc);
    EXPECT_EQ(UsedIStackEntrys, c.called ? 1 : 0) << c.il << " " << int(c.acc);
    EXPECT_EQ(TypeAE_g, kIpUndef) << c.il;
  }
}

TEST(Jumps, ConditionalJumpsTakeOrSkipTheirOperand) {
  // LD_CONST_1 x; JMPC to the RET at position 16; ST_NEAR_1 0x30; RET
  struct Case {
    u8 acc;
    u8 jumpOp;
    bool taken;
  } cases[] = {{0x01, 0x02, true}, {0x00, 0x02, false}, {0x00, 0x03, true}, {0x80, 0x03, false}};
  for (const auto& c : cases) {
    StdFixture fx(".byte 0x20 " + std::to_string(c.acc) + " " + std::to_string(c.jumpOp) +
                  " 0x10 0x00 0x35 0x30 0x00 0x07");
    fx.Data(4)[0x30] = 0x55;
    IpExecCommand();
    IpExecCommand();
    EXPECT_EQ(TypeAE_g, c.taken ? kIpUndef : kIpByte);
    EXPECT_EQ(LzsMemCodeGetPos(), c.taken ? 16 : 13);
    EXPECT_EQ(fx.Run(), 0);
    EXPECT_EQ(fx.Data(4)[0x30], c.taken ? 0x55 : c.acc);
  }
}

TEST(Jumps, LoadsOperationStoreAndJumpRunTogetherAsOneAfterAnother) {
  // The run loop takes these sequences as one step each; the data and tags must be those of the
  // instructions run one after another. The data starts as 0x55 bytes, with the words below. Each
  // program ends in an invalid code, whose error stops the run with the tags as the sequence left
  // them (RET would clear them).
  struct Case {
    const char* il;
    u32 at10, at14, at18;
    std::vector<u8> at30;  // the bytes at 0x30 after the run
    u8 tagAE;
  } cases[] = {
      // a 4-byte sum stored as a word: the bytes above it keep theirs
      {"LD_NEAR_4 0x10\nLDS_CONST_4 3\nADD_4\nST_NEAR_2 0x30\n.byte 0xFF", 0x00012345, 0, 0, {0x48, 0x23, 0x55, 0x55}, kIpDword},
      // -2 < 7 as INT: JMPC is taken and leaves the accumulator's tag undefined
      {"LD_NEAR_2 0x10\nLDS_CONST_2 7\nLT_2_SGN\nJMPC yes\nLD_CONST_1 9\nST_NEAR_1 0x30\nyes:\n.byte 0xFF", 0xFFFE, 0, 0,
       {0x55, 0x55}, kIpUndef},
      // the same comparison with JMPCN goes on after the jump
      {"LD_NEAR_2 0x10\nLDS_CONST_2 7\nLT_2_SGN\nJMPCN no\nLD_CONST_1 9\nST_NEAR_1 0x30\nno:\n.byte 0xFF", 0xFFFE, 0, 0,
       {0x09, 0x55}, kIpByte},
      // 100 - 30 - 50: the second SUB takes the first one's result
      {"LD_NEAR_4 0x10\nLDS_NEAR_4 0x14\nSUB_4\nLDS_NEAR_4 0x18\nSUB_4_SGN\nST_NEAR_4 0x30\n.byte 0xFF", 100, 30, 50,
       {20, 0, 0, 0, 0x55}, kIpDword},
      // five rounds of a counted loop that adds 3 to the INT at 0x30 (counter at 0x10): 0x5555 + 15
      {"loop:\nLD_NEAR_4 0x10\nLDS_CONST_4 5\nLT_4_SGN\nJMPCN done\nLD_NEAR_2 0x30\nLDS_CONST_2 3\nADD_2_SGN\n"
       "ST_NEAR_2 0x30\nLD_NEAR_4 0x10\nLDS_CONST_4 1\nADD_4\nST_NEAR_4 0x10\nJMP loop\ndone:\n.byte 0xFF",
       0, 0, 0, {0x64, 0x55, 0x55}, kIpUndef},
      // LREAL 1.5 * 2.0 = 3.0
      {"LD_CONST_8 1.5\nLDS_NEAR_8 0x10\nMUL_DOUBLE\nST_NEAR_8 0x30\n.byte 0xFF", 0, 0x40000000, 0,
       {0, 0, 0, 0, 0, 0, 0x08, 0x40, 0x55}, kIp64Bit},
  };
  for (const auto& c : cases) {
    StdFixture fx(c.il);
    std::memset(fx.Data(4) + 0x10, 0x55, 0x30);
    LeSet32(fx.Data(4) + 0x10, c.at10);
    LeSet32(fx.Data(4) + 0x14, c.at14);
    LeSet32(fx.Data(4) + 0x18, c.at18);
    EXPECT_EQ(fx.Run(), kIpOpcodeInvalid) << c.il;
    EXPECT_EQ(std::vector<u8>(fx.Data(4) + 0x30, fx.Data(4) + 0x30 + c.at30.size()), c.at30) << c.il;
    EXPECT_EQ(TypeAE_g, c.tagAE) << c.il;
    EXPECT_EQ(TypeAEs_g, kIpUndef) << c.il;
  }
}

TEST(Returns, ConditionalReturnsAndTheMainInstance) {
  // RETC with TRUE ends the cycle; with FALSE it only clears the tag.
  StdFixture fx("LD_NEAR_2 0x10\nRETC\nLD_CONST_1 7\nST_NEAR_1 0x12\nRET");
  fx.Data(4)[0x10] = 1;
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(fx.Data(4)[0x12], 0);
  EXPECT_EQ(LzsMemCodeGetPos(), 8);
  fx.Data(4)[0x10] = 0;
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(fx.Data(4)[0x12], 7);
  EXPECT_EQ(fx.task.m_Status, kIpCycleEnd);
}

TEST(Encoding, CallAndJumpBytes) {
  // 04 20 00: CAL 0x20 with the pair {7, 0x4005}; 07: RET.
  StdFixture fx(".byte 0x04 0x20 0x00 0x07");
  LzsIecSetFBTable(1, kTable1, 6);
  CallPair(fx, 0x20, 7, 0x4005);
  firmwareResult_l = 0;
  firmwareSawDS_l = 0;
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(firmwareSawDS_l, fx.table[7].m_pPrimarySeg);

  // 1E 06 20 00 07: CALCN with TRUE skips the call.
  StdFixture skip(".byte 0x1E 0x06 0x20 0x00 0x07");
  CallPair(skip, 0x20, 5, 0);
  IpExecCommand();
  IpExecCommand();
  EXPECT_EQ(skip.task.m_CurrInst, 4);
  EXPECT_EQ(UsedIStackEntrys, 0);
}

TEST(NestedRun, RunsTheChildToCompletionAndReturnsToItsCaller) {
  // The caller's own code must not run inside the nested run: the child's RET ends it.
  StdFixture fx("LD_CONST_1 0x77\nST_NEAR_1 0x10\nRET", {}, "LD_CONST_1 9\nST_NEAR_1 0x10\nRET");
  // The caller is pushed by the call core before the nested run; here by hand.
  LzsMemRetPushInst(4, 0);
  EXPECT_EQ(IpIP_CALL(5, 0), 0xFF);
  EXPECT_EQ(fx.Data(5)[0x10], 9);
  EXPECT_EQ(fx.Data(4)[0x10], 0);
  EXPECT_EQ(fx.task.m_CurrInst, 4);
  EXPECT_EQ(UsedIStackEntrys, 0);
  EXPECT_EQ(Status_g.load() & kIpCycleEnd, 0);
}

TEST(NestedRun, AStopInsideTheChildIsCarriedOutward) {
  StdFixture fx("RET", {}, "NOP\n.byte 0xFE\nRET");
  LzsMemRetPushInst(4, 0);
  EXPECT_EQ(IpIP_CALL(5, 0), 0xFF);
  EXPECT_EQ(Status_g.load(), kIpExecBrkCmd);
}

}  // namespace
