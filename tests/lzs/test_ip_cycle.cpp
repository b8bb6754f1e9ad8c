// The interpreter cycle: task commands, stop conditions, invalid codes, the dump and the watchdog.
#include <gtest/gtest.h>

#include <vector>

#include "lzs/online/lzs_brkpt.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/generation.h"
#include "tools/testkit/fixture.h"

namespace {

// Builds the fixture with raw code bytes for the main instance.
struct Raw : Fixture {
  explicit Raw(std::vector<u8> code, Stacks s = {}) {
    Code(1, code);
    Code(2, std::vector<u8>{0x07});
    Instance(4, 1);
    Instance(5, 2);
    Instance(7, 2);
    TaskStacks(s);
    Init();
  }
};

TEST(Cycle, RetOnlyEndsTheCycleAndRestartsAtTheFirstInstruction) {
  Raw fx({0x07});
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(fx.Run(), 0);
    EXPECT_EQ(fx.task.m_Status, kIpCycleEnd);
    EXPECT_EQ(LzsMemCodeGetPos(), 8);
  }
}

TEST(Cycle, InvalidOpcodeQueuesTheDump) {
  Raw fx({0x64});
  EXPECT_EQ(fx.Run(), kIpOpcodeInvalid);
  EXPECT_EQ(fx.task.m_Status, 0);
  // Record 15: length 12, error 254, program 1, instance 4, position 9, no callers.
  EXPECT_EQ(fx.Events(), (std::vector<u8>{0x0F, 0x0C, 0x00, 0xFE, 0x00, 0x01, 0x00, 0x04, 0x00, 0x09, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(fx.Events().empty());  // sent once
}

struct CodeCase {
  std::vector<u8> code;
  u8 result;
  u16 position;  // of RegIP when the run stopped
};

void ExpectStop(const CodeCase& c) {
  Raw fx(c.code);
  std::string what = ::testing::PrintToString(c.code);
  EXPECT_EQ(fx.Run(), c.result) << what;
  EXPECT_EQ(LzsMemCodeGetPos(), c.position) << what;
}

TEST(Cycle, InvalidMainCodesStopRightAfterTheOpcode) {
  for (u8 op : {0x64, 0x65, 0xF9, 0xFA, 0xFB, 0xFF}) ExpectStop({{op, 0x07}, kIpOpcodeInvalid, 9});
}

// The earlier generation has no extension set 2: 0xFD followed by any byte is an invalid opcode,
// the position right after it, and an array store writes nothing.
TEST(Cycle, SetTwoPrefixByGeneration) {
  if constexpr (kLegacyGeneration) {
    ExpectStop({{0xFD, 0x00, 0x07}, kIpOpcodeInvalid, 9});
    ExpectStop({{0xFD, 0xF0, 0x20, 0x00, 0x07}, kIpOpcodeInvalid, 9});
    EXPECT_EQ(DumpBuffer_g[2], kIpOpcodeInvalid);
    EXPECT_EQ(LeGet16(DumpBuffer_g + 8), 9);
  } else {
    ExpectStop({{0xFD, 0x05}, kIpExtensionInvalid, 10});  // set 2: only 0 and the array stores
    ExpectStop({{0xFD, 0x00, 0x07}, kIpOK, 8});           // two-byte no-operation, then RET
  }
}

TEST(Cycle, ExtensionPrefixes) {
  const CodeCase cases[] = {
      {{0xFC, 0x1F}, kIpExtensionInvalid, 10},     // unassigned
      {{0xFC, 0x00}, kIpExtensionInvalid, 10},     // set 1 has no code 0
      {{0xFC, 0xE9}, kIpExtensionInvalid, 10},     // above the last code
      {{0xFC, 0xFF}, kIpExtensionInvalid, 10},
      {{0xFC, 0x76, 0x10, 0x00}, kIpOpcodeNotSupported, 10},  // AND_8: only the two opcode bytes
  };
  for (const auto& c : cases) ExpectStop(c);
}

TEST(Cycle, SetOneCodesWithoutAnImplementationConsumeOnlyTheirTwoBytes) {
  // The codes the opcode map marks as not supported, written out by hand.
  const u8 unsupported[] = {0x2D, 0x45, 0x49, 0x4B, 0x4C, 0x4D, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7C, 0x7D, 0x7F,
                            0x80, 0x82, 0x83, 0x85, 0x86, 0x88, 0x89, 0x8B, 0x8C, 0x8E, 0x8F, 0x93, 0x94, 0x95,
                            0x96, 0x97, 0x98, 0x99, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA2, 0xA3, 0xA5, 0xA6,
                            0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xBC, 0xE0, 0xE1, 0xE4, 0xE5, 0xE7};
  for (u8 sub : unsupported) ExpectStop({{0xFC, sub, 0x07}, kIpOpcodeNotSupported, 10});
  const u8 unassigned[] = {0x1F, 0x2E, 0x2F, 0x30, 0x3F, 0x44, 0x4F, 0x50, 0x53, 0x59, 0xBF, 0xCC, 0xDB};
  for (u8 sub : unassigned) ExpectStop({{0xFC, sub, 0x07}, kIpExtensionInvalid, 10});
}

TEST(Cycle, CodeIsNeverReadOutsideItsSegment) {
  const CodeCase cases[] = {
      {{0x00}, kIpOpcodeInvalid, 9},                    // runs off the end
      {{0x0C, 0x10}, kIpOpcodeInvalid, 9},              // operand cut off
      {{0xFC}, kIpOpcodeInvalid, 9},                    // prefix without its sub-code
      {{0x01, 0x40, 0x00}, kIpOpcodeInvalid, 0x40},     // jump behind the end
      {{0x01, 0x03, 0x00}, kIpOpcodeInvalid, 3},        // jump into the header
      {{0x23, 0x00, 0x00, 0x07}, kIpOpcodeInvalid, 9},  // ANY constant of size 0
      {{0x7F, 0x01, 0x00, 0x07}, kIpOpcodeInvalid, 9},  // ANY constant of size 1
  };
  for (const auto& c : cases) ExpectStop(c);
}

TEST(Cycle, JumpToPositionZeroGoesToTheFirstInstruction) {
  // LD 1; ST counter; JMPC to the RET when the counter was already set, else set it and jump to 0.
  StdFixture fx(R"(
      LD_NEAR_1 0x10
      JMPC done
      LD_CONST_1 1
      ST_NEAR_1 0x10
      JMP 0
    done:
      RET)");
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(fx.Data(4)[0x10], 1);
}

TEST(Cycle, BadTaskCommand) {
  Raw fx({0x07});
  EXPECT_EQ(IpCycle(&fx.task, 4), kIpTaskCmdInvalid);
  EXPECT_EQ(Error_g, kIpTaskCmdInvalid);
}

TEST(Cycle, DumpListsCallersInnermostFirstAndStopsAt253) {
  // The main instance calls itself through the call pair {4, 0} at 0x20 until the stack is full.
  Raw fx({0x04, 0x20, 0x00}, {.instEntries = 300});
  fx.Data(4)[0x20] = 4;
  EXPECT_EQ(fx.Run(), kLzsIStackError);
  auto ev = fx.Events();
  ASSERT_EQ(ev.size(), 1025u);
  EXPECT_EQ(ev[0], kLzsDump);
  EXPECT_EQ(LeGet16(&ev[1]), 1024);  // length
  EXPECT_EQ(LeGet16(&ev[3]), kLzsIStackError);
  EXPECT_EQ(LeGet16(&ev[11]), 253);  // entries
  EXPECT_EQ(LeGet16(&ev[13]), 4);    // innermost caller: instance 4 ...
  EXPECT_EQ(LeGet16(&ev[15]), 11);   // ... resuming behind its CAL
}

TEST(Cycle, DumpOfANestedErrorNamesTheCaller) {
  StdFixture fx("CAL 0x20\nRET", {}, ".byte 0x65");
  fx.Data(4)[0x20] = 5;
  EXPECT_EQ(fx.Run(), kIpOpcodeInvalid);
  EXPECT_EQ(fx.Events(), (std::vector<u8>{0x0F, 0x10, 0x00, 0xFE, 0x00, 0x01, 0x00, 0x05, 0x00, 0x09, 0x00, 0x01,
                                          0x00, 0x04, 0x00, 0x0B, 0x00}));
}

TEST(Cycle, BreakWithoutABreakpointHaltsTheTask) {
  Raw fx({0x00, 0xFE, 0x07});
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(fx.task.m_Status, kIpExecBrkCmd);
  EXPECT_EQ(LzsMemCodeGetPos(), 10);
}

TEST(Cycle, SingleStepPlantsTheTemporaryBreakpointOnlyForItsProgram) {
  Raw fx({0x00, 0x07});
  fSingleStep_g = 255;
  wSingleStepPrg_g = 2;
  EXPECT_EQ(IpExecCommand(), 0xFF);
  EXPECT_FALSE(LzsTempBreakPoint_g.set);
  EXPECT_EQ(fSingleStep_g, 255);

  wSingleStepPrg_g = 1;
  LzsMemCodeSetPos(0);
  EXPECT_EQ(IpExecCommand(), 0xFF);
  EXPECT_TRUE(LzsTempBreakPoint_g.set);
  EXPECT_EQ(LzsTempBreakPoint_g.wPgmNr, 1);
  EXPECT_EQ(LzsTempBreakPoint_g.wInst, 4);
  EXPECT_EQ(LzsTempBreakPoint_g.wIPOffset, 9);
  EXPECT_EQ(fSingleStep_g, 0);
}

TEST(Cycle, PowerFlowNeedsFiveBytesOfBuffer) {
  Raw fx({0x07});
  EXPECT_EQ(IpPflowStart(1, 4, 0, 100, 4), kIpPflowNotAvailable);
  EXPECT_EQ(fPflowEnable_g, 0);
  EXPECT_EQ(IpPflowStart(1, 4, 0, 100, 5), 0);
  EXPECT_EQ(fPflowEnable_g, 255);
  EXPECT_EQ(IpPflowStop(), 0);
  EXPECT_EQ(fPflowEnable_g, 0);
  EXPECT_EQ(hPflowInst_g, 0);
}

TEST(Cycle, WatchdogEndsAnEndlessLoop) {
  StdFixture fx("loop: JMP loop");
  IpSetCycleWatchdog(20, nullptr);
  EXPECT_EQ(fx.Run(), kLzsCycleLengthExceeded);
  auto ev = fx.Events();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[0], kLzsDump);
  EXPECT_EQ(LeGet16(&ev[3]), kLzsCycleLengthExceeded);
}

// A firmware function that asks for preemption, as a trigger from another thread would.
u8 RequestPreemption() {
  Status_g.fetch_or(kIpTimerTaskNow);
  return 0;
}

TEST(Cycle, PreemptedTaskContinuesAtItsNextInstruction) {
  static const tLzsIecFB table[] = {nullptr, RequestPreemption};
  StdFixture fx("LD_CONST_2 0x1234\nCAL 0x20\nST_NEAR_2 0x30\nRET");
  LzsIecSetFBTable(1, table, 2);
  fx.Data(4)[0x20] = 5;
  fx.Data(4)[0x22] = 0x01;  // firmware number 0x4001: table 1, entry 1
  fx.Data(4)[0x23] = 0x40;
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(fx.task.m_Status, kIpTimerTaskNow);
  EXPECT_EQ(LeGet16(fx.Data(4) + 0x30), 0);
  IpCycle(&fx.task, kIpSaveTask);
  RegAE_g.SetL(0);
  IpCycle(&fx.task, kIpRestoreTask);
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(fx.task.m_Status, kIpCycleEnd);
  EXPECT_EQ(LeGet16(fx.Data(4) + 0x30), 0x1234);
}

}  // namespace

namespace {

TEST(Cycle, EncodingExampleAddsTwoWords) {
  // LD_NEAR_2 0x10; LDS_NEAR_2 0x12; ADD_2; ST_NEAR_2 0x14; RET
  Raw fx({0x0C, 0x10, 0x00, 0x68, 0x12, 0x00, 0xA5, 0x36, 0x14, 0x00, 0x07});
  LeSet16(fx.Data(4) + 0x10, 0x1234);
  LeSet16(fx.Data(4) + 0x12, 0x0001);
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(LeGet16(fx.Data(4) + 0x14), 0x1235);
  EXPECT_EQ(TypeAEs_g, kIpUndef);
}

}  // namespace
