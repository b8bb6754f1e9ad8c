// Resource download through the command handlers: the resource built, linked, completed and run;
// every refusal leaving the present resource as it was.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "lzs/online/lzs_ctl.h"
#include "oem/lzs_env_pers.h"
#include "oem/lzs_env_state.h"
#include "tests/lzs/test_dwl_kit.h"

namespace {

std::vector<u8> states_l;
void Observe(u8, u8 state) { states_l.push_back(state); }

struct Dwl : ::testing::Test {
  void SetUp() override {
    states_l.clear();
    pLzsEnvStateObserver_g = Observe;
  }
  void TearDown() override { pLzsEnvStateObserver_g = nullptr; }
  // Runs the messages of a download from `from` up to, not including, `to`; each must answer 0.
  void RunRange(const std::vector<RiMessage>& msgs, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) ASSERT_EQ(d.Run(msgs[i]), kLzsSuccess) << "message " << i;
  }
  DwlKernel k;
  DwlDriver d;
};

// Everything a refused command must leave as it was.
struct Snapshot {
  u16 flags;
  u32 arena;
  tPlcMemPtr tdt;
  std::vector<tLzsSegTabEntry> slots;
  RiBytes image;
  static Snapshot Take() {
    Snapshot s{wLzsSysFlags_g, ArenaInUse(), pTaskDefSeg_g, {}, FileBytes(kLzsStorageName)};
    for (u16 i = 0; i < LzsTdtProgCount(); ++i)
      if (tLzsSegTabEntry* t = TableOfTask(i)) s.slots.insert(s.slots.end(), t, t + LzsSegRecord(i)->cSegTabEntrys);
    return s;
  }
  void ExpectSame(const Snapshot& o) const {
    EXPECT_EQ(flags & ~kLzsSysError, o.flags & ~kLzsSysError);
    EXPECT_EQ(arena, o.arena);
    EXPECT_EQ(tdt, o.tdt);
    ASSERT_EQ(slots.size(), o.slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(slots[i].m_pPrimarySeg, o.slots[i].m_pPrimarySeg) << i;
      EXPECT_EQ(slots[i].m_pSecundarySeg, o.slots[i].m_pSecundarySeg) << i;
    }
    EXPECT_EQ(image, o.image);
  }
};

