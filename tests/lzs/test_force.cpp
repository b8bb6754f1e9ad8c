// The force table through the command server, with hand-written command bytes.
#include "lzs/online/lzs_force.h"
#include "oem/generation.h"
#include "tests/lzs/test_services_kit.h"

namespace {

using kit::Cat;
using kit::Le16;
using kit::VarRef;

// A force request: the variable, the byte that is not evaluated (not with the earlier kernel),
// the value.
Bytes Force(u8 type, u16 seg, u16 offs, u16 size, const Bytes& value, u16 pgm = 1) {
  return Cat(Cat(VarRef(type, pgm, seg, offs, size), kLegacyGeneration ? Bytes{} : Bytes{0xEE}), value);
}
// The record of a force answer: 167, with the earlier kernel 5.
constexpr u8 kIdRec = kLegacyGeneration ? 5 : 0xA7;
Bytes Remove(u16 seg, u16 offs, u16 pgm = 1) { return Cat(Cat(Cat({0}, Le16(pgm)), Le16(seg)), Le16(offs)); }

// Program 1 counts its cycles in the DINT at data offset 8 and clears the BOOL at offset 12.
struct ForceTab : kit::Services {
  void SetUp() override {
    Services::SetUp();
    res = std::make_unique<Resource>(
        std::vector<ResTask>{{"MAIN", 1, kTaskCyclic, 0, 0, "LD_CONST_FALSE\nST_NEAR_BIT 12\n" + kit::Count()}});
    LogIn();
  }
  u32 Counter() const { return kit::Counter(*res, 0); }
  void Cycles(int n) {
    for (int i = 0; i < n; ++i) LzsIpMainLoop();
  }
  std::unique_ptr<Resource> res;
};

TEST_F(ForceTab, AForcedValueHoldsWhileTheProgramWritesAndGoesWithItsRemoval) {
  EXPECT_EQ(Raw(Call(kLzsCmdForceVariable, Force(3, 4, 8, 4, {0xE8, 0x03, 0, 0}))), (Bytes{0, 3, 0, kIdRec, 0, 0}));
  EXPECT_EQ(Call(kLzsCmdForceVariableLong, Force(1, 4, 12, 1, {1})).Find(kIdRec), (Bytes{kIdRec, 1, 0}));
  ASSERT_EQ(ColdStart(), 0);
  Cycles(5);
  EXPECT_EQ(Counter(), 1000u);
  EXPECT_EQ(res->Data(0)[4], 1);
  EXPECT_EQ(Call(kLzsCmdDisableForceVariable, Remove(4, 8)).Find(kIdRec), (Bytes{kIdRec, 0x80, 0}));
  Cycles(3);
  EXPECT_EQ(Counter(), 1003u);
  EXPECT_EQ(res->Data(0)[4], 1);  // the bit is still forced
  // The earlier kernel has no command to empty the table.
  EXPECT_EQ(Call(kLzsCmdDiscardForceTab).result, kLegacyGeneration ? kLzsUnknownCmd : 0);
  Cycles(1);
  EXPECT_EQ(res->Data(0)[4], kLegacyGeneration ? 1 : 0);
}

TEST_F(ForceTab, ForcingAgainReplacesTheValueAndLongValuesLiveInTheArena) {
  u32 arena = ArenaUsed();
  Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(Call(kLzsCmdForceVariable, Force(3, 4, 20, 12, twelve)).Find(kIdRec), (Bytes{kIdRec, 0, 0}));
  if constexpr (kLegacyGeneration) {  // every value lives in the entry
    EXPECT_EQ(ArenaUsed(), arena);
    EXPECT_EQ(ForceLst_l[0].m_pLongData, 0u);
    EXPECT_EQ(Bytes(ForceLst_l[0].m_Data, ForceLst_l[0].m_Data + 12), twelve);
  } else {
    EXPECT_GT(ArenaUsed(), arena);
    EXPECT_NE(ForceLst_l[0].m_pLongData, 0u);
  }
  EXPECT_EQ(Call(kLzsCmdForceVariable, Force(3, 4, 20, 2, {0x34, 0x12})).Find(kIdRec), (Bytes{kIdRec, 0, 0}));
  EXPECT_EQ(ArenaUsed(), arena);
  EXPECT_EQ(ForceLst_l[0].m_Size, 2);
  LzsForce();
  EXPECT_EQ(LeGet16(res->Data(0) + 12), 0x1234);
}

// The earlier kernel keeps values of up to 64 bytes in the entry and refuses longer ones with the
// table unchanged; the current one takes them into the arena.
TEST_F(ForceTab, ValuesOfUpTo64BytesLiveInTheEntry) {
  res = std::make_unique<Resource>(std::vector<ResTask>{{"MAIN", 1, kTaskCyclic, 0, 0, "RET", {}, {}, 160}});
  LogIn();
  Bytes twenty(20, 0x5A), big(64, 0x33), over(65, 0x44);
  EXPECT_EQ(Call(kLzsCmdForceVariable, Force(3, 4, 8, 20, twenty)).Find(kIdRec), (Bytes{kIdRec, 0, 0}));
  EXPECT_EQ(Call(kLzsCmdForceVariable, Force(3, 4, 40, 64, big)).Find(kIdRec), (Bytes{kIdRec, 1, 0}));
  u32 arena = ArenaUsed();
  PgReceipt r = Call(kLzsCmdForceVariable, Force(3, 4, 8, 65, over));
  if constexpr (kLegacyGeneration) {
    EXPECT_EQ(r.result, kLzsParamValueError);
    EXPECT_FALSE(r.Find(kIdRec));
    EXPECT_EQ(ForceLst_l[0].m_Size, 20);
    EXPECT_EQ(dwForceEntriesUsed_g, 1u);
    EXPECT_EQ(ArenaUsed(), arena);
  } else {
    EXPECT_EQ(r.Find(kIdRec), (Bytes{kIdRec, 0, 0}));
    EXPECT_EQ(ForceLst_l[0].m_Size, 65);
  }
}

TEST_F(ForceTab, RemovalLowersTheHighestIndexPastFreeEntries) {
  for (u16 i = 0; i < 6; ++i) ASSERT_EQ(Call(kLzsCmdForceVariable, Force(3, 4, u16(8 + i), 1, {u8(i)})).result, 0);
  for (u16 i = 1; i < 5; ++i) Call(kLzsCmdDisableForceVariable, Remove(4, u16(8 + i)));
  EXPECT_EQ(dwForceEntriesUsed_g, 5u);
  Call(kLzsCmdDisableForceVariable, Remove(4, 13));
  EXPECT_EQ(dwForceEntriesUsed_g, 0u);
  Call(kLzsCmdDisableForceVariable, Remove(4, 8));
  EXPECT_EQ(dwForceEntriesUsed_g, 0u);
  EXPECT_EQ(ForceLst_l[0].m_Type, 0);
  // A removal of what is not forced still answers.
  EXPECT_EQ(Call(kLzsCmdDisableForceVariable, Remove(4, 8)).Find(kIdRec), (Bytes{kIdRec, 0x80, 0}));
}

TEST_F(ForceTab, RequestsAreCheckedBeforeAnythingIsTaken) {
  struct Case {
    const char* what;
    Bytes params;
    u8 result;
  };
  const Case cases[] = {
      {"request cut short", Bytes{3, 1, 0, 4, 0, 8, 0, 1, 0}, kLzsParamValueError},
      {"type 0", Force(0, 4, 8, 1, {1}), kLzsForceTypeError},
      {"type 6", Force(6, 4, 8, 1, {1}), kLzsForceTypeError},
      {"unknown program", Force(3, 4, 8, 1, {1}, 3), kLzsInvalidPgm},
      {"value shorter than its size", Force(3, 4, 8, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9}), kLzsParamValueError},
      {"bit without its value byte", Force(1, 4, 8, 1, {}), kLzsParamValueError},
      {"behind the segment's end", Force(3, 4, 71, 2, {1, 2}), kLzsParamValueError},
      {"into the segment header", Force(3, 4, 5, 1, {1}), kLzsParamValueError},
      {"handle beyond the table", Force(1, 4000, 8, 1, {1}), kLzsParamValueError},
  };
  u32 arena = ArenaUsed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PgReceipt r = Call(kLzsCmdForceVariable, c.params);
    EXPECT_EQ(r.result, c.result);
    EXPECT_FALSE(r.Find(kIdRec));
  }
  EXPECT_EQ(ArenaUsed(), arena);
  for (const tLzsForceItem& e : ForceLst_l) EXPECT_EQ(e.m_Type, 0);
}

