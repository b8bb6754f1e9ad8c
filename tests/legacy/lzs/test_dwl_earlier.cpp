// The earlier generation's download, tables and program image where they differ from the current
// generation's: the process image kept per task, the resource's globals segment, incremental
// downloads that save whole tables, and the sound forms of its literal faults (failures at the end
// of a program fail the download, a globals segment never written outside or over a table's slot,
// a save without a resource writes nothing).
#include <sys/stat.h>

#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl_chg.h"
#include "lzs/sched/lzs_event.h"
#include "oem/lzs_env_pers.h"
#include "tests/lzs/test_dwl_kit.h"

static_assert(kLegacyGeneration, "the earlier generation's own tests");

namespace {

using kit::Le16;

struct Earlier : ::testing::Test {
  // The download's handlers go again: the command-server tests that follow expect none installed.
  void TearDown() override {
    for (u8 code : {kLzsCmdDwlResource, kLzsCmdContDwlRes, kLzsCmdDwlProgram, kLzsCmdDwlSegment, kLzsCmdContDwlSeg,
                    kLzsCmdDwlMultiSegment, kLzsCmdContDwlMultiSeg, kLzsCmdDwlCompletion, kLzsCmdDwlDcfFilesFinished,
                    kLzsCmdDwlSingleSegment, kLzsCmdContDwlSingleSeg})
      LzsCsvSetCmdHandler(code, nullptr);
  }
  DwlKernel k;
  DwlDriver d;
};

// Program 0 (globals: a data segment at 4, a source at 0) with its process image at 12; program 1
// counting in its instance (9) the INT at data offset 8, its own process image at 1: its table has
// no slot 12.
RiResource TwoImages() {
  RiResource res = CounterResource();
  res.programs[0].piSeg = 1;
  RiProgram p0;
  p0.name = "GLOBALS";
  p0.number = 0;
  p0.maxSeg = 12;
  p0.piSeg = 12;
  p0.Seg(0, RiSegment(kPlcSegSource, {'g'})).Seg(4, RiSegment(kPlcSegData, {0x11, 0x22}));
  res.programs.insert(res.programs.begin(), p0);
  return res;
}

TEST_F(Earlier, EveryTaskKeepsTheProcessImageMadeWithTheFirstProgram) {
  const RiResource res = TwoImages();
  auto msgs = res.Download();
  // Program 0's internal segments make the image, before any segment of it arrives.
  for (size_t i = 0; i < 2; ++i) ASSERT_EQ(d.Run(msgs[i]), kLzsSuccess);
  EXPECT_EQ(ResourceGlobalData_g.m_pProcImage, VEXA_IO_ADDR);
  EXPECT_EQ(SlotOf(0, 12), VEXA_IO_ADDR);
  EXPECT_EQ(fDwlIsPIallocated_g, 1);
  for (size_t i = 2; i < msgs.size(); ++i) ASSERT_EQ(d.Run(msgs[i]), kLzsSuccess) << i;
  ASSERT_EQ(d.Complete(), kLzsSuccess);
  // Rebuilt from the image: the area with its header {16, 128, 8}, in each program's own slot;
  // every task's record holds the hooks' address, number (program 0's, the first made) and size.
  const u8* pi = LzsPtr(VEXA_IO_ADDR);
  EXPECT_EQ(RiBytes(pi, pi + 6), (RiBytes{16, 0, kPlcSegPI, 8, 0, 0}));
  EXPECT_EQ(SlotOf(0, 12), VEXA_IO_ADDR);
  EXPECT_EQ(SlotOf(1, 1), VEXA_IO_ADDR);
  EXPECT_EQ(LzsSegRecord(1)->cSegTabEntrys, 14);  // no slot 12
  for (u16 task : {0, 1}) {
    const tLzsClassProcessImage& img = LzsSegRecord(task)->ProcImg;
    EXPECT_EQ(img.m_pSeg, VEXA_IO_ADDR + 8) << task;
    EXPECT_EQ(img.m_SegNum, 12) << task;
    EXPECT_EQ(img.m_wSegSize, 8) << task;
  }
  // The globals segment is program 0's first data segment, shared at its number.
  EXPECT_EQ(ResourceGlobalData_g.m_wGlobalSegNum, 4);
  EXPECT_EQ(ResourceGlobalData_g.m_pGlobalsSeg, SlotOf(0, 4));
  EXPECT_EQ(SlotOf(1, 4), SlotOf(0, 4));
  EXPECT_EQ(ResourceGlobalData_g.m_pDirectGlobalsSeg, 0u);

  // A task made current hands its own process image to the hooks.
  LzsSegRecord(1)->ProcImg = {VEXA_IO_ADDR + 12, 7, 4};
  LzsSetCurrentTaskSegments(1);
  EXPECT_EQ(pProcImgSeg_l, VEXA_IO_ADDR + 12);
  EXPECT_EQ(ProcImgSegNum_l, 7);
  EXPECT_EQ(wProcImgSegSize_l, 4);
  LzsSetCurrentTaskSegments(0);
  EXPECT_EQ(pProcImgSeg_l, VEXA_IO_ADDR + 8);
  EXPECT_EQ(ProcImgSegNum_l, 12);

  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(1, kCounterInst)) + 8), 18);
}