TEST_F(Dwl, BuildsLinksCompletesAndRuns) {
  RiResource res = CounterResource();
  auto msgs = res.Download();
  RunRange(msgs, 0, msgs.size());
  // The last segment finished the resource and preset the completion.
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysValidResource));
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysDownload));
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysPreset));
  EXPECT_EQ(pCmdBuffers_g[0].bCmdBuff[0], kLzsCmdDwlCompletion);
  // (The earlier kernel reports the completed download only from the completion.)
  if (kLegacyGeneration)
    EXPECT_EQ(states_l, (std::vector<u8>{kLzsStateDwlPrepare, kLzsStateDwlLastSeg}));
  else
    EXPECT_EQ(states_l, (std::vector<u8>{kLzsStateDwlPrepare, kLzsStateDwlLastSeg, kLzsStateDwlComplete}));

  ASSERT_EQ(d.Complete(), kLzsSuccess);
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysDownload));
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysValidResource));
  EXPECT_FALSE(FileBytes(kLzsStorageName).empty());

  // The table as rebuilt from the image: 9 + 5 entries.
  const tLzsResourceSegmentTables& r = *LzsSegRecord(0);
  ASSERT_EQ(r.cSegTabEntrys, 14);
  EXPECT_EQ(r.nPgmNum, 1);
  EXPECT_EQ(r.TaskData.m_MainInst, kCounterInst);
  EXPECT_EQ(r.TaskData.m_SegInstStack, 10);
  EXPECT_EQ(r.TaskData.m_SegExtAEs, 13);
  const tLzsSegTabEntry* t = TableOfTask(0);
  EXPECT_EQ(SegBytes(t[kCounterCode].m_pPrimarySeg), res.programs[0].segs[0].second);
  // The instance's data segment made from the linker table: in/out 10 00, secondary = code.
  EXPECT_EQ(SegBytes(t[kCounterInst].m_pPrimarySeg), (RiBytes{10, 0, 1, 8, u8(kCounterCode), 0, 0, 0, 0x10, 0x00}));
  EXPECT_EQ(t[kCounterInst].m_pSecundarySeg, t[kCounterCode].m_pPrimarySeg);  // instance -> code
  EXPECT_EQ(t[kCounterCode].m_pSecundarySeg, t[kCounterCode + 1].m_pPrimarySeg);  // code -> init
  // Kernel segments: help segment, stacks with the entry's sizes, type stack with count 0.
  struct Kern {
    u16 slot;
    u16 size;
    u8 type;
  };
  for (Kern e : {Kern{3, 512, kPlcSegNcHelp}, Kern{10, 8 * 12 + 8, kPlcSegInstStack}, Kern{11, 72, kPlcSegAEStack},
                 Kern{12, 72, kPlcSegExtAE}, Kern{13, 72, kPlcSegExtAEs}}) {
    RiBytes seg = SegBytes(t[e.slot].m_pPrimarySeg);
    EXPECT_EQ(RiBytes(seg.begin(), seg.begin() + 6), (RiBytes{u8(e.size), u8(e.size >> 8), e.type, 8, 0, 0})) << e.slot;
  }
  const u8* types = LzsPtr(t[11].m_pSecundarySeg);
  EXPECT_EQ(RiBytes(types, types + 10), (RiBytes{26, 0, kPlcSegAETypeStck, 8, 0, 0, 0, 0, 0, 0}));
  // The process image in the retentive area, registered with its data behind the header.
  EXPECT_EQ(ResourceGlobalData_g.m_pProcImage, VEXA_IO_ADDR);
  EXPECT_EQ(pProcImgSeg_l, VEXA_IO_ADDR + 8);
  EXPECT_EQ(wProcImgSegSize_l, 8);
  EXPECT_EQ(ProcImgSegNum_l, 1);

  // Cold start and three scheduler passes: the counter starts at its initial 16.
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysRun));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, kCounterInst)) + 8), 19);
}

TEST_F(Dwl, MultiSegmentBlocksBuildTheSameResource) {
  RiResource res = CounterResource();
  ASSERT_EQ(d.Download(res, true), kLzsSuccess);
  EXPECT_EQ(SegBytes(SlotOf(0, kCounterCode + 2)), res.programs[0].segs[2].second);
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, kCounterInst)) + 8), 17);
}

TEST_F(Dwl, RefusedCommandsLeaveTheResourceAsItWas) {
  ASSERT_EQ(d.Download(CounterResource()), kLzsSuccess);
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  const tPlcMemPtr data = SlotOf(0, kCounterInst);
  struct Case {
    const char* what;
    RiBytes command;
    bool running;
    bool loggedIn;
    u8 result;
  };
  RiBytes seg = RiSegment(kPlcSegSource, {1, 2});
  const Case cases[] = {
      {"download while running", RiCommand(4, {0x00, 0x01}), true, true, kLzsModeErr},
      {"download before login", RiCommand(4, {0x00, 0x01}), false, false, kLzsModeErr},
      {"no TDT size", RiCommand(4, {0x40}), false, true, kLzsParamValueError},
      {"incremental download with a TDT smaller than its header", RiCommand(4, {0x20, 0x00, 0x01, 0x00}), false, true,
       kLzsDwnldError},
      {"TDT smaller than its header", RiCommand(4, {0x20, 0x00}), false, true, kLzsDwnldError},
      {"program without download", RiDwlProgram(1).command, false, true, kLzsModeErr},
      {"segment without download", RiDwlSegment(1, 4, seg).command, false, true, kLzsModeErr},
      {"multi-segment without download", RiDwlMulti(1, {{4, seg}}).command, false, true, kLzsModeErr},
      {"TDT continuation from the network", RiCommand(131, {0, 0, 1, 0}), false, true, kLzsModeErr},
      {"segment continuation from the network", RiCommand(133, {8, 0, 0, 0, 1, 0, 4, 0, 0, 0, 1, 0}), false, true,
       kLzsModeErr},
      {"multi continuation from the network", RiCommand(137, {1, 0, 8, 0, 1, 0, 0, 0, 1, 0}), false, true,
       kLzsModeErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.running) LzsCtlSetState(0);
    LzsSysSetStatus(kLzsSysLoggedIn, c.loggedIn ? 1 : 0);
    Snapshot before = Snapshot::Take();
    tLzsPSCmd cmd = d.Load(c.command);
    EXPECT_EQ(d.Exec(cmd), c.result);
    EXPECT_FALSE(pCmdBuffers_g[0].fPrestCmd);
    Snapshot::Take().ExpectSame(before);
    LzsSysSetStatus(kLzsSysLoggedIn, 1);
    if (c.running) {
      ASSERT_TRUE(LzsSysGetStatus(kLzsSysRun));
    }
  }
  EXPECT_EQ(SlotOf(0, kCounterInst), data);
}

