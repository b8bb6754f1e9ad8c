// Online change of single segments and incremental download, through the command handlers with
// hand-written command bytes, on a downloaded resource kept in a program image.
#include <fstream>
#include <iterator>

#include "lzs/online/lzs_brkpt.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl_chg.h"
#include "lzs/sched/lzs_plc.h"
#include "oem/lzs_env_pers.h"
#include "tests/lzs/test_dwl_kit.h"

namespace {

using kit::Cat;
using kit::Le16;
RiBytes Le32(u32 v) { return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }

constexpr u16 kMainCode = kSlot5, kMainInst = 8, kBlockCode = 9, kBlockInst = 12, kVarSlot = 13;
constexpr u16 kTask = 1;  // program 1's position

// Program 0 holds the globals (a source segment in slot 4). Program 1: its main POU (code 5 (2 in
// the earlier generation), init 6) calls a block instance (12) of a second POU (code 9, init 10);
// each counts in the INT at its data offset 8 by `step`. One linker table (7) makes both instances.
RiResource TwoPous(int mainStep = 1, int blockStep = 1) {
  RiResource res;
  res.piSize = 16;
  RiProgram p0;
  p0.name = "GLOBALS";
  p0.number = 0;
  p0.maxSeg = 4;
  p0.Seg(4, RiSegment(kPlcSegSource, {0}));
  RiProgram p;
  p.maxSeg = 13;
  RiInit main;
  main.inOut.assign(0x1C, 0);
  main.inOut[0x18] = kBlockInst;  // the call pair {12, no firmware function} at data offset 0x20
  RiInit block;
  block.inOut.assign(4, 0);
  auto count = [](int step) {
    return "LD_NEAR_2 8\nLDS_CONST_2 " + std::to_string(step) + "\nADD_2\nST_NEAR_2 8\nRET";
  };
  p.Seg(kMainCode, RiCode("CAL 0x20\n" + count(mainStep), 6));
  p.Seg(6, RiInitSegment(main, kMainCode));
  p.Seg(kBlockCode, RiCode(count(blockStep), 10));
  p.Seg(10, RiInitSegment(block, kBlockCode));
  p.Seg(7, RiLinkerTable({{kMainInst, 6, {}}, {kBlockInst, 10, {}}}));
  res.programs = {p0, p};
  return res;
}
RiBytes MainCode(int step) { return TwoPous(step, 1).programs[1].segs[0].second; }
RiBytes BlockCode(int step) { return TwoPous(1, step).programs[1].segs[2].second; }

// Command 19 and its segment.
RiMessage Single(u16 pgm, u16 nr, const RiBytes& seg, const RiBytes& stamps = {}) {
  return {RiCommand(19, Cat(Cat(Cat(Le16(u16(seg.size())), Le16(pgm)), Le16(nr)), stamps)), seg};
}

struct Chg : ::testing::Test {
  Chg() {
    LzsPlcInstallServices();
    LzsPlcStart(kLzsInitColdStart);
    LzsSysSetStatus(kLzsSysLoggedIn, 1);
    LzsCsvSetMaxRecSize(0, 0);
  }
  void SetUp() override {
    ASSERT_EQ(d.Download(TwoPous()), kLzsSuccess);
    ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  }
  void Passes(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(LzsIpMainLoop(), 255);
  }
  static u16 Count(u16 inst) { return LeGet16(LzsPtr(SlotOf(kTask, inst)) + 8); }
  DwlKernel k;
  DwlDriver d;
};

TEST_F(Chg, ACodeSegmentIsExchangedAtTheNextCycleStartAndTheOtherPousKeepTheirData) {
  Passes(5);
  ASSERT_EQ(Count(kMainInst), 5);
  ASSERT_EQ(Count(kBlockInst), 5);
  // A breakpoint on the old code of the block goes with it.
  const tPlcMemPtr old = SlotOf(kTask, kBlockCode);
  ASSERT_EQ(d.Run({RiCommand(160, {1, 0, kBlockInst, 0, 8, 0, 1, 0, 3, 0}), {}}), 0);
  RiBytes code = BlockCode(10);
  EXPECT_EQ(d.Run(Single(1, kBlockCode, code)), kLzsSuccess);
  EXPECT_EQ(SlotOf(kTask, kBlockCode), old);  // parked until the task switches
  EXPECT_EQ(sSegChgInfo_g.m_fTempSegToExchange, 255);
  Passes(3);
  EXPECT_EQ(Count(kMainInst), 8);
  EXPECT_EQ(Count(kBlockInst), 35);
  EXPECT_EQ(SegBytes(SlotOf(kTask, kBlockCode)), code);
  EXPECT_EQ(TableOfTask(kTask)[kBlockInst].m_pSecundarySeg, SlotOf(kTask, kBlockCode));
  EXPECT_EQ(wBreakPointNum_g, 0);
  EXPECT_EQ(sSegChgInfo_g.m_fTempSegToExchange, 0);
}

TEST_F(Chg, TheMainInstancesCodeTakesItsCodeRegisterAlong) {
  Passes(2);
  EXPECT_EQ(d.Run(Single(1, kMainCode, MainCode(100))), kLzsSuccess);
  Passes(2);
  EXPECT_EQ(Count(kMainInst), 202);
  EXPECT_EQ(LzsSegRecord(kTask)->RegCS, SlotOf(kTask, kMainCode));
}

TEST_F(Chg, TheChangeIsInTheProgramImageAndARestoreBringsItBack) {
  Passes(1);
  RiBytes before = FileBytes(kLzsStorageName);
  RiBytes code = BlockCode(7);
  EXPECT_EQ(d.Run(Single(1, kBlockCode, code)), kLzsSuccess);
  EXPECT_EQ(FileBytes(kLzsStorageName), before);  // parked: not yet part of the resource
  Passes(1);
  EXPECT_NE(FileBytes(kLzsStorageName), before);
  LzsCtlSetState(0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  ASSERT_EQ(LzsRestoreSystem(kLzsStorageName), kLzsSuccess);
  EXPECT_EQ(SegBytes(SlotOf(kTask, kBlockCode)), code);
}

TEST_F(Chg, AVariableTableIsInstalledAtOnce) {
  RiBytes vars = RiSegment(kPlcSegVarTable, {0, 0});
  EXPECT_EQ(d.Run(Single(1, kVarSlot, vars)), kLzsSuccess);
  EXPECT_EQ(SegBytes(SlotOf(kTask, kVarSlot)), vars);
  RiBytes other = RiSegment(kPlcSegVarTable, {0, 1});
  const tPlcMemPtr old = SlotOf(kTask, kVarSlot);
  EXPECT_EQ(d.Run(Single(1, kVarSlot, other)), kLzsSuccess);
  EXPECT_EQ(SegBytes(SlotOf(kTask, kVarSlot)), other);
  EXPECT_FALSE(LzsEnvMemFree(old));  // the old table was given back
}

TEST_F(Chg, StampsAreAppliedOnlyWhenAllFourAreThere) {
  struct Case {
    RiBytes stamps;
    u32 version;
  };
  const u32 loaded = LeGet32(LzsTdtTable()->m_PlcVer);
  const Case cases[] = {
      {Cat(Cat(Cat(Le32(0x11), Le32(0x22)), Le32(0x33)), Le32(0x44)), 0x11},
      {Cat(Cat(Cat(Le32(0x55), Le32(0)), Le32(0x33)), Le32(0x44)), 0x11},  // one is zero: none applied
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d.Run(Single(1, kBlockCode, BlockCode(2), c.stamps)), kLzsSuccess);
    Passes(1);
    EXPECT_EQ(sSegChgInfo_g.m_fTempSegToExchange, 0);  // the segment went in either way
    EXPECT_EQ(LeGet32(LzsTdtTable()->m_PlcVer), c.version);
  }
  EXPECT_NE(loaded, 0x11u);
  EXPECT_EQ(LeGet32(LzsTdtEntry(kTask)->m_PrgVersion), 0x22u);
  EXPECT_EQ(LeGet32(LzsTdtTable()->m_dwBuildDate), 0x33u);
  EXPECT_EQ(LeGet32(LzsTdtTable()->m_dwLoadDate), 0x44u);
}

TEST_F(Chg, OneSegmentWaitsAtATimeAndAHaltedTaskKeepsItsCode) {
  // A breakpoint in the block holds the task in the middle of its cycle.
  ASSERT_EQ(d.Run({RiCommand(160, {1, 0, kBlockInst, 0, 11, 0, 0, 0, 3, 0}), {}}), 0);
  Passes(1);
  const tPlcMemPtr old = SlotOf(kTask, kMainCode);
  EXPECT_EQ(d.Run(Single(1, kMainCode, MainCode(3))), kLzsSuccess);
  u32 arena = ArenaInUse();
  EXPECT_EQ(d.Run(Single(1, kBlockCode, BlockCode(4))), kLzsSaveTempSegError);
  EXPECT_EQ(ArenaInUse(), arena);
  Passes(3);
  EXPECT_EQ(SlotOf(kTask, kMainCode), old);  // the task stands in the middle of its cycle
  ASSERT_EQ(LzsBreakPointCtrlGo(true), 0);
  ASSERT_EQ(LzsBreakPointRemoveAll(), 0);
  Passes(2);
  EXPECT_NE(SlotOf(kTask, kMainCode), old);
  EXPECT_EQ(Count(kMainInst), 4);  // the old cycle ended with 1, the new code added 3
}

TEST_F(Chg, RequestsAreCheckedBeforeAnythingIsTaken) {
  RiBytes code = BlockCode(1);
  struct Case {
    const char* what;
    RiMessage m;
    u8 result;
  };
  RiBytes cut = code;
  cut.pop_back();
  const Case cases[] = {
      {"parameters cut short", {RiCommand(19, {8, 0, 1, 0, 9}), code}, kLzsParamValueError},
      {"program that is not loaded", Single(4, kBlockCode, code), kLzsInvalidPgmNr},
      {"segment beyond the table", Single(1, 18, code), kLzsInvalidSegNr},
      {"the help segment's slot", Single(1, 3, code), kLzsInvalidSegNr},
      {"an instance stack's slot", Single(1, 14, code), kLzsInvalidSegNr},
      {"the process image's slot", Single(1, 1, code), kLzsInvalidSegNr},
      {"shorter than a segment header", {RiCommand(19, {4, 0, 1, 0, 9, 0}), {1, 2, 3, 4}}, kLzsDwnldError},
      {"header that does not describe the bytes", {RiCommand(19, Cat(Cat(Le16(u16(cut.size())), Le16(1)), Le16(9))), cut},
       kLzsDwnldError},
      {"a program-0 segment with no time to be exchanged", Single(0, 4, code), kLzsSaveTempSegError},
  };
  u32 arena = ArenaInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d.Run(c.m), c.result);
    EXPECT_EQ(ArenaInUse(), arena);
    EXPECT_EQ(sSegChgInfo_g.m_fTempSegToExchange, 0);
  }
}

