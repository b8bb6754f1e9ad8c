// Segment tables: creation, lookups on the current and on a program's table, and deletion with
// program 0's shared global segments.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/lzs/test_tdt_resource.h"

namespace {

struct SegTab : ::testing::Test {
  void SetUp() override { ResetKernelTables(); }
};

TEST_F(SegTab, CreationMakesAZeroedCurrentTableOfUpTo8191Entries) {
  struct Case {
    u16 count;
    u8 result;
  };
  for (Case c : {Case{0, 233}, Case{8192, 233}, Case{0xFFFF, 233}, Case{1, 0}, Case{8191, 0}}) {
    SCOPED_TRACE(c.count);
    ResetKernelTables();
    tPlcMemPtr junk = LzsEnvMemAlloc(70000);
    std::memset(LzsPtr(junk), 0xEE, 70000);
    LzsEnvMemFree(junk);
    EXPECT_EQ(LzsSegCreateSegTab(c.count), c.result);
    if (c.result) {
      EXPECT_EQ(wLzsSysFlags_g, kLzsSysError);
      EXPECT_EQ(pSegTab_l, nullptr);
      EXPECT_EQ(cSegTabEntrys_l, 0);
      continue;
    }
    EXPECT_EQ(wLzsSysFlags_g, kLzsSysSegTabs);
    EXPECT_EQ(cSegTabEntrys_l, c.count);
    const u8* p = reinterpret_cast<const u8*>(pSegTab_l);
    EXPECT_EQ(std::vector<u8>(p, p + 8u * c.count), std::vector<u8>(8u * c.count, 0));
  }
  // No room for the table.
  ResetKernelTables();
  while (LzsEnvMemAlloc(60000)) {
  }
  EXPECT_EQ(LzsSegCreateSegTab(8000), 252);
  EXPECT_EQ(wLzsSysFlags_g, kLzsSysError);
}

TEST_F(SegTab, InitForgetsTheCurrentTableAndTheResourceSegments) {
  ASSERT_EQ(LzsSegCreateSegTab(4), 0);
  LzsSysSetStatus(kLzsSysValidResource | kLzsSysTdt, 1);
  // Every field the generation's record has (the earlier one also holds the globals segments).
  auto fields = [](auto& g) {
    std::vector<u32*> f = {&g.m_pProcImage, &g.m_pNetImage, &g.m_pHardwareConfigSeg};
    std::vector<u16*> w = {&g.m_wHardwareConfigSegNum};
    if constexpr (requires { g.m_pGlobalsSeg; }) {
      f.insert(f.end(), {&g.m_pGlobalsSeg, &g.m_pDirectGlobalsSeg});
      w.insert(w.end(), {&g.m_wGlobalSegNum, &g.m_wDirectGlobalSegNum});
    }
    return std::make_pair(f, w);
  };
  auto [f, w] = fields(ResourceGlobalData_g);
  for (u32* p : f) *p = 0x100;
  for (u16* p : w) *p = 7;
  LzsSegInitSegTab();
  EXPECT_EQ(pSegTab_l, nullptr);
  EXPECT_EQ(cSegTabEntrys_l, 0);
  EXPECT_EQ(wLzsSysFlags_g, kLzsSysTdt);
  for (u32* p : f) EXPECT_EQ(*p, 0u);
  for (u16* p : w) EXPECT_EQ(*p, 0u);
}

TEST_F(SegTab, TypeAndNumberLookupsOnTheCurrentTable) {
  TdtResource r({{1, 3}});  // 8 entries
  r.AllTables();
  EXPECT_EQ(LzsSegGetSegNum(kPlcSegCode), 0xFFFF);
  r.Seg(0, 0, kPlcSegCode);
  r.Seg(0, 4, kPlcSegData);
  r.Seg(0, 6, kPlcSegData);
  EXPECT_EQ(LzsSegGetSegNum(kPlcSegCode), 0);
  EXPECT_EQ(LzsSegGetSegNum(kPlcSegData), 4);
  EXPECT_EQ(LzsSegGetSegNum(kPlcSegInit), 0xFFFF);
  EXPECT_EQ(LzsSegGetSegType(0), kPlcSegCode);
  EXPECT_EQ(LzsSegGetSegType(6), kPlcSegData);
  EXPECT_EQ(LzsSegGetSegType(5), 255);  // empty
  EXPECT_EQ(LzsSegGetSegType(8), 255);  // outside
  EXPECT_EQ(LzsSegGetSegFromPrgAndType(1, kPlcSegData), 4);
  EXPECT_EQ(LzsSegGetSegFromPrgAndType(1, kPlcSegInit), 0xFFFF);
  EXPECT_EQ(LzsSegGetSegFromPrgAndType(2, kPlcSegData), 0xFFFF);
}

// Program 3 (8 entries) and program 7 (20 entries); program 7's table is current.
struct TwoPrograms : SegTab {
  void SetUp() override {
    SegTab::SetUp();
    res = std::make_unique<TdtResource>(std::vector<TdtProg>{{3, 3}, {7, 15}});
    res->AllTables();
  }
  std::unique_ptr<TdtResource> res;
};

TEST_F(TwoPrograms, ProgramTablesAreCheckedAgainstTheirOwnEntryCount) {
  struct Case {
    u16 task, nr;
    u8 kind, result;
  };
  const Case cases[] = {
      {0, 7, 0, 0},     {0, 7, 1, 0},     {0, 8, 0, 167},  // beyond program 3's table, inside the current one
      {0, 0, 2, 167},   {1, 19, 0, 0},    {1, 20, 0, 167},
      {2, 0, 0, 167},   // no such task
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.task << "/" << c.nr << "/" << int(c.kind));
    EXPECT_EQ(LzsSegWriteSegAddrPrg(c.nr, c.kind, 0x12345, c.task), c.result);
    if (c.result == 0) {
      const tLzsSegTabEntry& e = res->Tab(c.task)[c.nr];
      EXPECT_EQ(c.kind ? e.m_pSecundarySeg : e.m_pPrimarySeg, 0x12345u);
    }
  }
  EXPECT_EQ(res->Tab(1)[8].m_pPrimarySeg, 0u);