TEST_F(ForceTab, AFullTableRefusesAndGivesItsBufferBack) {
  // 128 variables: 64 bytes of the main instance's data and 64 of the instance stack (slot 8).
  for (u16 i = 0; i < kLzsForceEntries; ++i)
    ASSERT_EQ(Call(kLzsCmdForceVariable, Force(3, i < 64 ? 4 : 8, u16(8 + i % 64), 1, {1})).result, 0) << i;
  EXPECT_EQ(dwForceEntriesUsed_g, kLzsForceEntries - 1u);
  u32 arena = ArenaUsed();
  EXPECT_EQ(Call(kLzsCmdForceVariable, Force(3, 8, 80, 12, Bytes(12, 7))).result, kLzsNoWatchTabEntry);
  EXPECT_EQ(ArenaUsed(), arena);
  // The same variable again is the same entry.
  EXPECT_EQ(Call(kLzsCmdForceVariable, Force(3, 8, 70, 2, Bytes(2, 7))).Find(kIdRec), (Bytes{kIdRec, 126, 0}));
}

TEST_F(ForceTab, AnAnswerThatDoesNotFitKeepsTheEarlierForce) {
  ASSERT_EQ(Call(kLzsCmdForceVariable, Force(3, 4, 20, 12, Bytes(12, 0x11))).result, 0);
  u32 arena = ArenaUsed();
  // The handler itself, with a receipt that has no room left.
  Bytes params = Force(3, 4, 20, 2, {0x22, 0x22});
  tLzsPSCmd cmd{kLzsCmdForceVariable, u16(params.size()), params.data(), 255};
  pCmdBuffers_g[0].wUsedRecSize = pCmdBuffers_g[0].wMaxRecSize;
  EXPECT_EQ(LzsForceAddItem(0, cmd), kLzsNetRecSizeError);
  pCmdBuffers_g[0].wUsedRecSize = kLzsRecHeader;
  EXPECT_EQ(ForceLst_l[0].m_Size, 12);
  EXPECT_EQ(ArenaUsed(), arena);
  LzsForce();
  EXPECT_EQ(res->Data(0)[12], 0x11);
  EXPECT_EQ(res->Data(0)[23], 0x11);
}

