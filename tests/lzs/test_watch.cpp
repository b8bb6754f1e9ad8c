// Watch and set variable through the command server, with hand-written command bytes.
#include "oem/generation.h"
#include "lzs/online/lzs_watch.h"
#include "tests/lzs/test_services_kit.h"

namespace {

using kit::Cat;
using kit::Le16;
using kit::VarRef;

// Program 1 with its main instance 4: a data segment of 8 header and 64 data bytes (slot 4).
struct Watch : kit::Services {
  void SetUp() override {
    Services::SetUp();
    res = std::make_unique<Resource>(std::vector<ResTask>{{"MAIN", 1, kTaskCyclic, 0, 0, "RET"}});
    LogIn();
  }
  u8* Data() const { return res->Data(0); }  // data offset 8
  u32 Used() const {
    u32 max = 0, used = 0;
    LzsWatchGetInfo(0, &max, &used);
    return used;
  }
  // One data request of `size` bytes after a kernel pass.
  PgReceipt Request(u16 size = 2176) {
    LzsIpMainLoop();
    return Call(kLzsCmdRequestData, Le16(size));
  }
  std::unique_ptr<Resource> res;
};

TEST_F(Watch, AddReusesAnEntryAndDeleteAnswersItsId) {
  Bytes counter = VarRef(3, 1, 4, 8, 4);
  EXPECT_EQ(Raw(Call(kLzsCmdAddWatchInstr, counter)), (Bytes{0, 3, 0, 5, 0, 0}));
  EXPECT_EQ(Raw(Call(kLzsCmdAddWatchInstr, counter)), (Bytes{0, 3, 0, 5, 0, 0}));  // the same id
  EXPECT_EQ(Used(), 2u);
  EXPECT_EQ(Raw(Call(kLzsCmdAddWatchInstr, VarRef(1, 1, 4 | 0x2000, 9, 1))), (Bytes{0, 3, 0, 5, 1, 0}));
  EXPECT_EQ(Raw(Call(kLzsCmdDelWatchInstr, Le16(0))), (Bytes{0, 3, 0, 0xA5, 0, 0}));
  EXPECT_EQ(Used(), 2u);
  EXPECT_EQ(Call(kLzsCmdDelWatchInstr, Le16(0)).result, kLzsWatchDeleteError);  // already gone
  EXPECT_EQ(Call(kLzsCmdDelWatchInstr, Le16(200)).result, kLzsWatchDeleteError);
  PgReceipt none = Call(kLzsCmdDelWatchInstr, Le16(0xFFFF));
  EXPECT_EQ(none.result, 0);
  EXPECT_FALSE(none.Find(kLzsRemovedWatchID));
  // A freed slot is the next one taken.
  EXPECT_EQ(Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 12, 2)).Find(kLzsWatchID), (Bytes{5, 0, 0}));
}

TEST_F(Watch, EntriesAreCheckedBeforeTheyAreAdded) {
  struct Case {
    const char* what;
    Bytes params;
    u8 result;
  };
  const Case cases[] = {
      {"request cut short", Bytes{3, 1, 0, 4, 0, 8, 0, 4}, kLzsParamValueError},
      {"type 0 would mark the slot free", VarRef(0, 1, 4, 8, 4), kLzsWatchTypeError},
      {"type 5", VarRef(5, 1, 4, 8, 4), kLzsWatchTypeError},
      {"unknown program", VarRef(3, 7, 4, 8, 4), kLzsInvalidPgmNr},
      {"segment beyond the table", VarRef(3, 1, 99, 8, 4), kLzsParamValueError},
      {"empty slot", VarRef(3, 1, 5, 8, 4), kLzsParamValueError},
      {"behind the segment's end", VarRef(3, 1, 4, 70, 4), kLzsParamValueError},
      {"bit behind the end", VarRef(1, 1, 4, 72, 0), kLzsParamValueError},
      {"reference words behind the end", VarRef(4, 1, 4, 70, 2), kLzsParamValueError},
      {"a record that never fits a receipt", VarRef(3, 1, 1, 0, 2169), kLzsParamValueError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PgReceipt r = Call(kLzsCmdAddWatchInstr, c.params);
    EXPECT_EQ(r.result, c.result);
    EXPECT_FALSE(r.Find(kLzsWatchID));
  }
  EXPECT_EQ(Used(), 0u);
  // Nothing was left in a slot: the first valid entry gets id 0.
  EXPECT_EQ(Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 68, 4)).Find(kLzsWatchID), (Bytes{5, 0, 0}));
}

