// Breakpoints through the command server, with hand-written command bytes, on running tasks.
#include "lzs/online/lzs_brkpt.h"
#include "tests/lzs/test_services_kit.h"

namespace {

using kit::Cat;
using kit::Le16;

Bytes Add(u16 pgm, u16 inst, u16 offset, u16 type, u16 id) {
  return Cat(Cat(Cat(Cat(Le16(pgm), Le16(inst)), Le16(offset)), Le16(type)), Le16(id));
}

// Program 1's main instance calls instance 6 of a second POU, then counts its cycles:
//   8 CAL 0x20, 11 LD_NEAR_4 8, 14 LDS_CONST_4 1, 19 ADD_4, 20 ST_NEAR_4 8, 23 RET, 24 .. 63 NOP
// the second POU:
//   8 LD_CONST_2 7, 11 ST_NEAR_2 8, 14 RET
struct Brkpt : kit::Services {
  void SetUp() override {
    Services::SetUp();
    std::string nops;
    for (int i = 0; i < 40; ++i) nops += "\nNOP";
    ResTask t{"MAIN", 1, kTaskCyclic, 0, 0, "CAL 0x20\n" + kit::Count() + nops};
    t.childIl = "LD_CONST_2 7\nST_NEAR_2 8\nRET";
    res = std::make_unique<Resource>(std::vector<ResTask>{t});
    LeSet16(res->Data(0) + 0x18, kResChildInst);  // the call pair {instance 6, no firmware function}
    LogIn();
    ASSERT_EQ(ColdStart(), 0);
  }
  u8 CodeAt(u16 offset, u16 inst = kResMainInst) const {
    return LzsPtr(LzsSegTabOf(res->Rec(0))[inst].m_pSecundarySeg)[offset];
  }
  u32 Counter() const { return kit::Counter(*res, 0); }
  u16 Child() const { return LeGet16(res->Data(0, kResChildInst)); }
  void Cycles(int n) {
    for (int i = 0; i < n; ++i) LzsIpMainLoop();
  }
  // The breakpoint record delivered with the next receipt, without its tick.
  Bytes Reached() {
    auto r = Call(kLzsCmdGetPlcVer).Find(kLzsBreakPointReached);
    if (!r) return {};
    Bytes rec = *r;
    rec.erase(rec.begin() + 9, rec.begin() + 13);
    return rec;
  }
  static Bytes Record(u16 id, u16 offset, u32 count, u16 pgm, u16 inst, u16 type) {
    Bytes count4 = {u8(count), u8(count >> 8), u8(count >> 16), u8(count >> 24)};
    return Cat(Cat(Cat(Cat(Cat({kLzsBreakPointReached}, Le16(id)), Le16(offset)), count4), Cat(Le16(pgm), Le16(inst))),
               Le16(type));
  }
  std::unique_ptr<Resource> res;
};

TEST_F(Brkpt, AnAddPatchesOnceAndARemovalPutsTheCodeBack) {
  const u8 add4 = CodeAt(19);
  EXPECT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 19, 0, 7)).result, 0);
  EXPECT_EQ(CodeAt(19), 0xFE);
  EXPECT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 19, 0, 7)).result, 0);  // the same id: nothing changes
  EXPECT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 19, 2, 8)).result, 0);  // the same place: nothing is added
  EXPECT_EQ(wBreakPointNum_g, 1);
  EXPECT_EQ(pBreakPoints_g[0].bOriginalCode, add4);
  EXPECT_EQ(Call(kLzsCmdBrPtRemove, Le16(7)).result, 0);
  EXPECT_EQ(CodeAt(19), add4);
  EXPECT_EQ(Call(kLzsCmdBrPtRemove, Le16(7)).result, kLzsBreakpointNotFoundError);
  EXPECT_EQ(wBreakPointNum_g, 0);
  EXPECT_EQ(fBreakEnable_g, 0);
}