TEST_F(Chg, AFailedTransferClearsTheValidResourceFlag) {
  u32 arena = ArenaInUse();
  tLzsPSCmd cmd = d.Load(Single(1, kBlockCode, BlockCode(1)).command);
  ASSERT_EQ(d.Exec(cmd), kLzsSuccess);
  tLzsPSCmd cont;
  ASSERT_TRUE(d.TakePreset(cont));
  ResClockAdvance(kLzsDataPhaseTimeout + 100);
  EXPECT_EQ(d.Exec(cont), kLzsNetError);
  EXPECT_EQ(ArenaInUse(), arena);
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysValidResource));
}

// A slot of program 1 that shows program 0's global segment is program 0's: the program image could
// not keep a segment of program 1's own there, and a restore would bring the global back.
TEST_F(Chg, ASlotThatShowsAGlobalOfProgram0IsRefused) {
  LzsCtlSetState(0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  RiResource res = TwoPous();
  res.programs[0].segs[0] = {4, RiSegment(kPlcSegData, {1, 2, 3, 4})};
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  Passes(1);
  const tPlcMemPtr global = SlotOf(LzsGetProgramIndex(0), 4);
  ASSERT_NE(global, 0u);
  ASSERT_EQ(SlotOf(kTask, 4), global);
  const RiBytes image = FileBytes(kLzsStorageName);
  const u32 arena = ArenaInUse();
  EXPECT_EQ(d.Run(Single(1, 4, RiSegment(kPlcSegData, {9, 9, 9, 9}))), kLzsInvalidSegNr);
  EXPECT_EQ(sSegChgInfo_g.m_fTempSegToExchange, 0);
  Passes(2);
  EXPECT_EQ(SlotOf(kTask, 4), global);
  EXPECT_EQ(SegBytes(global), RiSegment(kPlcSegData, {1, 2, 3, 4}));
  EXPECT_EQ(ArenaInUse(), arena);
  EXPECT_EQ(FileBytes(kLzsStorageName), image);
  // The program's own slots still change.
  EXPECT_EQ(d.Run(Single(1, kBlockCode, BlockCode(3))), kLzsSuccess);
}

// ---- incremental download ----

struct Incr : Chg {
  // The resource again as an incremental download: command 4 with the flag; program 0 with an
  // empty copy table and its source again; program 1 with `copy` first, then `sent` of its
  // segments; `count` is program 1's segment count.
  u8 Download(const RiBytes& copy, const std::vector<std::pair<u16, RiBytes>>& sent, u16 count) {
    RiResource res = TwoPous();
    res.programs[1].segCount = count;
    RiBytes tdt = res.Tdt();
    std::vector<RiMessage> msgs = {{RiCommand(4, Cat(Le16(u16(tdt.size())), Le16(1))), tdt},
                                   RiDwlProgram(0),
                                   RiDwlSegment(0, 0x7777, CopyTable({})),
                                   RiDwlSegment(0, 4, res.programs[0].segs[0].second),
                                   RiDwlProgram(1),
                                   RiDwlSegment(1, 0x7777, copy)};
    for (const auto& [nr, seg] : sent) msgs.push_back(RiDwlSegment(1, nr, seg));
    for (const RiMessage& m : msgs)
      if (u8 r = d.Run(m)) return r;
    return d.Complete();
  }
  static RiBytes CopyTable(const std::vector<std::pair<u16, u16>>& pairs) {
    RiBytes payload = Le16(u16(pairs.size()));
    for (auto [nr, old] : pairs) payload = Cat(Cat(payload, Le16(nr)), Le16(old));
    return RiSegment(kPlcSegDwlCopyTable, payload, 6);
  }
};

TEST_F(Incr, KeptSegmentsKeepTheirDataAndNothingIsLeftBehind) {
  Passes(4);
  LzsCtlSetState(0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  const RiResource res = TwoPous();
  // Code and init of both POUs and both instances' data stay; the linker table comes again.
  RiBytes copy = CopyTable({{kMainCode, kMainCode}, {6, 6}, {8, 8}, {9, 9}, {10, 10}, {12, 12}});
  ASSERT_EQ(Download(copy, {{7, res.programs[1].segs[4].second}}, 7), kLzsSuccess);
  EXPECT_EQ(Count(kMainInst), 4);
  EXPECT_EQ(Count(kBlockInst), 4);
  EXPECT_EQ(pSegmentTablesSAVE_l, nullptr);
  ASSERT_EQ(LzsCtlSetState(3), kLzsSuccess);  // hot start: the data stay
  Passes(1);
  EXPECT_EQ(Count(kMainInst), 5);
  // The arena holds what a full download of the same resource holds.
  u32 arena = ArenaInUse();
  LzsCtlSetState(0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  EXPECT_EQ(ArenaInUse(), arena);
}

TEST_F(Incr, AProgramWhoseSegmentsAreAllCopiedIsCompleteAfterItsCopyTable) {
  LzsCtlSetState(0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  RiBytes copy = CopyTable({{kMainCode, kMainCode}, {6, 6}, {8, 8}, {9, 9}, {10, 10}, {12, 12}});
  EXPECT_EQ(Download(copy, {}, 6), kLzsSuccess);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysValidResource));
}

TEST_F(Incr, CopyTablesAreChecked) {
  LzsCtlSetState(0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  const RiBytes linker = TwoPous().programs[1].segs[4].second;
  struct Case {
    const char* what;
    RiBytes copy;
    u16 count;
  };
  RiBytes longCount = CopyTable({{kMainCode, kMainCode}});
  LeSet16(longCount.data() + 6, 3);
  const Case cases[] = {
      {"the first segment is no copy table", RiSegment(kPlcSegSource, {0, 0}), 2},
      {"an old slot that is empty", CopyTable({{kMainCode, 11}}), 2},
      {"an old number beyond the old table", CopyTable({{kMainCode, 300}}), 2},
      {"a new number beyond the table", CopyTable({{300, kMainCode}}), 2},
      {"two pairs for one new slot", CopyTable({{kMainCode, kMainCode}, {kMainCode, 6}}), 3},
      {"more pairs than segments", CopyTable({{kMainCode, kMainCode}, {6, 6}}), 1},
      {"more pairs counted than the segment holds", longCount, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Download(c.copy, {{7, linker}}, c.count), kLzsDwnldError);
    EXPECT_FALSE(LzsSysGetStatus(kLzsSysValidResource));
    // A full download afterwards frees what the failed one left.
    ASSERT_EQ(d.Download(TwoPous()), kLzsSuccess);
  }
}

// Wherever memory runs out while the old tables are saved, nothing has moved: the live tables keep
// every segment and the arena holds what it held.
TEST_F(Incr, ASaveThatRunsOutOfMemoryMovesNoSegment) {
  LzsCtlSetState(0);
  while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
  // A second program like the first, so that one program's segments could move before the next
  // program's table fails.
  RiResource res = TwoPous();
  RiProgram second = res.programs[1];
  second.name = "SECOND";
  second.number = 2;
  res.programs.push_back(second);
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  auto live = [] {
    std::vector<tPlcMemPtr> slots;
    for (u16 task : {0, 1, 2})
      for (u16 j = 0; j < LzsSegRecord(task)->cSegTabEntrys; ++j) slots.push_back(SlotOf(task, j));
    return slots;
  };
  const std::vector<tPlcMemPtr> before = live();
  u32 max = 0, used = 0;
  LzsEnvMemGetInfo(&max, &used);
  int refused = 0;
  bool saved = false;
  // Less and less of the arena is held back, 4 bytes at a time, until the save succeeds.
  for (u32 hold = max - used; hold >= 4 && !saved; hold -= 4) {
    tPlcMemPtr held = LzsEnvMemAlloc(hold);
    if (!held) continue;
    const u32 inUse = ArenaInUse();
    const u8 r = LzsSegSaveSegTables();
    if (r == kLzsSuccess) {
      saved = true;
    } else {
      SCOPED_TRACE(hold);
      ++refused;
      EXPECT_EQ(r, kLzsNoMem);
      EXPECT_EQ(ArenaInUse(), inUse);
      EXPECT_EQ(pSegmentTablesSAVE_l, nullptr);
      EXPECT_EQ(live(), before);
    }
    LzsEnvMemFree(held);
  }
  EXPECT_TRUE(saved);
  EXPECT_GT(refused, 0);
  LzsSegDeleteSavedTables();
}

}  // namespace

