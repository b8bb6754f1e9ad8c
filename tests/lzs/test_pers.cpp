// Program image: the file layout written by hand for a tiny resource, damaged images, save
// failures, and resources that read back whatever program 0's position.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "lzs/online/lzs_ctl.h"
#include "lzs/sched/lzs_event.h"
#include "oem/lzs_env_pers.h"
#include "tests/lzs/test_dwl_kit.h"

namespace {

RiBytes ReadFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return RiBytes(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const char* path, const RiBytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// CRC-16/XMODEM bit by bit, independent of the kernel's table.
u16 Crc(const RiBytes& b, size_t n) {
  u16 c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= u16(b[i] << 8);
    for (int k = 0; k < 8; ++k) c = u16(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
  }
  return c;
}
// Puts the CRC of everything before the last two bytes into them.
void Seal(RiBytes& img) { LeSet16(img.data() + img.size() - 2, Crc(img, img.size() - 2)); }

size_t Count(const RiBytes& hay, const std::string& needle) {
  size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

RiBytes Text(const std::string& s) { return RiBytes(s.begin(), s.end()); }

// Program 1 with a source segment in slot 0 and its code in slot 4; four stacks at 5 .. 8.
RiResource Tiny() {
  RiResource res;
  RiProgram p;
  p.maxSeg = 4;
  p.mainInst = 4;
  p.Seg(0, RiSegment(kPlcSegSource, {'S'})).Seg(4, RiCode("RET", 0));
  res.programs = {p};
  return res;
}

struct Pers : ::testing::Test {
  DwlKernel k;
  DwlDriver d;
};

TEST(PersCrc, IsXmodem) {
  LzsInitializeCRCLookup();
  dwPersistenceCRC = 0;
  for (char c : std::string("123456789")) LzsPersCRCByte(u8(c));
  EXPECT_EQ(dwPersistenceCRC, 0x31C3u);
}

TEST_F(Pers, ImageOfATinyResourceByteByByte) {
  RiResource res = Tiny();
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  RiBytes expect = {0xE2, 0xCA, 242, 0};
  RiBytes tdt = res.Tdt();
  expect.insert(expect.end(), tdt.begin(), tdt.end());
  // Frame: stacks 5, 6, 7, 8; 9 entries; program 1; main instance 4.
  expect.insert(expect.end(), {5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 1, 0, 4, 0});
  // Slot 0, then slot 4; slots 1 (process image), 2, 3 and the stacks carry nothing. The earlier
  // kernel's image carries slot 2 (empty here) and leaves out 3 and 5 (a stack here).
  for (size_t i : {0, 1}) {
    const RiBytes& seg = res.programs[0].segs[i].second;
    if (kLegacyGeneration && i == 1) expect.push_back(0);
    expect.insert(expect.end(), {1, u8(seg.size()), 0, 0, 0});
    expect.insert(expect.end(), seg.begin(), seg.end());
  }
  expect.insert(expect.end(), {0xE2, 0xCA, 0x02, 0x00, 0, 0});
  Seal(expect);
  EXPECT_EQ(ReadFile(kLzsStorageName), expect);
  EXPECT_EQ(LzsGetPersistenceLength(), expect.size());
}

TEST_F(Pers, DamagedImagesAreRefusedAndReported) {
  ASSERT_EQ(d.Download(Tiny()), kLzsSuccess);
  const RiBytes good = ReadFile(kLzsStorageName);
  const size_t trailer = good.size() - 6;
  const size_t frame = 4 + 242;
  struct Case {
    const char* what;
    void (*edit)(RiBytes&, size_t frame, size_t trailer);
    u8 result;
  };
  const Case cases[] = {
      {"unchanged", [](RiBytes&, size_t, size_t) {}, kLzsSuccess},
      {"version 3 with its CRC", [](RiBytes& b, size_t, size_t t) { b[t + 2] = 3, Seal(b); }, kLzsPersVersionMismatch},
      {"CRC wrong", [](RiBytes& b, size_t, size_t) { b.back() ^= 0x40; }, kLzsPersCRCFailed},
      {"segment byte flipped", [](RiBytes& b, size_t f, size_t) { b[f + 14 + 5 + 8] ^= 1; }, kLzsPersCRCFailed},
      {"start magic", [](RiBytes& b, size_t, size_t) { b[0] = 0; }, kLzsPersCRCFailed},
      {"trailer word", [](RiBytes& b, size_t, size_t t) { b[t] = 0, Seal(b); }, kLzsPersVersionMismatch},
      {"cut inside the last segment", [](RiBytes& b, size_t, size_t t) { b.resize(t - 3); }, kLzsPersVersionMismatch},
      {"cut behind the TDT", [](RiBytes& b, size_t f, size_t) { b.resize(f); }, kLzsPersCRCFailed},
      // The earlier kernel reads only the magic it writes, and always checks version and CRC.
      {"earlier magic without any check",
       [](RiBytes& b, size_t, size_t t) {
         b[0] = b[t] = 0x8F, b[1] = b[t + 1] = 0xB3;
         b.back() ^= 0xFF;
       },
       kLzsPersReadsOldMagic ? kLzsSuccess : kLzsPersCRCFailed},
      {"earlier magic as the trailer only",
       [](RiBytes& b, size_t, size_t t) {
         b[t] = 0x8F, b[t + 1] = 0xB3;
         b.back() ^= 0xFF;
       },
       kLzsPersReadsOldMagic ? kLzsSuccess : kLzsPersVersionMismatch},
      {"frame of another program", [](RiBytes& b, size_t f, size_t) { b[f + 10] = 2, Seal(b); }, kLzsDwnldError},
      {"segment size field not its record's",
       [](RiBytes& b, size_t f, size_t) { b[f + 14 + 5] = 8, Seal(b); }, kLzsDwnldError},
      {"TDT length beyond the table", [](RiBytes& b, size_t, size_t) { b[2] = 8, Seal(b); }, kLzsPersCRCFailed},
      {"table with 8192 entries", [](RiBytes& b, size_t f, size_t) { b[f + 8] = 0, b[f + 9] = 0x20, Seal(b); },
       kLzsPersCRCFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RiBytes img = good;
    c.edit(img, frame, trailer);
    WriteFile(kLzsStorageName, img);
    LzsSysSetStatus(kLzsSysError, 0);
    EXPECT_EQ(LzsRestoreSystem(kLzsStorageName), c.result);
    EXPECT_FALSE(LzsSysGetStatus(kLzsSysRestoring));
    EXPECT_EQ(LzsSysGetStatus(kLzsSysValidResource) != 0, c.result == kLzsSuccess);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysError) != 0, c.result != kLzsSuccess);
  }
}

TEST_F(Pers, MissingImageIsNoValidProgramWithoutError) {
  ASSERT_EQ(d.Download(Tiny()), kLzsSuccess);
  std::remove(kLzsStorageName);
  LzsSysSetStatus(kLzsSysError, 0);
  EXPECT_EQ(LzsRestoreSystem(kLzsStorageName), kLzsInvalidPgm);
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysValidResource));
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysError));
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysRestoring));
  EXPECT_EQ(LzsCtlSetState(1), kLzsInvalidPgm);
}