  EXPECT_TRUE(LzsSegCheckSegNumInPrg(7, 3));
  EXPECT_FALSE(LzsSegCheckSegNumInPrg(8, 3));
  EXPECT_TRUE(LzsSegCheckSegNumInPrg(19, 7));
  EXPECT_FALSE(LzsSegCheckSegNumInPrg(0, 4));

  EXPECT_EQ(LzsSegGetSegFromPrgAndNum(3, 7), 0x12345u);
  EXPECT_EQ(LzsSegGetSegFromPrgAndNum(3, 8), 0u);
  EXPECT_EQ(LzsSegGetSegFromPrgAndNum(4, 0), 0u);
}

TEST_F(TwoPrograms, OtherRecordArraysAreBoundedByTheirCount) {
  res->Put(1, 5, 0x4444);
  EXPECT_EQ(LzsSegGetSegFromTable(pSegmentTables_l, 2, 7, 5), 0x4444u);
  EXPECT_EQ(LzsSegGetSegFromTable(pSegmentTables_l, 1, 7, 5), 0u);  // program 7 is at position 1
  EXPECT_EQ(LzsSegGetSegFromTable(pSegmentTables_l, 2, 7, 20), 0u);
  EXPECT_EQ(LzsSegGetSegFromTable(nullptr, 2, 7, 5), 0u);
  EXPECT_EQ(LzsSegDeleteSegFromTable(pSegmentTables_l, 1, 7, 5), 0xFFFF);
  EXPECT_EQ(LzsSegDeleteSegFromTable(pSegmentTables_l, 2, 7, 20), 0xFFFF);
  EXPECT_EQ(res->Tab(1)[5].m_pPrimarySeg, 0x4444u);
  EXPECT_EQ(LzsSegDeleteSegFromTable(pSegmentTables_l, 2, 7, 5), 1);
  EXPECT_EQ(res->Tab(1)[5].m_pPrimarySeg, 0u);
}

TEST_F(SegTab, IOMapsAreSlots11And12OfProgram0) {
  {
    TdtResource r({{1, 20}});  // no program 0
    r.AllTables();
    r.Put(0, 11, 0x1111);
    EXPECT_EQ(LzsSegGetIOMap1(), 0u);
  }
  ResetKernelTables();
  TdtResource r({{1, 20}, {0, 7}});  // program 0's table has 12 entries
  r.AllTables();
  r.Put(1, 11, 0x1111);
  EXPECT_EQ(LzsSegGetIOMap1(), 0x1111u);
  EXPECT_EQ(LzsSegGetIOMap2(), 0u);
}

