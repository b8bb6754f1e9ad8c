// Command server: login first, receipts and their records, the command table, data phases with
// their time-out, requested data, and the end of an online session.
#include <memory>
#include <string>
#include <vector>

#include "oem/generation.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_mem.h"
#include "oem/v24/vexa_ring.h"
#include "oem/vexa.h"
#include "tests/lzs/test_sched_kit.h"
#include "tests/lzs/test_services_kit.h"
#include "tools/testkit/pgclient.h"

namespace {

using kit::Cat;
using kit::TextZ;

struct Csv : kit::Online {
  void TearDown() override {
    for (u8 code : {10, 23, 136}) LzsCsvSetCmdHandler(code, nullptr);
    kit::Online::TearDown();
  }
};

TEST_F(Csv, LoginGrantsTheReceiptAndReportsModeAndCapabilities) {
  // The block a programming system sends: login asking for 0x0800 bytes.
  Bytes block = {0, 0, 0, 0, 4, 0, 0x0F, 0x01, 0x02, 0x00, 0x08};
  ASSERT_EQ(write_to_vexa(lb->session, block.data(), int(block.size())), int(block.size()));
  vexa_pass();
  Bytes out = lb->Take();
  ASSERT_EQ(out.size(), 1u + 5 + 49);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0xF0, 0x32, 0x00, 0x00, 0x00, 0x03}));
  Bytes receipt(out.begin() + 6, out.end());
  u32 used = 0, max = 0;
  LzsEnvMemGetInfo(&max, &used);
  // Capability word 1: 16#8201, with the earlier kernel 16#0009.
  const u8 w1a = kLegacyGeneration ? 0x09 : 0x01, w1b = kLegacyGeneration ? 0x00 : 0x82;
  Bytes expect = {0x00, 0x2E, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x11, 0xFF, 0x01, 0x15, 0xC4, w1a, w1b, 0x00, 0x00,
                  0x40, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0,
                  0x00, 0x00, 0x10, 0x00, u8(used), u8(used >> 8), u8(used >> 16), u8(used >> 24)};
  EXPECT_EQ(receipt, expect);
  EXPECT_EQ(LoggedInProgSysVersion.bVerMajor, 0);

  auto r = pg->Login(4, 5, 6);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result, 0);
  EXPECT_EQ(LoggedInProgSysVersion.bVerMajor, 4);
  EXPECT_EQ(LoggedInProgSysVersion.bVerMinor, 5);
  EXPECT_EQ(LoggedInProgSysVersion.bVerRevision, 6);
}

