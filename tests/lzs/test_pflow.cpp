// Power flow through the command server, with hand-written command bytes and records.
#include "lzs/ip/lzs_pflow.h"
#include "lzs/online/lzs_pflow_srv.h"
#include "tests/lzs/test_services_kit.h"

namespace {

using kit::Cat;
using kit::Le16;

Bytes Range(u16 pgm, u16 inst, u16 start, u16 end) { return Cat(Cat(Cat(Le16(pgm), Le16(inst)), Le16(start)), Le16(end)); }

// Task 1 runs program 1.
struct Pflow : kit::Services {
  void Load(const std::string& il, const std::string& child = "RET") {
    ResTask t{"MAIN", 1, kTaskCyclic, 0, 0, il};
    t.childIl = child;
    // Program 0 holds the resource's globals, as in every download.
    res = std::make_unique<Resource>(std::vector<ResTask>{{"GLOBALS", 0}, t});
    LogIn();
    ASSERT_EQ(ColdStart(), 0);
  }
  // Passes: the first applies a request at its end, the next ones record.
  void Cycles(int n) {
    for (int i = 0; i < n; ++i) LzsIpMainLoop();
  }
  Bytes Request() { return Call(kLzsCmdRequestData, Le16(2176)).records; }
  std::unique_ptr<Resource> res;
};

TEST_F(Pflow, ARunStepRecordsOffsetsTypesAndValues) {
  Load("LD_NEAR_2 16\nRET");
  LeSet16(res->Data(1) + 8, 0x1234);
  ASSERT_EQ(Call(kLzsCmdStartPflow, Range(1, 4, 8, 0x40)).result, 0);
  Cycles(2);
  // Data never ride on an ordinary receipt.
  EXPECT_FALSE(Call(kLzsCmdGetPlcVer).Find(kLzsPflowData));
  EXPECT_EQ(Request(), (Bytes{0x03, 0x09, 0x00, 0x04, 0x00, 0x08, 0x00, 0x03, 0x34, 0x12, 0x00, 0x00}));
  // Program 0 names any program.
  ASSERT_EQ(Call(kLzsCmdStartPflow, Range(0, 4, 8, 8)).result, 0);
  Cycles(2);
  EXPECT_EQ(Request(), (Bytes{0x03, 0x09, 0x00, 0x04, 0x00, 0x08, 0x00, 0x03, 0x34, 0x12, 0x00, 0x00}));
}

TEST_F(Pflow, WideAccumulatorsGiveLongerRecords) {
  Load("LD_CONST_8 0x0102030405060708\nLDS_CONST_4 0x55667788\nRET");
  ASSERT_EQ(Call(kLzsCmdStartPflow, Range(1, 4, 0, 0xFFFF)).result, 0);
  Cycles(2);
  // LD_CONST_8 (an extension code, 10 bytes) at 8, LDS_CONST_4 at 18; the secondary accumulator
  // still holds the previous cycle's dword.
  const Bytes values = {8, 7, 6, 5, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55};
  Bytes first = Cat(Cat(Le16(8), {0x46}), values);
  Bytes second = Cat(Cat(Le16(18), {0x46}), values);
  EXPECT_EQ(Request(), Cat(Cat(Cat(Cat({0x03, 34, 0x00}, Le16(4)), first), second), {0, 0}));
}

TEST_F(Pflow, NothingGoesOutForAnInstanceThatDidNotRunOrAStopThatCameFirst) {
  Load("LD_NEAR_2 16\nRET");
  ASSERT_EQ(Call(kLzsCmdStartPflow, Range(1, kResChildInst, 0, 0xFFFF)).result, 0);  // never called
  Cycles(3);
  EXPECT_EQ(Request(), Bytes{});
  ASSERT_EQ(Call(kLzsCmdStartPflow, Range(1, 4, 0, 7)).result, 0);  // no instruction in range
  Cycles(3);
  EXPECT_EQ(Request(), Bytes{});
  ASSERT_EQ(Call(kLzsCmdStartPflow, Range(1, 4, 0, 0xFFFF)).result, 0);
  ASSERT_EQ(Call(kLzsCmdStopPflow).result, 0);  // before the range was applied
  Cycles(3);
  EXPECT_EQ(Request(), Bytes{});
  EXPECT_EQ(fPflowEnable_g, 0);
}

TEST_F(Pflow, RequestsAreChecked) {
  Load("RET");
  const struct {
    const char* what;
    Bytes params;
    u8 result;
  } cases[] = {
      {"request cut short", Bytes{1, 0, 4, 0, 8, 0, 0x40}, kLzsParamValueError},
      {"instance beyond the program's table", Range(1, 12, 0, 0x40), kLzsInvalidSegNr},
      {"program that is not loaded", Range(5, 4, 0, 0x40), kLzsInvalidSegNr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(kLzsCmdStartPflow, c.params).result, c.result);
    EXPECT_EQ(fPflowChangeRange_g, 0);
  }
  LzsSysSetStatus(kLzsSysValidResource, 0);
  EXPECT_EQ(Call(kLzsCmdStartPflow, Range(1, 4, 0, 0x40)).result, kLzsInvalidPgm);
  EXPECT_EQ(fPflowChangeRange_g, 0);
}

TEST_F(Pflow, AFullBufferEndsTheRunStepsRecordsWellFormed) {
  Load("LD_CONST_2 200\nST_NEAR_2 16\nloop: LD_NEAR_2 16\nLDS_CONST_2 1\nSUB_2\nST_NEAR_2 16\nJMPC loop\nRET");
  ASSERT_EQ(Call(kLzsCmdStartPflow, Range(1, 4, 0, 0xFFFF)).result, 0);
  Cycles(2);
  Bytes rec = Request();
  ASSERT_GE(rec.size(), 7u);
  u16 n = LeGet16(rec.data() + 1);
  EXPECT_EQ(rec[0], 0x03);
  EXPECT_EQ(rec.size(), 3u + n);
  EXPECT_LE(n, 2045);
  EXPECT_GT(n, 2045 - 15);  // stopped only for lack of room
  EXPECT_EQ(LeGet16(rec.data() + rec.size() - 2), 0);
  // The records between instance handle and end mark add up, each as long as its types say.
  auto width = [](u8 t) { return t == 1 || t == 2 ? 1 : t == 3 ? 2 : t == 4 ? 4 : t == 6 ? 8 : 0; };
  size_t at = 5;
  while (at < rec.size() - 2) at += 3 + width(rec[at + 2] & 0x0F) + width(rec[at + 2] >> 4);
  EXPECT_EQ(at, rec.size() - 2);
  // Nothing is recorded while a buffer waits; the next run step after it went out records again.
  Cycles(1);
  EXPECT_EQ(LeGet16(Request().data() + 1), n);
}

TEST_F(Pflow, ANestedRunRecordsIntoTheSessionOfTheOuterOne) {
  Load("LD_NEAR_2 16\nRET");
  LeSet16(res->Data(1) + 8, 0x1234);
  ASSERT_EQ(Call(kLzsCmdStartPflow, Range(1, 4, 8, 0x40)).result, 0);
  Cycles(1);
  // Outer session, a nested one that opens and closes, then the outer record and its end.
  pIpTaskData_g = &res->Rec(1).TaskData;
  IpPflowStartSession();
  IpPflowStartSession();
  IpPflowStopSession();
  EXPECT_EQ(fPflowOK_g, 255);
  RegIP = 8;
  IpPflowWorkSession(1);
  TypeAE_g = kIpWord, TypeAEs_g = kIpUndef, RegAE_g.q = 0x1234;
  IpPflowWorkSession(2);
  IpPflowStopSession();
  EXPECT_EQ(Request(), (Bytes{0x03, 0x09, 0x00, 0x04, 0x00, 0x08, 0x00, 0x03, 0x34, 0x12, 0x00, 0x00}));
}

TEST_F(Pflow, StartAndStopAreRefusedBeforeLogin) {
  Load("LD_NEAR_2 16\nRET");
  Call(kLzsCmdLogout);
  EXPECT_EQ(Raw(Call(kLzsCmdStartPflow, Range(1, 4, 8, 0x40))), (Bytes{0xFA, 0, 0}));
  EXPECT_EQ(Raw(Call(kLzsCmdStopPflow)), (Bytes{0xFA, 0, 0}));
  Cycles(3);
  EXPECT_EQ(fPflowChangeRange_g, 0);
  EXPECT_EQ(fPflowEnable_g, 0);
}

}  // namespace