TEST_F(Pers, RestoreAtPowerUpRunsTheStoredResource) {
  RiResource res = CounterResource();
  RiProgram p0;
  p0.number = 0;
  p0.maxSeg = 4;
  p0.Seg(4, RiSegment(kPlcSegSource, {0}));
  res.programs.insert(res.programs.begin(), p0);
  res.programs[1].maxSeg = 12;
  res.programs[1].segs.clear();
  res.programs[1].mainInst = 11;
  res.programs[1].Pou(8, "LD_NEAR_2 8\nLDS_CONST_2 1\nADD_2\nST_NEAR_2 8\nRET", 11, {{0x10, 0x00}, {}, 0, {}, {}});
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  const RiBytes image = ReadFile(kLzsStorageName);

  // A new process: fresh kernel, the same working directory.
  ResKernelReset();
  LzsDwlInstallServices();
  LzsDwlInitDownload();
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysValidResource));
  ASSERT_EQ(LzsRestoreSystem(LzsEnvGetStorageName()), kLzsSuccess);
  EXPECT_EQ(LzsSegRecord(0)->wTaskState, kTaskStateWait);
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysDownload | kLzsSysRestoring | kLzsSysError));
  ASSERT_EQ(LzsColdStart(), kLzsSuccess);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(1, 11)) + 8), 18);
  EXPECT_EQ(ReadFile(kLzsStorageName), image);
}

// Programs 0 and 1 in either order: program 0's globals at 4 and 5 with a source at 0; program 1
// with its own source at 0 (kept), program 0's data linked into 4 and 5, its code above.
RiResource Shared(bool pgm0First) {
  RiResource res;
  res.niSize = 16;
  RiProgram p0, p1;
  p0.number = 0;
  p0.maxSeg = 6;
  p0.niSeg = 6;
  p0.Seg(0, RiSegment(kPlcSegSource, Text("P0SRC")))
      .Seg(4, RiSegment(kPlcSegData, Text("GLOBAL-A")))
      .Seg(kSlot5, RiSegment(kPlcSegData, Text("GLOBAL-B")));
  p1.number = 1;
  p1.maxSeg = 12;
  p1.mainInst = 11;
  p1.Seg(0, RiSegment(kPlcSegSource, Text("P1SRC")));
  // The instance's first word holds the handle 4 through which it reaches program 0's global.
  p1.Pou(8, "LD_FAR_2 8, 8\nLDS_CONST_2 1\nADD_2\nST_FAR_2 8, 8\nRET", 11, {{4, 0}, {}, 0, {}, {}});
  res.programs = pgm0First ? std::vector<RiProgram>{p0, p1} : std::vector<RiProgram>{p1, p0};
  return res;
}