TEST_F(Csv, NothingButLoginRunsBeforeLoginOrAfterLogout) {
  Resource res({{"C", 1, kTaskCyclic, 0, 0, kit::Count()}});
  const Bytes refused = {0xFA, 0x00, 0x00};
  EXPECT_EQ(Raw(Call(kLzsCmdGetPlcVer)), refused);
  EXPECT_EQ(Raw(Call(kLzsCmdSetState, {1})), refused);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);  // the start was not run
  EXPECT_EQ(Raw(Call(kLzsCmdRequestData, {0x00, 0x08})), refused);

  PgReceipt login = Call(kLzsCmdLogin, {0, 8});
  EXPECT_EQ(login.result, 0);
  EXPECT_TRUE(login.Find(kLzsError));  // the refusal was registered
  PgReceipt err = Call(kLzsCmdGetErrorInf);
  EXPECT_EQ(err.result, 0);
  EXPECT_EQ(err.Find(kLzsErrInf), Cat({0x09, 0xF6, 0x03, 0x00, 0x00}, TextZ("Action not valid.Wrong mode")));

  // The logout's receipt still goes out, with the mode word of nobody logged in.
  EXPECT_EQ(Raw(Call(kLzsCmdLogout)), (Bytes{0x00, 0x05, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Raw(Call(kLzsCmdGetPlcVer)), refused);
  EXPECT_EQ(Raw(Call(kLzsCmdSetState, {1})), refused);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
}

TEST_F(Csv, ReceiptCarriesHandlerRecordsThenEventsInHandleOrder) {
  Call(kLzsCmdLogin, {0, 8});
  // An unknown command: result 254, the mode record (command seen) and the error record.
  EXPECT_EQ(Raw(Call(kLzsCmdSaveSystem)), (Bytes{0xFE, 0x06, 0x00, 0x01, 0x43, 0x00, 0x01, 0x00, 0x02}));
  PgReceipt err = Call(kLzsCmdGetErrorInf);
  EXPECT_EQ(Raw(err), Cat({0x00, 0x1E, 0x00, 0x09, 0xF5, 0x03, 0x00, 0x00}, TextZ("Invalid command received")));

  // A handler's own record comes before the pending events.
  ASSERT_TRUE(LzsCsvSetCmdHandler(kLzsCmdDiscradWatch, [](u8 conn, tLzsPSCmd& cmd) -> u8 {
    const u8 rec[] = {0xA0, u8(cmd.m_wParamSize), cmd.m_pParamLst[0]};
    LzsCsvSetExtRetCode(conn, rec, sizeof rec);
    LzsSysSendMode();
    return 0;
  }));
  EXPECT_EQ(Raw(Call(kLzsCmdDiscradWatch, {0x77})),
            (Bytes{0x00, 0x08, 0x00, 0xA0, 0x01, 0x77, 0x01, 0x43, 0x00, 0x01, 0x00}));
  EXPECT_FALSE(LzsCsvSetCmdHandler(kLzsCmdSaveSystem, nullptr));  // not a command of the table
}

TEST_F(Csv, CommandsWithoutTheirServiceAnswerUnknownAndChangeNothing) {
  Call(kLzsCmdLogin, {0, 8});
  for (u8 code : {kLzsCmdDwlResource, kLzsCmdSetVariable, kLzsCmdBrPtAdd, kLzsCmdUplGetSegData, kLzsCmdDwlCompletion}) {
    ASSERT_TRUE(LzsCsvSetCmdHandler(code, nullptr)) << int(code);  // a service another test set up
    u32 flags = wLzsSysFlags_g;
    EXPECT_EQ(Call(code, {0, 0, 0, 0}).result, kLzsUnknownCmd) << int(code);
    EXPECT_EQ(u32(wLzsSysFlags_g), flags) << int(code);
  }
  // Commands that need program mode are refused while it is off: 225, with the earlier kernel 253.
  LzsSetProgramMode(0);
  EXPECT_EQ(Call(kLzsCmdReset).result, kLegacyGeneration ? kLzsModeErr : kLzsMaintenanceModeErr);
  EXPECT_EQ(Call(kLzsCmdGetPlcVer).result, 0);
}

TEST_F(Csv, RequestedDataAndReceiptSizeLimits) {
  Call(kLzsCmdLogin, {0, 8});
  // Events ride on the data request; a record that does not fit waits for the next one.
  LzsSysSendMode();
  EXPECT_EQ(Raw(Call(kLzsCmdRequestData, {7, 0})), (Bytes{0x00, 0x00, 0x00}));  // 3 + 5 > 7
  EXPECT_EQ(Raw(Call(kLzsCmdRequestData, {0, 0x10})), (Bytes{0x00, 0x05, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(Raw(Call(kLzsCmdRequestData, {2, 0})), (Bytes{0xFA, 0x00, 0x00}));  // below the receipt header
  // Appends stop at the granted size.
  ASSERT_TRUE(LzsCsvSetCmdHandler(kLzsCmdDiscradWatch, [](u8 conn, tLzsPSCmd&) -> u8 {
    static u8 big[kLzsRecBuffSize];
    u8 fits = LzsCsvSetExtRetCode(conn, big, kLzsRecBuffSize - 3);
    u8 more = LzsCsvSetExtRetCode(conn, big, 1);
    return fits == 255 && more == 0 ? 0 : 255;
  }));
  PgReceipt r = Call(kLzsCmdDiscradWatch);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.records.size(), kLzsRecBuffSize - 3u);
}

// Test service for data phases: command 23 takes a u16 size and arms a buffer of that size;
// continuation 136 answers the sum of the bytes received, or fails as a download does.
u8 DataPhase(u8 conn, tLzsPSCmd& cmd) {
  u16 size = LeGet16(cmd.m_pParamLst);
  tPlcMemPtr buf = LzsEnvMemAlloc(size);
  if (!buf) return kLzsNoMem;
  NetRecData(LzsPtr(buf), size, kNetTypeData, kLzsDataPhaseTimeout);
  LeSet32(cmd.m_pParamLst + cmd.m_wParamSize, buf);
  LzsCsvPresetCmd(conn, {kLzsCmdAddMulWatchInstrCont, u16(cmd.m_wParamSize + 4), nullptr, 0}, 255);
  cmd.m_fSendRec = 0;
  return 0;
}
u8 DataPhaseCont(u8 conn, tLzsPSCmd& cmd) {
  u16 size = LeGet16(cmd.m_pParamLst);
  tPlcMemPtr buf = LeGet32(cmd.m_pParamLst + 2);
  switch (NetGetRxStatus()) {
    case kNetRxComplete: {
      u8 sum = 0;
      for (u16 i = 0; i < size; ++i) sum = u8(sum + LzsPtr(buf)[i]);
      LzsEnvMemFree(buf);
      const u8 rec[] = {0xA1, sum};
      LzsCsvSetExtRetCode(conn, rec, sizeof rec);
      cmd.m_fSendRec = 255;
      return 0;
    }
    case kNetRxPending:
      LzsCsvPresetCmd(conn, cmd, 255);
      return 0;
    default:
      LzsEnvMemFree(buf);
      LzsRestartNetAndSetNetError(conn, kLzsNetRecSizeError);
      return kLzsNetError;
  }
}

struct DataPhaseCsv : Csv {
  void SetUp() override {
    Csv::SetUp();
    LzsCsvSetCmdHandler(kLzsCmdAddMulWatchInstr, DataPhase);
    LzsCsvSetCmdHandler(kLzsCmdAddMulWatchInstrCont, DataPhaseCont);
    Call(kLzsCmdLogin, {0, 8});
    LzsEnvMemGetInfo(&max, &usedBefore);
  }
  u32 Used() {
    LzsEnvMemGetInfo(&max, &usedNow);
    return usedNow;
  }
  u32 max = 0, usedBefore = 0, usedNow = 0;
};

TEST_F(DataPhaseCsv, DataFollowTheCommandAndOneReceiptAnswersBoth) {
  struct Case {
    u16 size;
    size_t maxBlock;
  };
  for (Case c : {Case{300, 128}, Case{1500, 0}}) {  // several blocks; one block longer than the ring
    SCOPED_TRACE(c.size);
    ASSERT_TRUE(pg->SendMessage(PgCommand(kLzsCmdAddMulWatchInstr, {u8(c.size), u8(c.size >> 8)})));
    Passes(3);
    EXPECT_TRUE(lb->Take().empty());  // no receipt while the data phase waits
    EXPECT_EQ(LzsSysGetStatus(kLzsSysPreset), 255);
    Bytes data(c.size);
    u8 sum = 0;
    for (size_t i = 0; i < data.size(); ++i) sum = u8(sum + (data[i] = u8(i * 3)));
    pg->maxBlock = c.maxBlock;
    ASSERT_TRUE(pg->SendMessage(data));
    auto f = pg->ReadFrame();
    ASSERT_TRUE(f);
    auto r = PgParseReceipt(*f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, 0);
    EXPECT_EQ(r->records, (Bytes{0xA1, sum}));
    EXPECT_EQ(Used(), usedBefore);
    pg->maxBlock = 0;
    EXPECT_EQ(Call(kLzsCmdGetPlcVer).result, 0);  // ready for the next command
  }
}

TEST_F(DataPhaseCsv, AStalledDataPhaseTimesOutAndTheServerTakesTheNextCommand) {
  // Kernel passes of 50 ms, and slow ones of 250 ms, which the smoothed tick counts as 20 ms each:
  // the time-out is 5 s of real time either way.
  for (u32 pass : {50u, 250u}) {
    SCOPED_TRACE(pass);
    if (pass != 50) {
      TearDown();
      SetUp();
    }
    ASSERT_TRUE(pg->SendMessage(PgCommand(kLzsCmdAddMulWatchInstr, {100, 0})));
    Bytes first = PgBlock(Bytes(40, 1), false);
    ASSERT_EQ(write_to_vexa(lb->session, first.data(), int(first.size())), int(first.size()));
    Passes(2);
    EXPECT_EQ(lb->Take(), (Bytes{0xF0}));
    ResClockAdvance(kLzsDataPhaseTimeout, pass);
    Passes(1);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysComError), 0);  // still waiting
    ResClockAdvance(1);
    Passes(1);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysComError), 255);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysPreset), 0);
    EXPECT_EQ(Used(), usedBefore);  // the buffer was given back
    EXPECT_TRUE(lb->Take().empty());  // no receipt while the communication error stands
    // The rest of the abandoned data is skipped; the next command is served.
    Bytes rest = PgBlock(Bytes(60, 2));
    ASSERT_EQ(write_to_vexa(lb->session, rest.data(), int(rest.size())), int(rest.size()));
    PgReceipt r = Call(kLzsCmdGetErrorInf);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.Find(kLzsErrInf),
              Cat({0x09, 0x4F, 0x04, 0x00, 0x00}, TextZ("The previous Online Session was interrupted unexpectedly")));
    EXPECT_EQ(LzsSysGetStatus(kLzsSysComError), 0);
  }
}