TEST_F(Dwl, CompletionWhileRunningOnlyStoresTheImage) {
  ASSERT_EQ(d.Download(CounterResource()), kLzsSuccess);
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
  std::remove(kLzsStorageName);
  Snapshot before = Snapshot::Take();
  tLzsPSCmd cmd = d.Load(RiCommand(kLzsCmdDwlCompletion));
  cmd.m_fSendRec = 0;  // as the kernel presets it
  EXPECT_EQ(d.Exec(cmd), kLzsSuccess);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysRun));
  before.image = FileBytes(kLzsStorageName);
  EXPECT_FALSE(before.image.empty());
  Snapshot::Take().ExpectSame(before);
  ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, kCounterInst)) + 8), 18);
}

// The earlier kernel answers 0 (and writes nothing).
TEST_F(Dwl, CompletionWithoutAResourceReportsNoValidProgram) {
  tLzsPSCmd cmd = d.Load(RiCommand(kLzsCmdDwlCompletion));
  cmd.m_fSendRec = 0;
  EXPECT_EQ(d.Exec(cmd), kLegacyGeneration ? kLzsSuccess : kLzsInvalidPgm);
  EXPECT_TRUE(FileBytes(kLzsStorageName).empty());
}


TEST_F(Dwl, SegmentCommandsAreCheckedBeforeAnyDataArrives) {
  RiResource res = CounterResource();
  auto msgs = res.Download();
  RunRange(msgs, 0, 2);  // TDT and program 1
  RiBytes seg = RiSegment(kPlcSegSource, {1, 2, 3});
  struct Case {
    const char* what;
    RiBytes command;
    u8 result;
  };
  const RiBytes big = {0x00, 0x00, 0x20, 0x00, 1, 0, 4, 0};  // 2 MiB
  const Case cases[] = {
      {"another program", RiDwlSegment(2, 4, seg).command, kLzsInvalidPgmNr},
      {"number equal to the table size", RiDwlSegment(1, 14, seg).command, kLzsInvalidSegNr},
      {"help segment's slot", RiDwlSegment(1, 3, seg).command, kLzsSegDuplicate},
      {"stack slot", RiDwlSegment(1, 10, seg).command, kLzsSegDuplicate},
      {"shorter than a header", RiCommand(6, {5, 0, 0, 0, 1, 0, 4, 0}), kLzsDwnldError},
      {"short parameters", RiCommand(6, {5, 0, 0, 0, 1, 0}), kLzsParamValueError},
      {"more than the arena", RiCommand(6, big), kLzsNoMem},
      {"multi for another program", RiDwlMulti(2, {{4, seg}}).command, kLzsInvalidPgmNr},
      {"program not in the TDT", RiDwlProgram(7).command, kLzsInvalidPgmNr},
      {"program loaded again", RiDwlProgram(1).command, kLzsInvalidPgmNr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u32 arena = ArenaInUse();
    tLzsPSCmd cmd = d.Load(c.command);
    EXPECT_EQ(d.Exec(cmd), c.result);
    EXPECT_FALSE(pCmdBuffers_g[0].fPrestCmd);
    EXPECT_EQ(ArenaInUse(), arena);
    EXPECT_EQ(SlotOf(0, 4), 0u);
  }
  // The program still takes its segments.
  RunRange(msgs, 2, msgs.size());
  EXPECT_EQ(d.Complete(), kLzsSuccess);
}

TEST_F(Dwl, ReceivedSegmentsMustDescribeExactlyTheirBytes) {
  RiResource res = CounterResource();
  auto msgs = res.Download();
  RunRange(msgs, 0, 2);
  RiBytes good = RiSegment(kPlcSegSource, {1, 2, 3, 4});
  auto with = [&](auto edit) {
    RiBytes b = good;
    edit(b);
    return b;
  };
  struct Case {
    const char* what;
    RiBytes seg;
    u8 result;
  };
  const Case cases[] = {
      {"size field larger", with([](RiBytes& b) { b[0] = 13; }), kLzsDwnldError},
      {"size field smaller", with([](RiBytes& b) { b[0] = 11; }), kLzsDwnldError},
      {"header size 5", with([](RiBytes& b) { b[3] = 5; }), kLzsDwnldError},
      {"header beyond the segment", with([](RiBytes& b) { b[3] = 13; }), kLzsDwnldError},
      {"process image", with([](RiBytes& b) { b[2] = kPlcSegPI; }), kLzsInvalidSegType},
      {"network image", with([](RiBytes& b) { b[2] = kPlcSegNI; }), kLzsInvalidSegType},
      {"native code size beyond the bytes", RiBytes{12, 0, 24, 12, 0, 0, 0, 0, 13, 0, 0, 0}, kLzsDwnldError},
  };
  u32 arena = ArenaInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d.Run(RiDwlSegment(1, 4, c.seg)), c.result);
    EXPECT_EQ(SlotOf(0, 4), 0u);
    EXPECT_EQ(ArenaInUse(), arena);
  }
  // Fewer bytes than announced: the command says 12, the data phase ends after 8.
  RiMessage m = RiDwlSegment(1, 4, good);
  m.data.resize(8);
  EXPECT_EQ(d.Run(m), kLzsDwnldError);
  EXPECT_EQ(ArenaInUse(), arena);
  // A native-code segment whose u32 size matches is stored like any other.
  RiBytes nc = RiNativeCode({0xE1, 0x2F, 0xFF, 0x1E}, 0);
  EXPECT_EQ(d.Run(RiDwlSegment(1, 4, nc)), kLzsSuccess);
  EXPECT_EQ(RiBytes(LzsPtr(SlotOf(0, 4)), LzsPtr(SlotOf(0, 4)) + nc.size()), nc);
}