// The slot number comes from the downloaded table: one outside the program's table is refused with
// the segment-address error before anything is taken.
TEST_F(Earlier, AProcessImageSlotOutsideTheTableIsRefused) {
  RiResource res = CounterResource();
  res.programs[0].piSeg = 14;  // the table has 9 + 5 entries
  auto msgs = res.Download();
  ASSERT_EQ(d.Run(msgs[0]), kLzsSuccess);
  EXPECT_EQ(d.Run(msgs[1]), kLzsWriteSegAddrError);
  EXPECT_EQ(ResourceGlobalData_g.m_pProcImage, 0u);
  EXPECT_EQ(fDwlIsPIallocated_g, 0);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysError));
}

TEST_F(Earlier, SavingWithoutAResourceWritesNothing) {
  EXPECT_EQ(LzsSaveSystem(kLzsStorageName), kLzsSuccess);
  struct stat st;
  EXPECT_NE(stat(kLzsStorageName, &st), 0);
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysError));
}

// The earlier kernel took a failed data-segment allocation or a bad linker entry as the end of the
// program all the same and completed a resource with missing data; here the download fails.
TEST_F(Earlier, ALinkerFailureAtTheEndOfAProgramFailsTheDownload) {
  struct Case {
    const char* what;
    bool holdMemory;
    u8 result;
  };
  for (const Case& c : {Case{"no memory for the data segment", true, kLzsNoMem},
                        Case{"special bytes not as announced", false, kLzsGeneralError}}) {
    SCOPED_TRACE(c.what);
    RiResource res = CounterResource();
    res.programs[0].segs.clear();
    res.programs[0].Pou(kCounterCode, "RET", kCounterInst, {}, RiBytes(20000, 7));
    auto msgs = res.Download();
    RiBytes& linker = msgs.back().data;
    if (!c.holdMemory) LeSet16(linker.data() + 8, u16(LeGet16(linker.data() + 8) - 1));
    for (size_t i = 0; i + 1 < msgs.size(); ++i) ASSERT_EQ(d.Run(msgs[i]), kLzsSuccess) << i;
    // Room for the linker table's buffer, not for the data segment behind it.
    tPlcMemPtr held = 0;
    if (c.holdMemory) {
      u32 max = 0, used = 0;
      LzsEnvMemGetInfo(&max, &used);
      held = LzsEnvMemAlloc(max - used - 30000);
      ASSERT_NE(held, 0u);
    }
    EXPECT_EQ(d.Run(msgs.back()), c.result);
    LzsEnvMemFree(held);
    EXPECT_EQ(SlotOf(0, kCounterInst), 0u);
    EXPECT_FALSE(LzsSysGetStatus(kLzsSysValidResource));
    EXPECT_TRUE(LzsSysGetStatus(kLzsSysError));
    EXPECT_EQ(d.Complete(), 255);  // no completion preset
  }
}

// The globals segment is stored into another program's table only when there is one, its number
// lies inside that table and the slot is free; otherwise nothing changes.
TEST_F(Earlier, TheGlobalsSegmentGoesOnlyIntoAFreeSlotInsideATable) {
  ASSERT_EQ(d.Download(TwoImages()), kLzsSuccess);
  const tPlcMemPtr globals = ResourceGlobalData_g.m_pGlobalsSeg;
  const tPlcMemPtr own = SlotOf(1, kCounterCode);
  struct Case {
    const char* what;
    tPlcMemPtr seg;
    u16 nr;
    u16 slot;       // the slot looked at
    tPlcMemPtr at;  // what it holds afterwards
  };
  const Case cases[] = {
      {"no globals segment", 0, 0, 0, 0},
      {"a number beyond the table", globals, 14, 13, SlotOf(1, 13)},
      {"no globals segment at all (0xFFFF)", 0, 0xFFFF, 0, 0},
      {"a slot holding the program's own segment", globals, kCounterCode, kCounterCode, own},
      {"a free slot", globals, 0, 0, globals},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableOfTask(1)[0].m_pPrimarySeg = 0;
    ResourceGlobalData_g.m_pGlobalsSeg = c.seg;
    ResourceGlobalData_g.m_wGlobalSegNum = c.nr;
    LzsDwlLinkResourceGlobals(1);
    EXPECT_EQ(SlotOf(1, c.slot), c.at);
    EXPECT_EQ(SlotOf(1, kCounterCode), own);
  }
  TableOfTask(1)[0].m_pPrimarySeg = 0;
  ResourceGlobalData_g.m_pGlobalsSeg = globals;
  ResourceGlobalData_g.m_wGlobalSegNum = 4;
}

