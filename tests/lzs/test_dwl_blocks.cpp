// The download as the programming system sends it: blocks through the receive ring, the command
// server's passes, receipts; then the set-state command starts the resource and the kernel runs it.
#include "lzs/lzs_ctl.h"
#include "oem/vexa.h"
#include "tests/lzs/test_dwl_kit.h"
#include "tools/testkit/pgclient.h"

namespace {

struct DwlBlocks : ::testing::Test {
  void SetUp() override {
    LzsSysSetStatus(kLzsSysLoggedIn, 0);
    pg.maxBlock = 700;
    auto r = pg.Login();
    ASSERT_TRUE(r && r->result == kLzsSuccess);
  }
  // A message and its receipt.
  std::optional<PgReceipt> Send(const RiBytes& message) {
    if (!pg.SendMessage(message)) return std::nullopt;
    auto f = pg.ReadFrame();
    return f ? PgParseReceipt(*f) : std::nullopt;
  }
  // The download: every command and data phase answered 0; the receipt of the last one.
  PgReceipt Download(const RiResource& res, bool multi) {
    PgReceipt last;
    for (const RiMessage& m : res.Download(multi)) {
      auto r = Send(m.command);
      EXPECT_TRUE(r && r->result == kLzsSuccess);
      if (!r || m.data.empty()) continue;
      r = Send(m.data);
      EXPECT_TRUE(r && r->result == kLzsSuccess);
      if (r) last = *r;
    }
    return last;
  }
  u32 Mode(const PgReceipt& r) {
    auto rec = r.Find(kLzsStateChg);
    return rec ? LeGet32(rec->data() + 1) : 0;
  }

  DwlKernel k;
  PgLoopback lb{kVexaPortNet0, [] { vexa_pass(); }};
  PgClient pg{lb.Link()};
};

TEST_F(DwlBlocks, DownloadedResourceStartsAndRuns) {
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi-segment blocks" : "one segment per command");
    PgReceipt last = Download(CounterResource(), multi);
    // Finishing the resource grants the completion a lock time of 1000 ms.
    EXPECT_EQ(last.Find(kLzsLockTime), (RiBytes{kLzsLockTime, 0xE8, 0x03, 0, 0}));
    // Cold start: the completion runs first, then the set-state command.
    auto r = pg.Call(kLzsCmdSetState, {1});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, kLzsSuccess);
    EXPECT_EQ(Mode(*r) & (kLzsModeRun | kLzsModeResource), kLzsModeRun);
    EXPECT_FALSE(LzsSysGetStatus(kLzsSysDownload));
    u16 before = LeGet16(LzsPtr(SlotOf(0, 8)) + 8);
    for (int i = 0; i < 5; ++i) vexa_pass();
    EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, 8)) + 8), before + 5);
    r = pg.Call(kLzsCmdSetState, {0});
    ASSERT_TRUE(r && r->result == kLzsSuccess);
    for (int i = 0; i < 3; ++i) vexa_pass();
  }
}

TEST_F(DwlBlocks, DownloadRefusedWhileRunningLeavesItRunning) {
  Download(CounterResource(), false);
  ASSERT_TRUE(pg.Call(kLzsCmdSetState, {1}));
  tPlcMemPtr data = SlotOf(0, 8);
  auto r = Send(RiDwlResource(CounterResource().Tdt()).command);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result, kLzsModeErr);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysRun | kLzsSysValidResource));
  EXPECT_EQ(SlotOf(0, 8), data);
  u16 before = LeGet16(LzsPtr(data) + 8);
  vexa_pass();
  EXPECT_EQ(LeGet16(LzsPtr(data) + 8), before + 1);
}

}  // namespace