TEST_F(Dwl, MultiSegmentBlockShorterThanAnnouncedKeepsWhatCameBefore) {
  RiResource res = CounterResource();
  auto msgs = res.Download();
  RunRange(msgs, 0, 2);
  RiBytes a = RiSegment(kPlcSegSource, {1, 2});
  RiMessage m = RiDwlMulti(1, {{4, a}});
  LeSet16(m.command.data() + 6, 2);  // two segments announced, one sent
  EXPECT_EQ(d.Run(m), kLzsDwnldError);
  EXPECT_EQ(SegBytes(SlotOf(0, 4)), a);
  EXPECT_EQ(d.Run(RiDwlSegment(1, 4, a)), kLzsSegDuplicate);

  struct Case {
    const char* what;
    RiBytes block;
    u8 result;
  };
  RiBytes seg = RiSegment(kPlcSegSource, {7});
  RiBytes cut = {9, 0};
  cut.insert(cut.end(), seg.begin(), seg.end() - 1);
  RiBytes zero = {9, 0, 0, 0, 3, 8, 0, 0};
  const Case cases[] = {
      {"segment cut by the block end", cut, kLzsDwnldError},
      {"header size 0", RiBytes{9, 0, 9, 0, 3, 0, 0, 0, 1}, kLzsInvalidSegNr},
      {"size 0", zero, kLzsInvalidSegNr},
      {"number outside the table", RiBytes{14, 0, 9, 0, 3, 8, 0, 0, 1}, kLzsInvalidSegNr},
      {"only a number", RiBytes{9, 0}, kLzsDwnldError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u32 arena = ArenaInUse();
    RiBytes params = {1, 0, u8(c.block.size()), u8(c.block.size() >> 8), 1, 0};
    EXPECT_EQ(d.Run({RiCommand(24, params), c.block}), c.result);
    EXPECT_EQ(SlotOf(0, 9), 0u);
    EXPECT_EQ(ArenaInUse(), arena);
  }
}

TEST_F(Dwl, TransportFailureInADataPhaseFreesItsBuffer) {
  RiResource res = CounterResource();
  auto msgs = res.Download();
  RunRange(msgs, 0, 2);
  u32 arena = ArenaInUse();
  tLzsPSCmd cmd = d.Load(msgs[2].command);
  ASSERT_EQ(d.Exec(cmd), kLzsSuccess);
  tLzsPSCmd cont;
  ASSERT_TRUE(d.TakePreset(cont));
  EXPECT_EQ(d.Exec(cont), kLzsSuccess);  // nothing yet: preset again, no receipt
  EXPECT_EQ(cont.m_fSendRec, 0);
  ASSERT_TRUE(d.TakePreset(cont));
  ResClockAdvance(kLzsDataPhaseTimeout + 100);
  EXPECT_EQ(d.Exec(cont), kLzsNetError);
  EXPECT_EQ(cont.m_fSendRec, 255);
  EXPECT_EQ(ArenaInUse(), arena);
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysValidResource));
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysComError));
}