TEST_F(Brkpt, AddsAreCheckedBeforeTheyPatch) {
  struct Case {
    const char* what;
    Bytes params;
    u8 result;
  };
  const Case cases[] = {
      {"request cut short", Bytes{1, 0, 4, 0, 19, 0, 0, 0, 1}, kLzsParamValueError},
      {"program that is not loaded", Add(9, 4, 19, 0, 1), kLzsInvalidPgmNr},
      {"instance beyond the table", Add(1, 4000, 19, 0, 1), kLzsParamValueError},
      {"slot without code", Add(1, 2, 19, 0, 1), kLzsParamValueError},
      {"offset in the code header", Add(1, 4, 7, 0, 1), kLzsParamValueError},
      {"offset behind the code", Add(1, 4, 64, 0, 1), kLzsParamValueError},
  };
  const u8* code = LzsPtr(LzsSegTabOf(res->Rec(0))[4].m_pSecundarySeg);
  const Bytes before(code, code + 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(kLzsCmdBrPtAdd, c.params).result, c.result);
  }
  EXPECT_EQ(wBreakPointNum_g, 0);
  EXPECT_EQ(Bytes(code, code + 64), before);
  // 50 breakpoints, then 206.
  for (u16 id = 1; id <= kLzsBreakPoints; ++id)
    ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, u16(7 + id), 1, id)).result, 0) << id;
  EXPECT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 60, 1, 99)).result, kLzsMaxBreakpointsError);
  // Removing the last slot's entry shrinks the range over the free slots before it.
  for (u16 id = 40; id < kLzsBreakPoints; ++id) Call(kLzsCmdBrPtRemove, Le16(id));
  EXPECT_EQ(wBreakPointNum_g, kLzsBreakPoints);
  Call(kLzsCmdBrPtRemove, Le16(kLzsBreakPoints));
  EXPECT_EQ(wBreakPointNum_g, 39);
}

TEST_F(Brkpt, AHaltingBreakpointStopsItsTaskReportsAndGoesOnOnce) {
  ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 20, 0, 5)).result, 0);  // at ST_NEAR_4
  Cycles(3);
  EXPECT_EQ(Counter(), 0u);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 255);  // type 0 halts the task only
  EXPECT_EQ(Reached(), Record(5, 20, 1, 1, 4, 0));
  Cycles(2);
  EXPECT_EQ(Reached(), Record(5, 20, 2, 1, 4, 0));  // met again once the report went out
  EXPECT_EQ(Counter(), 0u);
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlGo).result, 0);
  Cycles(3);
  EXPECT_EQ(Counter(), 1u);  // passed once, then halted again in the next cycle
  EXPECT_EQ(Child(), 7);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysError), 0);
}

TEST_F(Brkpt, AKernelBreakpointStopsSchedulingUntilGo) {
  ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 20, 2, 5)).result, 0);
  Cycles(2);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  PgReceipt r = Call(kLzsCmdGetPlcVer);
  EXPECT_TRUE(r.Find(kLzsBreakPointReached));
  EXPECT_EQ(LeGet32(r.Find(kLzsStateChg)->data() + 1) & kLzsModeRun, 0u);
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlGo).result, 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 255);
  Cycles(2);
  EXPECT_EQ(Counter(), 1u);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);  // halted in the next cycle
  // A controller stopped by command is not started by go.
  EXPECT_EQ(Call(kLzsCmdSetState, {0}).result, 0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlGo).result, 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
}

TEST_F(Brkpt, CountBreakpointsCountAndSleepingOnesPass) {
  ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 11, 1, 3)).result, 0);
  Cycles(3);
  EXPECT_EQ(Counter(), 3u);
  ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 20, 0, 4)).result, 0);
  Cycles(1);
  EXPECT_EQ(pBreakPoints_g[0].dwCount, 4u);
  EXPECT_EQ(Reached(), Record(4, 20, 1, 1, 4, 0));
  EXPECT_EQ(Call(kLzsCmdBrPtSleepAll).result, 0);
  Cycles(2);
  EXPECT_EQ(Counter(), 5u);  // the halted store ran, and one more cycle
  EXPECT_EQ(pBreakPoints_g[0].dwCount, 4u);
  EXPECT_EQ(Call(kLzsCmdBrPtAwakeAll).result, 0);
  Cycles(1);
  EXPECT_EQ(Counter(), 5u);
  EXPECT_EQ(pBreakPoints_g[0].dwCount, 5u);
  EXPECT_EQ(Call(kLzsCmdBrPtRemoveAll).result, 0);
  EXPECT_EQ(Call(kLzsCmdBrPtAwakeAll).result, 0);
  EXPECT_EQ(fBreakEnable_g, 0);  // nothing to wake
  Cycles(1);
  EXPECT_EQ(Counter(), 6u);
}