TEST_F(DataPhaseCsv, ALostSessionEndsItsDataPhaseAndItsLogin) {
  ASSERT_TRUE(pg->SendMessage(PgCommand(kLzsCmdAddMulWatchInstr, {100, 0})));
  Bytes first = PgBlock(Bytes(40, 1), false);
  ASSERT_EQ(write_to_vexa(lb->session, first.data(), int(first.size())), int(first.size()));
  Passes(1);
  // The link closes; another link takes the session. Its first block is its own command, not the
  // rest of the data.
  pg.reset();
  lb.reset();
  lb = std::make_unique<PgLoopback>(4);
  pg = std::make_unique<PgClient>(lb->Link());
  EXPECT_EQ(Raw(Call(kLzsCmdGetPlcVer)), (Bytes{0xFA, 0x00, 0x00}));  // the new link must log in
  EXPECT_EQ(LzsSysGetStatus(kLzsSysPreset), 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysLoggedIn), 0);
  EXPECT_EQ(Used(), usedBefore);  // the data phase gave its buffer back
  EXPECT_EQ(Call(kLzsCmdLogin, {0, 8}).result, 0);
  EXPECT_EQ(Call(kLzsCmdGetErrorInf).Find(kLzsErrInf).value_or(Bytes(2)).at(1), 0x4F);  // 1103
}

