// Upload through the command server, with hand-written command bytes and the frames that answer.
#include "lzs/online/lzs_pimg.h"
#include "lzs/online/lzs_upl.h"
#include "oem/lzs_env_mem.h"
#include "tests/lzs/test_services_kit.h"
#include "tools/testkit/pgservices.h"

namespace {

using kit::Cat;
using kit::Le16;

// The five parameter bytes the upload commands share: the type, then segment number and program
// number, both little-endian. Params(255, 4, 1) is FF 04 00 01 00.
Bytes Params(u8 type, u16 nr, u16 pgm) { return Cat(Cat({type}, Le16(nr)), Le16(pgm)); }

// Program 0 (an empty table) and program 1 (task 1): code in slot 1, init in 2, the main
// instance's data (72 bytes) in 4.
struct Upl : kit::Services {
  void SetUp() override {
    Services::SetUp();
    res = std::make_unique<Resource>(std::vector<ResTask>{{"GLOBALS", 0}, {"MAIN", 1}});
    LogIn();
  }
  // A command answered by a data frame instead of a receipt.
  PgFrame Data(u8 code, const Bytes& params) {
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. When no
    // frame comes, an empty one is returned and the caller's comparisons fail instead of reading a
    // missing frame.
    EXPECT_TRUE(pg->SendMessage(PgCommand(code, params)));
    auto f = pg->ReadFrame();
    EXPECT_TRUE(f);
    return f.value_or(PgFrame{});
  }
  tLzsSegTabEntry* Table() const { return LzsSegTabOf(res->Rec(1)); }
  std::unique_ptr<Resource> res;
};

TEST_F(Upl, SegmentInformationNamesTypeNumberSizeAndProgram) {
  // Header, fixed part and two entries: 348 bytes.
  const u16 tdt = 8 + 128 + 2 * 106;
  const u16 code = LzsGetSegSegmentSize(Table()[1].m_pPrimarySeg);
  struct Case {
    const char* what;
    Bytes params;
    u8 result;
    Bytes record;
  };
  // Type 255 selects by number alone. Another type selects the first segment of that type and
  // ignores the number, so type 0 with number 99 answers slot 1; type 5 is the task definition
  // table, reported as number 0. Slot 3 exists but is empty and slot 12 lies beyond the table,
  // which gives two different results.
  const Case cases[] = {
      {"the task definition table, whatever the number", Params(5, 77, 1), 0,
       Cat(Cat({0x0A, 5, 0, 0}, Le16(tdt)), Le16(1))},
      {"a segment by its number", Params(255, 4, 1), 0, {0x0A, 1, 4, 0, 72, 0, 1, 0}},
      {"the first segment of a type", Params(0, 99, 1), 0, Cat({0x0A, 0, 1, 0}, Cat(Le16(code), Le16(1)))},
      {"an empty slot", Params(255, 3, 1), kLzsInvalidSegType, {}},
      {"beyond the program's table", Params(255, 12, 1), kLzsUplErrorNotEnabled, {}},
      {"a type the program does not have", Params(41, 0, 1), kLzsUplErrorNotEnabled, {}},
      {"a program that is not loaded", Params(255, 4, 7), kLzsUplErrorNotEnabled, {}},
      {"parameters cut short", Bytes{255, 4, 0, 1}, kLzsParamValueError, {}},
  };
  // The number is looked up in the named program's table, whichever table is current.
  LzsSetCurrentTaskSegments(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PgReceipt r = Call(kLzsCmdUplGetSegInf, c.params);
    EXPECT_EQ(r.result, c.result);
    // A refused row expects {} here: its receipt must not carry a segment record.
    EXPECT_EQ(r.Find(kLzsSegInf).value_or(Bytes{}), c.record);
  }
}

TEST_F(Upl, InformationWithoutErrorComesAsDataWithItsResultFirst) {
  PgFrame f = Data(kLzsCmdUplGetSegInfNoError, Params(255, 4, 1));
  EXPECT_EQ(f.type, 2);
  EXPECT_EQ(f.data, (Bytes{0, 1, 4, 0, 72, 0, 1, 0}));
  f = Data(kLzsCmdUplGetSegInfNoError, Params(41, 0, 1));
  EXPECT_EQ(f.type, 2);
  // A failure still sends a whole record: the type and program asked for come back, with number
  // 0xFFFF and size 0.
  EXPECT_EQ(f.data, (Bytes{0xE2, 41, 0xFF, 0xFF, 0, 0, 1, 0}));
  EXPECT_EQ(Call(kLzsCmdGetPlcVer).result, 0);  // no receipt was left behind
}

TEST_F(Upl, SegmentDataAreTheSegmentAsDownloaded) {
  // Native code carries its length in 32 bits behind the header.
  auto native = [](u32 size) {
    tPlcMemPtr s = LzsEnvMemAlloc(size);
    for (u32 i = 0; i < size; ++i) LzsPtr(s)[i] = u8(i * 7);
    // The header and the length are written after the fill, which would otherwise overwrite them.
    // The header's size has 16 bits, where 70000 becomes 4464; the full length is kept only in the
    // 32-bit word at offset 8, for which the 12-byte header makes room.
    LzsMemSetSegHeader(s, {u16(size), kPlcSegNativeCode, 12, 0});
    LeSet32(LzsPtr(s) + 8, size);
    return s;
  };
  Table()[5].m_pPrimarySeg = native(40);
  Table()[6].m_pPrimarySeg = native(70000);  // more than one data frame holds
  auto bytes = [](tPlcMemPtr s, u32 n) { return Bytes(LzsPtr(s), LzsPtr(s) + n); };
  // The same six bytes answer for a segment too long for a frame, an empty slot and a slot beyond
  // the table, so the client cannot tell from them which it was.
  const Bytes none = {6, 0, 0xFF, 6, 0, 0};
  struct Case {
    const char* what;
    Bytes params;
    Bytes data;
  };
  const Case cases[] = {
      {"a data segment", Params(255, 4, 1), bytes(Table()[4].m_pPrimarySeg, 72)},
      {"the task definition table", Params(5, 0, 1), bytes(res->tdt, 8 + 128 + 2 * 106)},
      {"native code", Params(255, 5, 1), bytes(Table()[5].m_pPrimarySeg, 40)},
      {"native code longer than a frame", Params(255, 6, 1), none},
      {"an empty slot", Params(255, 3, 1), none},
      {"beyond the table", Params(255, 300, 1), none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PgFrame f = Data(kLzsCmdUplGetSegData, c.params);
    EXPECT_EQ(f.type, 2);
    EXPECT_EQ(f.data, c.data);
  }
  EXPECT_EQ(Call(kLzsCmdGetPlcVer).result, 0);
}

TEST_F(Upl, NothingIsUploadedBeforeLogin) {
  Call(kLzsCmdLogout);
  // Each command asks for the task definition table, which is loaded, so the missing login is the
  // only reason for the refusal.
  for (u8 code : {kLzsCmdUplGetSegInf, kLzsCmdUplGetSegInfNoError, kLzsCmdUplGetSegData})
    EXPECT_EQ(Raw(Call(code, Params(5, 0, 1))), (Bytes{0xFA, 0, 0})) << int(code);
}

}  // namespace

namespace {

TEST_F(Upl, TheProcessImageHooksKeepAddressSizeAndNumber) {
  tPlcMemPtr seg = LzsEnvMemAlloc(40);
  LzsMemSetSegHeader(seg, {40, kPlcSegPI, 8, 0});
  EXPECT_EQ(LzsPImgSetProcImgSeg(seg, 9), 0);
  // The 8-byte header does not belong to the image: the address moves behind it and 40 - 8 = 32
  // bytes remain.
  EXPECT_EQ(pProcImgSeg_l, seg + 8);
  EXPECT_EQ(wProcImgSegSize_l, 32);
  EXPECT_EQ(LzsPImgGetProcImgSeg(), 9);
  EXPECT_EQ(LzsPImgReadProcImg(), 0);
  EXPECT_EQ(LzsPImgWriteProcImg(), 0);
  // Cleared first, so that the flag tested at the end can only come from the refused address 0.
  LzsSysSetStatus(kLzsSysError, 0);
  EXPECT_EQ(LzsPImgSetProcImgSeg(0, 9), kLzsProcImgError);
  EXPECT_EQ(pProcImgSeg_l, 0u);
  EXPECT_EQ(wProcImgSegSize_l, 0);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysError));
}

}  // namespace