TEST_F(ForceTab, LogoutAndANewDownloadEndEveryForce) {
  Call(kLzsCmdForceVariable, Force(3, 4, 8, 4, {1, 0, 0, 0}));
  Call(kLzsCmdLogout);
  EXPECT_EQ(ForceLst_l[0].m_Type, 0);
  Call(kLzsCmdLogin, {0, 8});
  Call(kLzsCmdForceVariable, Force(3, 4, 8, 4, {1, 0, 0, 0}));
  Call(kLzsCmdDwlResource, Le16(200));
  EXPECT_EQ(ForceLst_l[0].m_Type, 0);
}

TEST_F(ForceTab, EveryCommandIsRefusedBeforeLogin) {
  Call(kLzsCmdLogout);
  u32 arena = ArenaUsed();
  for (auto [code, params] : std::vector<std::pair<u8, Bytes>>{
           {kLzsCmdForceVariable, Force(3, 4, 8, 4, {0xE8, 0x03, 0, 0})},
           {kLzsCmdForceVariableLong, Force(3, 4, 20, 12, Bytes(12, 0x11))},
           {kLzsCmdDisableForceVariable, Remove(4, 8)},
           {kLzsCmdDiscardForceTab, {}}})
    EXPECT_EQ(Raw(Call(code, params)), (Bytes{0xFA, 0, 0})) << int(code);
  EXPECT_EQ(ArenaUsed(), arena);
  for (const tLzsForceItem& e : ForceLst_l) EXPECT_EQ(e.m_Type, 0);
  ASSERT_EQ(ColdStart(), 0);
  Cycles(2);
  EXPECT_EQ(Counter(), 2u);  // nothing holds the counter
}

}  // namespace