TEST_F(Csv, ACommandOfALinkThatClosedIsNeverRun) {
  Resource res({{"C", 1, kTaskCyclic, 0, 0, kit::Count()}});
  Call(kLzsCmdLogin, {0, 8});
  // Set-state 1 arrives, but the link is gone before the kernel reads it.
  Bytes start = PgBlock(PgCommand(kLzsCmdSetState, {1}));
  ASSERT_EQ(write_to_vexa(lb->session, start.data(), int(start.size())), int(start.size()));
  pg.reset();
  lb.reset();
  lb = std::make_unique<PgLoopback>(2);
  pg = std::make_unique<PgClient>(lb->Link());
  Passes(2);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysLoggedIn), 0);
  EXPECT_TRUE(lb->Take().empty());
}

TEST_F(Csv, ASerialSessionFreedForIdlenessGoesOnWhenItsLinkReturns) {
  lb->Release();
  ASSERT_NE(lb->Claim(3), 0u);
  ASSERT_EQ(Call(kLzsCmdLogin, {0, 8}).result, 0);
  vexa_release_port(3);
  Passes(2);
  ASSERT_NE(lb->Claim(3), 0u);
  EXPECT_EQ(Call(kLzsCmdGetPlcVer).result, 0);  // still logged in
  vexa_release_port(3);
  Passes(2);
  PgLoopback other(4);
  PgClient pg2(other.Link());
  EXPECT_EQ(pg2.Call(kLzsCmdGetPlcVer).value_or(PgReceipt{}).result, kLzsNetRecSizeError);  // must log in
  EXPECT_EQ(LzsSysGetStatus(kLzsSysLoggedIn), 0);
}

