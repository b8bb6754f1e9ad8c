// The download as the programming system sends it: blocks through the receive ring, the command
// server's passes, receipts; then the set-state command starts the resource and the kernel runs it.
#include <sys/stat.h>

#include <cstdio>

#include "lzs/online/lzs_ctl.h"
#include "oem/lzs_env_pers.h"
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
    u16 before = LeGet16(LzsPtr(SlotOf(0, kCounterInst)) + 8);
    for (int i = 0; i < 5; ++i) vexa_pass();
    EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, kCounterInst)) + 8), before + 5);
    r = pg.Call(kLzsCmdSetState, {0});
    ASSERT_TRUE(r && r->result == kLzsSuccess);
    for (int i = 0; i < 3; ++i) vexa_pass();
  }
}

bool ImageSaved() {
  struct stat st;
  return stat(kLzsStorageName, &st) == 0 && st.st_size > 0;
}

TEST_F(DwlBlocks, TheCompletionIsTheControllersOwnStep) {
  Download(CounterResource(), false);
  vexa_pass();  // the preset completion runs
  ASSERT_FALSE(LzsSysGetStatus(kLzsSysDownload));
  ASSERT_TRUE(ImageSaved());
  // Sent by the peer it is refused, and neither the resource nor the image changes.
  std::remove(kLzsStorageName);
  auto r = pg.Call(kLzsCmdDwlCompletion);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result, kLzsModeErr);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysValidResource));
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysError));
  EXPECT_FALSE(ImageSaved());
}

TEST_F(DwlBlocks, ALostLastReceiptDoesNotLoseTheCompletion) {
  const auto msgs = CounterResource().Download(false);
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    auto r = Send(msgs[i].command);
    ASSERT_TRUE(r && r->result == kLzsSuccess) << "message " << i;
    if (msgs[i].data.empty()) continue;
    lb.failFrames = i + 1 == msgs.size();  // the link fails as the last receipt goes out
    r = Send(msgs[i].data);
    EXPECT_EQ(r.has_value(), !lb.failFrames) << "message " << i;
  }
  lb.failFrames = false;
  for (int i = 0; i < 3; ++i) vexa_pass();
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysValidResource));
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysDownload));
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysPreset));
  EXPECT_TRUE(ImageSaved());
}

TEST_F(DwlBlocks, DownloadRefusedWhileRunningLeavesItRunning) {
  Download(CounterResource(), false);
  ASSERT_TRUE(pg.Call(kLzsCmdSetState, {1}));
  tPlcMemPtr data = SlotOf(0, kCounterInst);
  auto r = Send(RiDwlResource(CounterResource().Tdt()).command);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result, kLzsModeErr);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysRun | kLzsSysValidResource));
  EXPECT_EQ(SlotOf(0, kCounterInst), data);
  u16 before = LeGet16(LzsPtr(data) + 8);
  vexa_pass();
  EXPECT_EQ(LeGet16(LzsPtr(data) + 8), before + 1);
}

}  // namespace