namespace {

// A variable-table entry: size, name, instance path, the seven description words.
Bytes UplEntry(const std::string& name, const std::string& path, std::vector<u16> des) {
  // Two bytes held free for the entry's size, which counts them too and is known only at the end.
  // COUNTER in MAIN gives 2 + (2 + 7) + (2 + 4) + 7 * 2 = 31.
  Bytes e = {0, 0};
  e = Cat(Cat(e, Le16(u16(name.size()))), Bytes(name.begin(), name.end()));
  e = Cat(Cat(e, Le16(u16(path.size()))), Bytes(path.begin(), path.end()));
  for (u16 d : des) e = Cat(e, Le16(d));
  LeSet16(e.data(), u16(e.size()));
  return e;
}

// The client finds a variable by its path in the chain of tables it uploads, as the kernel does.
TEST_F(Upl, TheClientLooksAVariableUpByItsPath) {
  // Builds one table segment in program 0: the entry count and the entries behind an 8-byte
  // header, whose last field names the slot of the next table in the chain.
  auto table = [&](u16 slot, u8 type, u16 next, u16 count, const Bytes& entries) {
    Bytes body = Cat(Le16(count), entries);
    tPlcMemPtr seg = LzsEnvMemAlloc(u32(8 + body.size()));
    LzsMemSetSegHeader(seg, {u16(8 + body.size()), type, 8, next});
    std::copy(body.begin(), body.end(), LzsPtr(seg) + 8);
    LzsSegTabOf(res->Rec(0))[slot].m_pPrimarySeg = seg;
  };
  table(8, kPlcSegVarTable, 9, 1, UplEntry("COUNTER", "MAIN", {3, 4, 1, 4, 16, 0, 1}));
  // FLAG and X are in the second table, so they are found only by following the link from slot 8
  // to slot 9.
  table(9, kPlcSegVarTable2, 0xCDCD, 3, Cat(UplEntry("FLAG", "MAIN", {1, 0, 1, 4, 20, 2, 1}), UplEntry("X", "MAIN.B", {2, 2, 1, 6, 8, 0, 0})));
  struct Case {
    const char* path;
    std::optional<std::vector<u16>> des;
  };
  // Upper and lower case do not matter. The last dot parts the instance path from the name, so
  // MAIN.B.X is X in MAIN.B. COUNT is only the beginning of COUNTER and must not match it.
  const Case cases[] = {
      {"main.counter", std::vector<u16>{3, 4, 1, 4, 16, 0, 1}},
      {"Main.Flag", std::vector<u16>{1, 0, 1, 4, 20, 2, 1}},
      {"MAIN.B.X", std::vector<u16>{2, 2, 1, 6, 8, 0, 0}},
      {"MAIN.COUNT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto d = PgLookup(*pg, c.path);
    ASSERT_EQ(d.has_value(), c.des.has_value());
    if (d) {
      EXPECT_EQ((std::vector<u16>{d->typ, d->size, d->prog, d->seg, d->off, d->bit, d->scope}), *c.des);
    }
  }
}

}  // namespace