TEST_F(Dwl, TdtAndProgramEntriesAreChecked) {
  struct Case {
    const char* what;
    void (*edit)(RiResource&, RiBytes& tdt);
    u8 tdtResult;
    u8 programResult;
  };
  const Case cases[] = {
      {"more programs than the table holds", [](RiResource&, RiBytes& t) { t[8 + 72] = 2; }, kLzsDwnldError, 0},
      {"size field differs from the bytes", [](RiResource&, RiBytes& t) { t[0] ^= 1; }, kLzsDwnldError, 0},
      {"header size 4", [](RiResource&, RiBytes& t) { t[3] = 4; }, kLzsDwnldError, 0},
      {"table beyond 8191 entries",
       [](RiResource& r, RiBytes& t) {
         r.programs[0].maxSeg = 8187;
         t = r.Tdt();
       },
       kLzsDwnldError, 0},
      {"highest segment number 2",
       [](RiResource& r, RiBytes& t) {
         r.programs[0].maxSeg = 2;
         t = r.Tdt();
       },
       kLzsSuccess, kLzsDwnldError},
      {"instance stack beyond 64 KiB",
       [](RiResource& r, RiBytes& t) {
         r.programs[0].instStack = 6000;
         t = r.Tdt();
       },
       kLzsSuccess, kLzsDwnldError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RiResource res = CounterResource();
    RiBytes tdt = res.Tdt();
    c.edit(res, tdt);
    u32 arena = ArenaInUse();
    ASSERT_EQ(d.Run(RiDwlResource(tdt)), c.tdtResult);
    if (c.tdtResult) {
      EXPECT_FALSE(LzsSysGetStatus(kLzsSysDownload));
      EXPECT_EQ(ArenaInUse(), arena);
      continue;
    }
    EXPECT_EQ(d.Run(RiDwlProgram(1)), c.programResult);
    // The failed program takes no segment.
    EXPECT_EQ(d.Run(res.Download()[2]), kLzsInvalidPgmNr);
  }
}

TEST_F(Dwl, ProgramZeroProcessImageNumber205IsReplaced) {
  struct Case {
    std::vector<u16> numbers;
    u16 expect;
  };
  const Case cases[] = {{{0}, 1}, {{0, 1}, 44}, {{1, 0}, 44}, {{0, 2}, 1}};
  for (const Case& c : cases) {
    RiResource res;
    for (u16 n : c.numbers) {
      RiProgram p;
      p.number = n;
      p.piSeg = n == 0 ? 205 : 44;
      res.programs.push_back(p);
    }
    ASSERT_EQ(d.Run(res.Download()[0]), kLzsSuccess);
    u16 p0 = LzsGetProgramIndex(0);
    EXPECT_EQ(LeGet16(LzsPtr(pTaskDefTab_g) + 128 + 106 * p0 + 62), c.expect) << c.numbers.size();
  }
}

TEST_F(Dwl, TaskStatesAfterTheDownload) {
  RiResource res;
  RiProgram p0, p1, p2;
  p0.number = 0;
  p0.maxSeg = 4;
  p0.Seg(4, RiSegment(kPlcSegSource, {0}));
  p1.number = 1;
  p1.maxSeg = 9;
  p1.Pou(kCounterCode, "RET", kCounterInst);
  p2 = p1;
  p2.number = 2;
  p2.taskType = kTaskTimer;
  p2.period = 100;
  res.programs = {p0, p1, p2};
  for (const RiMessage& m : res.Download()) ASSERT_EQ(d.Run(m), kLzsSuccess);
  // Before the completion rebuilds it from the image: program 0 and the timer task sleep.
  EXPECT_EQ(LzsSegRecord(0)->wTaskState, kTaskStateSleep);
  EXPECT_EQ(LzsSegRecord(1)->wTaskState, kTaskStateWait);
  EXPECT_EQ(LzsSegRecord(2)->wTaskState, kTaskStateSleep);
  EXPECT_EQ(wNonSleepingTasks_g, 1);
  EXPECT_EQ(LzsSegRecord(2)->dTimeSpec, 100u);
  ASSERT_EQ(d.Complete(), kLzsSuccess);
  // After the restore program 0 waits.
  EXPECT_EQ(LzsSegRecord(0)->wTaskState, kTaskStateWait);
  EXPECT_EQ(LzsSegRecord(2)->wTaskState, kTaskStateSleep);
  EXPECT_EQ(wNonSleepingTasks_g, 1);
}

TEST_F(Dwl, ProgramZeroGlobalsAreLinkedIntoFreeSlotsOnly) {
  RiResource res;
  RiProgram p0, p1;
  p0.number = 0;
  p0.maxSeg = 6;
  p0.Seg(0, RiSegment(kPlcSegSource, {'g'}))
      .Seg(4, RiSegment(kPlcSegData, {1, 2}))
      .Seg(kSlot5, RiSegment(kPlcSegData, {3, 4}))
      .Seg(6, RiSegment(kPlcSegInstanceTable2, {}));
  p1.number = 1;
  p1.maxSeg = 12;
  p1.mainInst = 11;
  p1.Pou(8, "RET", 11);
  p1.Seg(0, RiSegment(kPlcSegSource, {'p'})).Seg(kSlot5, RiSegment(kPlcSegData, {9, 9}));
  res.programs = {p0, p1};
  auto msgs = res.Download();
  RunRange(msgs, 0, msgs.size());
  tLzsSegTabEntry* g = TableOfTask(0);
  tLzsSegTabEntry* t = TableOfTask(1);
  EXPECT_EQ(t[4].m_pPrimarySeg, g[4].m_pPrimarySeg);             // linked
  EXPECT_NE(t[kSlot5].m_pPrimarySeg, g[kSlot5].m_pPrimarySeg);   // its own segment stays
  EXPECT_EQ(SegBytes(t[kSlot5].m_pPrimarySeg), p1.segs[4].second);
  EXPECT_NE(t[0].m_pPrimarySeg, g[0].m_pPrimarySeg);             // sources are never shared
  EXPECT_EQ(t[6].m_pPrimarySeg, 0u);                             // nor linker tables
  // The earlier kernel does not record the last global linked.
  EXPECT_EQ(nLastSegPgm0Linked_g, kLegacyGeneration ? 0 : 4);
  // Program 1 after program 0 keeps its own segment in a slot the image gives to program 0's
  // global: the image cannot hold it, so the save fails and the downloaded resource stays (the
  // earlier kernel's command server marks it invalid for the failed completion).
  RiBytes before = FileBytes(kLzsStorageName);
  EXPECT_EQ(d.Complete(), kLzsPersSaveFailed);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysValidResource) != 0, !kLegacyGeneration);
  EXPECT_EQ(FileBytes(kLzsStorageName), before);
  EXPECT_EQ(SegBytes(TableOfTask(1)[kSlot5].m_pPrimarySeg), p1.segs[4].second);
}