// The download completion, run as the preset continuation: the current dispatcher reports its
// outcome to the environment and keeps the resource after a failed save (159); the earlier one
// reports nothing and takes every failure as a failed download.
u8 completionResult_l = 0;
u8 Completion(u8, tLzsPSCmd&) { return completionResult_l; }

TEST_F(Csv, ADownloadCompletionsOutcomeByGeneration) {
  const tLzsCmdHandler before = LzsCsvGetCmdHandler(kLzsCmdDwlCompletion);
  LzsCsvSetCmdHandler(kLzsCmdDwlCompletion, Completion);
  struct Case {
    u8 result;
    std::vector<u8> states;  // reported, current kernel (the earlier reports none)
    bool keptCurrent, keptEarlier;
  };
  const Case cases[] = {
      {kLzsSuccess, {kLzsStateDwlComplete}, true, true},
      {kLzsPersSaveError, {kLzsStateDwlComplete}, true, false},
      {kLzsNoMem, {kLzsStateDwlFailed}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.result));
    completionResult_l = c.result;
    LzsSysSetStatus(kLzsSysError, 0);
    LzsSysSetStatus(kLzsSysValidResource, 1);
    kit::states.clear();
    LzsCsvPresetCmd(0, tLzsPSCmd{kLzsCmdDwlCompletion, 0, nullptr, 0}, 255);
    LzsCmdMainLoop();
    bool kept = kLegacyGeneration ? c.keptEarlier : c.keptCurrent;
    EXPECT_EQ(kit::states, kLegacyGeneration ? std::vector<u8>{} : c.states);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysValidResource), kept ? 255 : 0);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysError), kept ? 0 : 255);
  }
  LzsCsvSetCmdHandler(kLzsCmdDwlCompletion, before);
}

TEST_F(Csv, LockTimeRecordAndOemCommand) {
  Call(kLzsCmdLogin, {0, 8});
  ASSERT_TRUE(LzsCsvSetCmdHandler(kLzsCmdDiscradWatch, [](u8 conn, tLzsPSCmd&) -> u8 {
    return LzsEnvRegisterSysState(conn, kLzsStateDwlLastSeg);
  }));
  EXPECT_EQ(Call(kLzsCmdDiscradWatch).Find(kLzsLockTime), (Bytes{0x0E, 0xE8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(dwLockedTime_g, 1000u);
  EXPECT_EQ(Call(kLzsCmdOEMSendCmd, {1, 0, 0, 0, 2, 0}).result, 0);
  EXPECT_EQ(dwLockedTime_g, 0u);  // the next command from the network ends the lock
  EXPECT_EQ(Call(kLzsCmdOEMSendCmd, {1, 0}).result, kLzsParamValueError);
}

}  // namespace