// Program 1 at position 0, program 0 (the globals) at position 1, program 2 at position 2.
// Every program has its own help segment in slot 3 and its four internal stacks; program 0's
// slots 0 to 2 hold globals, linked into the others' empty slots; program 2 keeps its own
// segment in slot 1; the network image stands in program 0's slot 4 and is linked as well.
struct Shared : SegTab {
  void SetUp() override {
    SegTab::SetUp();
    base = ArenaUsed();
    res = std::make_unique<TdtResource>(std::vector<TdtProg>{{1, 10}, {0, 4}, {2, 10}});
    res->AllTables();
    for (u16 t = 0; t < 3; ++t) {
      u16 m = res->progs[t].maxSeg;
      res->Seg(t, 3, kPlcSegNcHelp, 512);
      res->Seg(t, u16(m + 1), kPlcSegInstStack, 32);
      res->Seg(t, u16(m + 2), kPlcSegAEStack, 40);
      tPlcMemPtr ts = LzsEnvMemAlloc(20);
      LzsMemSetSegHeader(ts, {20, kPlcSegAETypeStck, 8, 0});
      res->Put(t, u16(m + 2), ts, 1);
      res->Seg(t, u16(m + 3), kPlcSegExtAE, 24);
      res->Seg(t, u16(m + 4), kPlcSegExtAEs, 24);
    }
    code = res->Seg(1, 0, kPlcSegCode, 100);
    data = res->Seg(1, 1, kPlcSegData, 100);
    res->Seg(1, 2, kPlcSegVarTable, 100);
    ni = res->Seg(1, 4, kPlcSegNI, 40);
    ResourceGlobalData_g.m_pNetImage = ni;
    own = res->Seg(2, 1, kPlcSegData, 60);
    res->Seg(0, 7, kPlcSegCode, 60);
    // Linking: program 0's slots 0 .. 4 into the empty slots of programs 1 and 2.
    for (u16 t : {0, 2})
      for (u16 j = 0; j <= 4; ++j)
        if (!res->Tab(t)[j].m_pPrimarySeg) res->Tab(t)[j] = res->Tab(1)[j];
    // An instance of program 2 whose code is program 0's: the code stands as secondary.
    res->Seg(2, 6, kPlcSegData, 30);
    res->Put(2, 6, code, 1);
    LzsSysSetStatus(kLzsSysValidResource, 1);
  }
  std::unique_ptr<TdtResource> res;
  u32 base;
  tPlcMemPtr code, data, ni, own;
};

TEST_F(Shared, DeletingTheResourceFreesEverySegmentOnce) {
  EXPECT_EQ(res->Tab(0)[1].m_pPrimarySeg, data);
  EXPECT_EQ(res->Tab(2)[1].m_pPrimarySeg, own);
  LzsTdtDelTaskDefSeg();
  // Every block came back exactly once: a double free would be refused and leave the figure high,
  // a missing free would leave it high as well.
  EXPECT_EQ(ArenaUsed(), base);
  EXPECT_EQ(wLzsSysFlags_g, 0);
  EXPECT_EQ(pSegTab_l, nullptr);
  EXPECT_EQ(cSegTabEntrys_l, 0);
  EXPECT_EQ(pSegmentTables_l, nullptr);
  EXPECT_EQ(ResourceGlobalData_g.m_pNetImage, 0u);
  // The arena is one free block again.
  EXPECT_EQ(LzsEnvMemAlloc(0xFFFD8), kLzsArenaStart + 16);
}

TEST_F(Shared, DeletingAnotherProgramKeepsProgram0sGlobals) {
  LzsSegDeleteSpecSegTable(pSegmentTables_l, 3, 2);
  EXPECT_EQ(res->Tab(2), nullptr);
  EXPECT_EQ(pSegTab_l, nullptr);  // its table was current
  EXPECT_FALSE(LzsEnvMemFree(own));
  // Program 0's globals are still allocated, so freeing them now succeeds.
  EXPECT_TRUE(LzsEnvMemFree(code));
  EXPECT_TRUE(LzsEnvMemFree(data));
  EXPECT_TRUE(LzsEnvMemFree(ni));
}

TEST_F(Shared, DeletionWithoutTablesBuiltLeavesTablesAlone) {
  // Without the tables flag only the records and the resource's segments go.
  LzsSysSetStatus(kLzsSysSegTabs, 0);
  tLzsSegTabEntry* tab = res->Tab(1);
  LzsSegDeleteSegTables();
  EXPECT_EQ(pSegmentTables_l, nullptr);
  EXPECT_EQ(tab[0].m_pPrimarySeg, code);
  EXPECT_FALSE(LzsEnvMemFree(ni));  // given back with the resource
  EXPECT_TRUE(LzsEnvMemFree(code));
}

}  // namespace