TEST_F(Pers, ResourceReadsBackWhateverProgramZerosPosition) {
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "program 0 first" : "program 0 second");
    RiResource res = Shared(first);
    ASSERT_EQ(d.Download(res), kLzsSuccess);
    RiBytes img = ReadFile(kLzsStorageName);
    // Program 0's globals are stored once, program 1's own source is stored.
    EXPECT_EQ(Count(img, "GLOBAL-A"), 1u);
    EXPECT_EQ(Count(img, "GLOBAL-B"), 1u);
    EXPECT_EQ(Count(img, "P1SRC"), 1u);
    u16 i0 = LzsGetProgramIndex(0), i1 = LzsGetProgramIndex(1);
    EXPECT_EQ(SlotOf(i1, 4), SlotOf(i0, 4));
    EXPECT_EQ(SlotOf(i1, kSlot5), SlotOf(i0, kSlot5));
    EXPECT_EQ(RiBytes(LzsPtr(SlotOf(i1, 0)) + 8, LzsPtr(SlotOf(i1, 0)) + 13), Text("P1SRC"));
    EXPECT_NE(ResourceGlobalData_g.m_pNetImage, 0u);
    // The running program changes the global that program 0 owns.
    ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
    ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
    EXPECT_EQ(LzsPtr(SlotOf(i0, 4))[8], u8('G' + 1));
    LzsCtlSetState(0);
    while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpEventTaskRunCycle();
  }
}

TEST_F(Pers, FailedSaveKeepsThePreviousImageAndTheResource) {
  ASSERT_EQ(d.Download(Tiny()), kLzsSuccess);
  const RiBytes old = ReadFile(kLzsStorageName);
  RiResource other = CounterResource();
  other.project = "OTHER";

  // The downloaded resource stays; the previous image is never restored in its place. (The
  // earlier kernel's command server marks the resource invalid after a failed completion.)
  auto expectKept = [] {
    EXPECT_EQ(LzsTdtTable()->m_szPrjName, std::string("OTHER"));
    EXPECT_NE(SlotOf(0, kCounterInst), 0u);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysValidResource) != 0, !kLegacyGeneration);
    EXPECT_TRUE(LzsSysGetStatus(kLzsSysError));
  };
  // The storage cannot be opened.
  ASSERT_EQ(std::rename("data_flash", "data_flash.away"), 0);
  EXPECT_EQ(d.Download(other), kLzsPersSaveFailed);
  expectKept();
  ASSERT_EQ(std::rename("data_flash.away", "data_flash"), 0);
  EXPECT_EQ(ReadFile(kLzsStorageName), old);

  // The image cannot be completed.
  LzsPersSaveClose = [] { return u8(0); };
  EXPECT_EQ(d.Download(other), kLzsPersSaveFailed);
  LzsPersSetEnvHooks();
  expectKept();
  EXPECT_EQ(ReadFile(kLzsStorageName), old);
  if (kLegacyGeneration) return;
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  EXPECT_EQ(LzsIpRunCycle(), kLzsSuccess);
}

TEST_F(Pers, SegmentInASlotTheImageSkipsFailsTheSave) {
  ASSERT_EQ(d.Download(Tiny()), kLzsSuccess);
  const RiBytes old = ReadFile(kLzsStorageName);
  // Slot 2 (the earlier kernel's slot 5) and the process-image number carry no record: such a
  // segment would be lost.
  for (u16 slot : {u16(kLegacyGeneration ? 5 : 2), u16(1)}) {
    SCOPED_TRACE(slot);
    RiResource res = Tiny();
    res.programs[0].maxSeg = 5;
    res.programs[0].Seg(slot, RiSegment(kPlcSegSource, {'X'}));
    // The earlier kernel has put the process image into the program's own slot 1 before any
    // segment arrives: the segment is refused there at once.
    const bool taken = kLegacyGeneration && slot == 1;
    EXPECT_EQ(d.Download(res), taken ? u8(kLzsSegDuplicate) : kLzsPersSaveFailed);
    EXPECT_EQ(LzsSysGetStatus(kLzsSysValidResource) != 0, !kLegacyGeneration);
    EXPECT_EQ(ReadFile(kLzsStorageName), old);
    EXPECT_NE(SlotOf(0, slot), 0u);
  }
}

TEST_F(Pers, RestoreThatRunsOutOfMemoryFails) {
  ASSERT_EQ(d.Download(Tiny()), kLzsSuccess);
  RiBytes img = ReadFile(kLzsStorageName);
  // Slot 0 becomes a native-code segment almost as large as the arena: it passes the checks of the
  // image but cannot be allocated beside the rest of the resource.
  const size_t rec = 4 + 242 + 14;
  const u32 big = kLzsArenaSize - 1000;
  RiBytes nc(big, 0);
  nc[2] = kPlcSegNativeCode;
  nc[3] = 12;
  LeSet32(nc.data() + 8, big);
  RiBytes head = {1, 0, 0, 0, 0};
  LeSet32(head.data() + 1, big);
  img.erase(img.begin() + long(rec), img.begin() + long(rec + 5 + 9));
  img.insert(img.begin() + long(rec), nc.begin(), nc.end());
  img.insert(img.begin() + long(rec), head.begin(), head.end());
  Seal(img);
  WriteFile(kLzsStorageName, img);
  EXPECT_EQ(LzsRestoreSystem(kLzsStorageName), kLzsNoMem);
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysValidResource));
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysError));
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysRestoring));
}

}  // namespace