TEST_F(Dwl, ExistingDataSegmentKeepsItsValuesOnlySpecialBytesAreRefreshed) {
  RiResource res;
  RiProgram p;
  p.maxSeg = 9;
  RiInit init{{0x11, 0x11}, {0x22}, 2, {0x33}, {0x44}};
  p.Seg(5, RiCode("RET", 6));
  p.Seg(6, RiInitSegment(init, 5));
  // The instance's data segment arrives first, with values of its own.
  p.Seg(8, RiSegment(kPlcSegData, {0xA1, 0xA2, 0xA3, 0xEE, 0xEE, 0xA4, 0xA5}, 8, 5));
  p.Seg(7, RiLinkerTable({{8, 6, {0x5A, 0x5B}}}));
  res.programs = {p};
  auto msgs = res.Download();
  RunRange(msgs, 0, msgs.size());
  EXPECT_EQ(SegBytes(SlotOf(0, 8)), (RiBytes{15, 0, 1, 8, 5, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0x5A, 0x5B, 0xA4, 0xA5}));
}

TEST_F(Dwl, LinkerTablesAndChainsAreChecked) {
  struct Case {
    const char* what;
    std::vector<std::pair<u16, RiBytes>> segs;
    u8 result;
  };
  RiInit init{{1, 2}, {}, 0, {}, {}};
  RiBytes code = RiCode("RET", 6);
  RiBytes initSeg = RiInitSegment(init, 5);
  RiBytes badCount = RiLinkerTable({{8, 6, {}}});
  badCount[6] = 2;  // two entries announced, one present
  RiBytes badEntry = RiLinkerTable({{8, 6, {}}});
  badEntry[8] = 40;  // entry size beyond the table
  RiBytes shortInit = initSeg;
  shortInit[6] = 200;  // in/out section beyond the init segment
  RiBytes ncLoop = RiSegment(kPlcSegNativeCode2, {}, 8, 9);  // names itself
  RiBytes initNc = RiInitSegment(init, 10);
  const Case cases[] = {
      {"linker tables that loop", {{5, code}, {6, initSeg}, {7, RiLinkerTable({{8, 6, {}}}, 9)},
                                   {9, RiLinkerTable({}, 7)}}, kLzsDwlNoLinkerTableError},
      {"chain to a segment that is no linker table", {{5, code}, {6, initSeg}, {7, RiLinkerTable({}, 5)}},
       kLzsDwlNoLinkerTableError},
      {"more entries than the table holds", {{5, code}, {6, initSeg}, {7, badCount}}, kLzsDwnldError},
      {"entry beyond the table", {{5, code}, {6, initSeg}, {7, badEntry}}, kLzsDwnldError},
      {"missing init segment", {{5, code}, {7, RiLinkerTable({{8, 6, {}}})}}, kLzsDwlReadSegAddrError},
      {"init segment of another type", {{5, code}, {6, code}, {7, RiLinkerTable({{8, 6, {}}})}},
       kLzsDwlNoLinkerTableError},
      {"sections beyond the init segment", {{5, code}, {6, shortInit}, {7, RiLinkerTable({{8, 6, {}}})}},
       kLzsDwnldError},
      {"special bytes not as announced", {{5, code}, {6, initSeg}, {7, RiLinkerTable({{8, 6, {1}}})}},
       kLzsGeneralError},
      {"existing data segment of another size",
       {{5, code}, {6, initSeg}, {8, RiSegment(kPlcSegData, {1}, 8, 5)}, {7, RiLinkerTable({{8, 6, {}}})}},
       kLzsDwlDSSizeError},
      {"existing data segment with header size 10",
       {{5, code}, {6, initSeg}, {8, RiSegment(kPlcSegData, {1, 2}, 10, 5)}, {7, RiLinkerTable({{8, 6, {}}})}},
       kLzsDwlAlignmentError},
      {"native-code chain that loops",
       {{5, code}, {6, initNc}, {10, RiNativeCode({0}, 9)}, {9, ncLoop}, {7, RiLinkerTable({{8, 6, {}}})}},
       kLzsDwlReadSegAddrError},
      {"secondary number outside the table", {{5, RiCode("RET", 40)}}, kLzsDwnldError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RiResource res;
    RiProgram p;
    p.maxSeg = 12;
    p.segs = c.segs;
    res.programs = {p};
    auto msgs = res.Download();
    RunRange(msgs, 0, msgs.size() - 1);
    EXPECT_EQ(d.Run(msgs.back()), c.result);
    EXPECT_FALSE(LzsSysGetStatus(kLzsSysValidResource));
    EXPECT_TRUE(LzsSysGetStatus(kLzsSysError));
    EXPECT_FALSE(pCmdBuffers_g[0].fPrestCmd);
  }
}

TEST_F(Dwl, NativeCodeChainGivesTheDataSegmentItsCode) {
  RiResource res;
  RiProgram p;
  p.maxSeg = 12;
  RiInit init{{1, 2}, {}, 0, {}, {}};
  p.Seg(kSlot5, RiCode("RET", 6))
      .Seg(6, RiInitSegment(init, 10))
      .Seg(10, RiNativeCode({0xE1, 0x2F, 0xFF, 0x1E}, 11))
      .Seg(11, RiSegment(kPlcSegNativeCode2, {0}, 8, kSlot5))
      .Seg(7, RiLinkerTable({{8, 6, {}}}));
  res.programs = {p};
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  // The data segment names the code behind the native-code chain; the instance runs interpreted.
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, 8)) + 4), kSlot5);
  EXPECT_EQ(TableOfTask(0)[8].m_pSecundarySeg, SlotOf(0, kSlot5));
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  EXPECT_EQ(LzsIpRunCycle(), kLzsSuccess);
}