TEST_F(Watch, AFullTableReportsOnceThenAnswersNoId) {
  for (u16 i = 0; i < kLzsWatchEntries; ++i)
    ASSERT_EQ(Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, u16(6 + i % 64), u16(1 + i / 64))).result, 0) << i;
  PgReceipt full = Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 9, 3));
  EXPECT_EQ(full.result, kLzsNoWatchTabEntry);
  EXPECT_TRUE(full.Find(kLzsError));
  PgReceipt noId = Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 9, 3));
  EXPECT_EQ(noId.result, 0);
  EXPECT_EQ(noId.Find(kLzsWatchID), (Bytes{5, 0xFF, 0xFF}));
  EXPECT_EQ(Used(), 129u);
  EXPECT_EQ(Call(kLzsCmdEnableWatch, {0}).result, 0);
  EXPECT_EQ(Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 9, 3)).result, kLzsNoWatchTabEntry);
}

TEST_F(Watch, RoundRobinSendsOneEntryPerRequest) {
  // Entries 3 and 7 are left: slots 0 to 7 filled, the others removed.
  for (u16 i = 0; i < 8; ++i) Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, u16(8 + 2 * i), 2));
  for (u16 id : {0, 1, 2, 4, 5, 6}) Call(kLzsCmdDelWatchInstr, Le16(id));
  for (int i = 0; i < 16; ++i) Data()[i] = u8(0x10 + i);
  EXPECT_EQ(Call(kLzsCmdEnableWatch, {0}).result, 0);
  // Watch data never ride on an ordinary receipt.
  LzsIpMainLoop();
  EXPECT_FALSE(Call(kLzsCmdGetPlcVer).Find(kLzsWatchData));
  EXPECT_EQ(Raw(Request()), (Bytes{0, 7, 0, 6, 4, 0, 3, 0, 0x16, 0x17}));
  EXPECT_EQ(Raw(Request()), (Bytes{0, 7, 0, 6, 4, 0, 7, 0, 0x1E, 0x1F}));
  Data()[6] = 0x99;
  EXPECT_EQ(Raw(Request()), (Bytes{0, 7, 0, 6, 4, 0, 3, 0, 0x99, 0x17}));
}

TEST_F(Watch, ModeAllSendsEveryEntryAndGoesOnWhereARequestWasFull) {
  Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 8, 4));
  Call(kLzsCmdAddWatchInstr, VarRef(1, 1, 4 | 0x4000, 12, 0));  // bit 2 of data byte 4, size 0
  Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 16, 2));
  Data()[0] = 1, Data()[4] = 0x04, Data()[8] = 0xAB;
  EXPECT_EQ(Call(kLzsCmdEnableWatch, {1}).result, 0);
  const Bytes first = {6, 6, 0, 0, 0, 1, 0, 0, 0};
  const Bytes bit = {6, 3, 0, 1, 0, 1};
  const Bytes third = {6, 4, 0, 2, 0, 0xAB, 0};
  EXPECT_EQ(Request().records, Cat(Cat(first, bit), third));
  // A request of 3 + 15 bytes holds the first two records; the next one goes on with the third.
  EXPECT_EQ(Request(18).records, Cat(first, bit));
  EXPECT_EQ(Call(kLzsCmdRequestData, Le16(2176)).records, third);
  Data()[4] = 0;
  EXPECT_EQ(Request().records, Cat(Cat(first, Bytes{6, 3, 0, 1, 0, 0}), third));
}

TEST_F(Watch, ReferencesAreFollowedAtEachReadAndAnEntryFollowsTheLoadedResource) {
  // Type 4: the words at data offset 24 name instance 4, offset 40; type 2: segment word with bit 1.
  LeSet16(Data() + 16, 4), LeSet16(Data() + 18, 40);
  LeSet16(Data() + 20, 4 | 0x2000), LeSet16(Data() + 22, 44);
  Data()[32] = 0x55, Data()[36] = 0x02;
  Call(kLzsCmdAddWatchInstr, VarRef(4, 1, 4, 24, 1));
  Call(kLzsCmdAddWatchInstr, VarRef(2, 1, 4, 28, 1));
  Call(kLzsCmdEnableWatch, {1});
  EXPECT_EQ(Request().records, (Bytes{6, 3, 0, 0, 0, 0x55, 6, 3, 0, 1, 0, 1}));
  // A reference that leaves the segment reads zeros; nothing outside is read.
  LeSet16(Data() + 18, 400);
  EXPECT_EQ(Request().records, (Bytes{6, 3, 0, 0, 0, 0, 6, 3, 0, 1, 0, 1}));
  // A new resource: the entry reads the new program's segment.
  res.reset();
  res = std::make_unique<Resource>(std::vector<ResTask>{{"MAIN", 1, kTaskCyclic, 0, 0, "RET"}});
  LeSet16(Data() + 20, 4 | 0x2000), LeSet16(Data() + 22, 44);
  EXPECT_EQ(Request().records, (Bytes{6, 3, 0, 0, 0, 0, 6, 3, 0, 1, 0, 0}));
}