// An incremental download: program 0 again with a copy table, program 1 with `copy1` and the
// segments not taken over.
struct EarlierIncr : Earlier {
  static RiBytes CopyTable(const std::vector<std::pair<u16, u16>>& pairs) {
    RiBytes payload = Le16(u16(pairs.size()));
    for (auto [nr, old] : pairs) {
      RiBytes a = Le16(nr), b = Le16(old);
      payload.insert(payload.end(), a.begin(), a.end());
      payload.insert(payload.end(), b.begin(), b.end());
    }
    return RiSegment(kPlcSegDwlCopyTable, payload, 6);
  }
  u8 Incremental(const RiBytes& copy0, const std::vector<std::pair<u16, RiBytes>>& sent0, u16 count0,
                 const RiBytes& copy1, const std::vector<std::pair<u16, RiBytes>>& sent1, u16 count1) {
    RiResource res = TwoImages();
    res.programs[0].segCount = count0;
    res.programs[1].segCount = count1;
    RiBytes tdt = res.Tdt();
    RiBytes params = Le16(u16(tdt.size()));
    RiBytes flag = Le16(1);
    params.insert(params.end(), flag.begin(), flag.end());
    std::vector<RiMessage> msgs = {{RiCommand(4, params), tdt}, RiDwlProgram(0), RiDwlSegment(0, 0x7777, copy0)};
    for (const auto& [nr, seg] : sent0) msgs.push_back(RiDwlSegment(0, nr, seg));
    msgs.push_back(RiDwlProgram(1));
    msgs.push_back(RiDwlSegment(1, 0x7777, copy1));
    for (const auto& [nr, seg] : sent1) msgs.push_back(RiDwlSegment(1, nr, seg));
    for (const RiMessage& m : msgs)
      if (u8 r = d.Run(m)) return r;
    return d.Complete();
  }
};

// The globals segment goes with the saved tables before the old resource is deleted: taken over it
// keeps its values, left behind it is freed once with the saved tables, and either way the arena
// holds afterwards what a full download of the same resource holds.
TEST_F(EarlierIncr, TheGlobalsSegmentGoesWithTheSavedTables) {
  const RiResource res = TwoImages();
  const auto& seg1 = res.programs[1].segs;  // code, init, linker of program 1
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  const u32 full = ArenaInUse();
  for (bool takeOver : {true, false}) {
    SCOPED_TRACE(takeOver ? "taken over" : "sent again");
    ASSERT_EQ(d.Download(res), kLzsSuccess);
    LzsPtr(ResourceGlobalData_g.m_pGlobalsSeg)[8] = 0x5A;
    RiBytes copy0 = takeOver ? CopyTable({{4, 4}}) : CopyTable({});
    std::vector<std::pair<u16, RiBytes>> sent0 = {{0, res.programs[0].segs[0].second}};
    if (!takeOver) sent0.push_back({4, res.programs[0].segs[1].second});
    ASSERT_EQ(Incremental(copy0, sent0, 2, CopyTable({{kCounterCode, kCounterCode}}), {seg1[1], seg1[2]}, 3),
              kLzsSuccess);
    EXPECT_EQ(pSegmentTablesSAVE_l, nullptr);
    EXPECT_EQ(ResourceGlobalData_g.m_pGlobalsSeg, SlotOf(0, 4));
    EXPECT_EQ(SlotOf(1, 4), SlotOf(0, 4));
    EXPECT_EQ(LzsPtr(SlotOf(0, 4))[8], takeOver ? 0x5A : 0x11);
    EXPECT_EQ(ArenaInUse(), full);
    ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
    ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
    LzsCtlSetState(0);
    while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpEventTaskRunCycle();
  }
  // Deleting the resource frees the globals segment once, with everything else.
  LzsDwlDeleteResource();
  EXPECT_EQ(ResourceGlobalData_g.m_pGlobalsSeg, 0u);
}

// Without saved tables (nothing was loaded) a copy table takes nothing over: the program then
// receives all its segments.
TEST_F(EarlierIncr, ACopyTableWithoutSavedTablesTakesNothing) {
  const RiResource res = TwoImages();
  const auto& seg1 = res.programs[1].segs;
  EXPECT_EQ(Incremental(CopyTable({{4, 4}}), {{0, res.programs[0].segs[0].second}, {4, res.programs[0].segs[1].second}},
                        2, CopyTable({{kCounterCode, kCounterCode}}), {seg1[0], seg1[1], seg1[2]}, 3),
            kLzsSuccess);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysValidResource));
  EXPECT_EQ(SegBytes(SlotOf(1, kCounterCode)), seg1[0].second);
}

}  // namespace