TEST_F(Dwl, NewDownloadReleasesTheOldResource) {
  u32 empty = ArenaInUse();
  RiResource res = CounterResource();
  RiProgram p0;
  p0.number = 0;
  p0.maxSeg = 6;
  p0.Seg(4, RiSegment(kPlcSegData, {1, 2})).Seg(6, RiSegment(kPlcSegData, {3, 4}));
  res.programs.insert(res.programs.begin(), p0);
  res.programs[1].maxSeg = 12;
  res.programs[1].segs.clear();
  res.programs[1].Pou(9, "RET", 8);
  res.niSize = 32;
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  EXPECT_EQ(TableOfTask(1)[4].m_pPrimarySeg, TableOfTask(0)[4].m_pPrimarySeg);
  // Command 4 deletes it: every segment once, the arena back to where it was.
  tLzsPSCmd cmd = d.Load(RiCommand(4, {0x00, 0x01}));
  ASSERT_EQ(d.Exec(cmd), kLzsSuccess);
  tLzsPSCmd cont;
  ASSERT_TRUE(d.TakePreset(cont));
  // Only the armed TDT buffer of 256 bytes is left: its block and the header of the free rest.
  EXPECT_EQ(ArenaInUse(), empty + 256 + 20 + 16);
  EXPECT_EQ(pProcImgSeg_l, 0u);
  EXPECT_EQ(fDwlIsPIallocated_g, 0);
}

}  // namespace