TEST_F(Watch, AListFillsTheFreeSlotsAndAnswersTheIds) {
  Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 8, 4));  // slot 0 is taken
  Bytes list = Cat(Cat(Cat(VarRef(3, 1, 4, 12, 2), VarRef(3, 9, 4, 12, 2)), VarRef(5, 1, 4, 8, 1)),
                   VarRef(1, 1, 4, 8, 1));
  list.push_back(0xEE);  // a piece of an entry is ignored
  u32 arena = ArenaUsed();
  PgReceipt r = CallWithData(kLzsCmdAddMulWatchInstr, Le16(u16(list.size())), list);
  EXPECT_EQ(Raw(r), (Bytes{0, 7, 0, 0x10, 2, 0, 1, 0, 2, 0}));
  EXPECT_EQ(Used(), 3u);
  EXPECT_EQ(ArenaUsed(), arena);  // the list's buffer is given back
  // An empty list: the earlier kernel awaits it in a data phase and answers an empty id list.
  if (kLegacyGeneration)
    EXPECT_EQ(Raw(CallWithData(kLzsCmdAddMulWatchInstr, Le16(0), {})), (Bytes{0, 3, 0, 0x10, 0, 0}));
  else
    EXPECT_EQ(Raw(Call(kLzsCmdAddMulWatchInstr, Le16(0))), (Bytes{0, 0, 0}));
  EXPECT_EQ(Used(), 3u);
  EXPECT_EQ(ArenaUsed(), arena);
}

TEST_F(Watch, DiscardEmptiesTheTableAndKeepsTheMode) {
  Call(kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 8, 4));
  Call(kLzsCmdEnableWatch, {1});
  EXPECT_EQ(Call(kLzsCmdDiscradWatch).result, 0);
  EXPECT_EQ(Used(), 0u);
  EXPECT_EQ(LzsWatchGetWatchTable(0)->bWatchMode, 1);
  EXPECT_EQ(Request().records, Bytes{});
}

TEST_F(Watch, SetWritesTheValueThroughEveryAccessType) {
  LeSet16(Data() + 0, 4), LeSet16(Data() + 2, 30);           // type 4 reference: instance 4, offset 30
  LeSet16(Data() + 4, 4 | 0x6000), LeSet16(Data() + 6, 40);  // type 2 reference: bit 3 at offset 40
  struct Case {
    Bytes params;
    u32 at;
    Bytes after;
  };
  const Case cases[] = {
      {Cat(VarRef(3, 1, 4, 20, 3), {1, 2, 3}), 12, {1, 2, 3}},
      {Cat(VarRef(1, 1, 4 | 0xE000, 21, 1), {1}), 13, {0x82}},  // bit 7 of the 2 at offset 21
      {Cat(VarRef(1, 1, 4 | 0x2000, 21, 0), {0}), 13, {0x80}},  // bit 1 cleared
      {Cat(VarRef(4, 1, 4, 8, 2), {0xCD, 0xAB}), 22, {0xCD, 0xAB}},
      {Cat(VarRef(2, 1, 4, 12, 1), {0xFF}), 32, {0x08}},  // only bit 0 of the value counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Raw(Call(kLzsCmdSetVariable, c.params)), (Bytes{0, 0, 0}));
    EXPECT_EQ(Bytes(Data() + c.at, Data() + c.at + c.after.size()), c.after);
  }
  // 177: the same with a 16-bit parameter size.
  EXPECT_EQ(Call(kLzsCmdSetVariableLong, Cat(VarRef(3, 1, 4, 60, 4), {9, 8, 7, 6})).result, 0);
  EXPECT_EQ(LeGet32(Data() + 52), 0x06070809u);
}