TEST_F(Brkpt, StepsIntoOverAndOutOfACall) {
  const u8 ldConst = CodeAt(8, kResChildInst);
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlStepOver).result, kLzsNoBreakpointError);
  ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 8, 2, 1)).result, 0);  // at the CAL
  Cycles(1);
  EXPECT_EQ(Reached(), Record(1, 8, 1, 1, 4, 2));
  // Into: the first instruction of the called instance.
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlStepIn).result, 0);
  Cycles(1);
  EXPECT_EQ(Reached(), Record(0, 8, 1, 1, kResChildInst, kLzsBreakTempType));
  EXPECT_EQ(Child(), 0);
  // Out: behind the call in the caller, the called instance has run.
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlStepOut).result, 0);
  Cycles(1);
  EXPECT_EQ(Reached(), Record(0, 11, 1, 1, 4, kLzsBreakTempType));
  EXPECT_EQ(Child(), 7);
  EXPECT_EQ(CodeAt(8, kResChildInst), ldConst);  // the temporary breakpoint moved on
  // A step over an instruction that is no call is a step.
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlStepOver).result, 0);
  Cycles(1);
  EXPECT_EQ(Reached(), Record(0, 14, 1, 1, 4, kLzsBreakTempType));
  // Go: the next cycle halts at the CAL again; over it, the call runs whole.
  LeSet16(res->Data(0, kResChildInst), 0);
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlGo).result, 0);
  Cycles(2);
  EXPECT_EQ(Reached(), Record(1, 8, 2, 1, 4, 2));
  EXPECT_EQ(Counter(), 1u);
  EXPECT_EQ(Call(kLzsCmdBrPtCtrlStepOver).result, 0);
  Cycles(1);
  EXPECT_EQ(Reached(), Record(0, 11, 1, 1, 4, kLzsBreakTempType));
  EXPECT_EQ(Child(), 7);
}

TEST_F(Brkpt, LogoutRemovesEveryBreakpointAndReleasesTheKernel) {
  const u8 st = CodeAt(20);
  ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 20, 2, 5)).result, 0);
  Cycles(1);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  Call(kLzsCmdLogout);
  EXPECT_EQ(CodeAt(20), st);
  EXPECT_EQ(wBreakPointNum_g, 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 255);
  Cycles(2);
  EXPECT_EQ(Counter(), 2u);
}

// Two programs on one code segment (as when they share a global POU): one patch, one saved byte.
TEST_F(Brkpt, EntriesOfTwoProgramsShareOnePatch) {
  LzsCtlSetRun(false);
  res.reset();
  res = std::make_unique<Resource>(std::vector<ResTask>{{"A", 1, kTaskCyclic, 0, 0, kit::Count()},
                                                        {"B", 2, kTaskCyclic, 0, 0, "RET"}});
  tLzsSegTabEntry* tabA = LzsSegTabOf(res->Rec(0));
  tLzsSegTabEntry* tabB = LzsSegTabOf(res->Rec(1));
  tabB[1].m_pPrimarySeg = tabB[4].m_pSecundarySeg = tabA[1].m_pPrimarySeg;
  ASSERT_EQ(ColdStart(), 0);
  const u8 st = CodeAt(17);  // ST_NEAR_4 of the counter
  ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(1, 4, 17, 1, 1)).result, 0);
  Cycles(2);
  // Program 2 has no breakpoint of its own there: it runs the code as it was, uncounted.
  EXPECT_EQ(kit::Counter(*res, 0), 2u);
  EXPECT_EQ(kit::Counter(*res, 1), 2u);
  EXPECT_EQ(pBreakPoints_g[0].dwCount, 2u);
  ASSERT_EQ(Call(kLzsCmdBrPtAdd, Add(2, 4, 17, 1, 2)).result, 0);
  EXPECT_EQ(pBreakPoints_g[1].bOriginalCode, st);
  EXPECT_EQ(Call(kLzsCmdBrPtRemove, Le16(1)).result, 0);
  EXPECT_EQ(CodeAt(17), 0xFE);  // program 2's entry still stands there
  Cycles(1);
  EXPECT_EQ(kit::Counter(*res, 0), 3u);
  EXPECT_EQ(pBreakPoints_g[1].dwCount, 1u);
  EXPECT_EQ(Call(kLzsCmdBrPtRemove, Le16(2)).result, 0);
  EXPECT_EQ(CodeAt(17), st);
}

TEST_F(Brkpt, EveryCommandIsRefusedBeforeLogin) {
  Call(kLzsCmdLogout);
  const u8 st = CodeAt(20);
  for (auto [code, params] : std::vector<std::pair<u8, Bytes>>{{kLzsCmdBrPtAdd, Add(1, 4, 20, 0, 5)},
                                                               {kLzsCmdBrPtCtrlStepIn, {}},
                                                               {kLzsCmdBrPtCtrlGo, {}}})
    EXPECT_EQ(Raw(Call(code, params)), (Bytes{0xFA, 0, 0})) << int(code);
  EXPECT_EQ(CodeAt(20), st);
  EXPECT_EQ(wBreakPointNum_g, 0);
}

}  // namespace