TEST_F(Watch, SetRefusesWhatItCannotWriteAndWritesNothing) {
  struct Case {
    const char* what;
    Bytes params;
    u8 result;
  };
  const Case cases[] = {
      {"unknown program", Cat(VarRef(3, 5, 4, 8, 1), {1}), kLzsInvalidPgm},
      {"unknown type", Cat(VarRef(7, 1, 4, 8, 1), {1}), kLzsWatchTypeError},
      {"value shorter than its size", Cat(VarRef(3, 1, 4, 8, 4), {1, 2, 3}), kLzsParamValueError},
      {"bit without its value byte", VarRef(1, 1, 4, 8, 1), kLzsParamValueError},
      {"behind the segment's end", Cat(VarRef(3, 1, 4, 70, 4), {1, 2, 3, 4}), kLzsParamValueError},
      {"into the segment header", Cat(VarRef(3, 1, 4, 4, 4), {1, 2, 3, 4}), kLzsParamValueError},
      {"segment beyond the table", Cat(VarRef(3, 1, 300, 8, 1), {1}), kLzsParamValueError},
      {"reference leaving the segment", Cat(VarRef(4, 1, 4, 8, 1), {1}), kLzsParamValueError},
  };
  LeSet16(Data() + 0, 4), LeSet16(Data() + 2, 0xFFF0);  // the type 4 case's reference
  Bytes data(Data() - 8, Data() + 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(kLzsCmdSetVariable, c.params).result, c.result);
    EXPECT_EQ(Bytes(Data() - 8, Data() + 64), data);
  }
  // Without a valid resource nothing is set.
  LzsSysSetStatus(kLzsSysValidResource, 0);
  EXPECT_EQ(Call(kLzsCmdSetVariable, Cat(VarRef(3, 1, 4, 8, 1), {1})).result, kLzsInvalidPgm);
  EXPECT_EQ(Data()[0], data[8]);
}

// (The earlier kernel has no multi-set command: 254, nothing written.)
TEST_F(Watch, ASetListStopsAtItsFirstRefusal) {
  u32 arena = ArenaUsed();
  if constexpr (kLegacyGeneration) {
    Data()[0] = 0;
    const Bytes list = Cat(Cat(Le16(1), VarRef(3, 1, 4, 8, 1)), {0x11});
    EXPECT_EQ(Call(kLzsCmdMultiSetVariable, Le16(u16(list.size()))).result, kLzsUnknownCmd);
    EXPECT_EQ(Data()[0], 0);
    EXPECT_EQ(ArenaUsed(), arena);
    return;
  }
  struct Case {
    const char* what;
    Bytes list;
    u8 result;
    u8 first;  // data byte 0 afterwards
  };
  const Bytes one = Cat(VarRef(3, 1, 4, 8, 1), {0x11});
  const Case cases[] = {
      {"two entries", Cat(Cat(Le16(2), one), Cat(VarRef(3, 1, 4, 9, 2), {0x22, 0x33})), 0, 0x11},
      {"the second names an unknown program", Cat(Cat(Le16(2), one), Cat(VarRef(3, 4, 4, 9, 1), {2})),
       kLzsInvalidPgm, 0x11},
      {"the second crosses the end", Cat(Cat(Le16(2), one), Cat(VarRef(3, 1, 4, 9, 4), {2})), kLzsDwnldError,
       0x11},
      {"more entries counted than sent", Cat(Le16(3), one), kLzsDwnldError, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Data()[0] = 0;
    PgReceipt r = CallWithData(kLzsCmdMultiSetVariable, Le16(u16(c.list.size())), c.list);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(Data()[0], c.first);
    EXPECT_EQ(ArenaUsed(), arena);
  }
  EXPECT_EQ(Bytes(Data() + 1, Data() + 3), (Bytes{0x22, 0x33}));
  EXPECT_EQ(Call(kLzsCmdMultiSetVariable, Le16(1)).result, kLzsParamValueError);
}

TEST_F(Watch, EveryCommandIsRefusedBeforeLogin) {
  Call(kLzsCmdLogout);
  Data()[0] = 0;
  for (auto [code, params] : std::vector<std::pair<u8, Bytes>>{
           {kLzsCmdAddWatchInstr, VarRef(3, 1, 4, 8, 4)},
           {kLzsCmdSetVariable, Cat(VarRef(3, 1, 4, 8, 1), {1})},
           {kLzsCmdAddMulWatchInstr, Le16(9)},
           {kLzsCmdMultiSetVariable, Le16(9)},
           {kLzsCmdEnableWatch, {1}}}) {
    EXPECT_EQ(Raw(Call(code, params)), (Bytes{0xFA, 0, 0})) << int(code);
  }
  EXPECT_EQ(Data()[0], 0);
  EXPECT_EQ(Used(), 0u);
}

}  // namespace
