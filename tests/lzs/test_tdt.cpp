// Task definition table: installing, refusing malformed tables, program lookup, deletion and the
// resource version record.
#include <gtest/gtest.h>

#include "tests/lzs/test_tdt_resource.h"

namespace {

struct Tdt : ::testing::Test {
  // The kernel keeps its tables, flags and arena in globals, so each test starts by emptying them;
  // otherwise a table installed by one test would still be there in the next.
  void SetUp() override { ResetKernelTables(); }
};

// The table's address depends on the header size: it lies at seg + 8 or seg + 10, and entry 3
// another 128 + 3 * 106 = 446 bytes on. Both sizes must give the same programs and records.
TEST_F(Tdt, InstallsBehindItsHeaderWithZeroedTaskRecords) {
  for (u8 hdr : {8, 10}) {
    SCOPED_TRACE(int(hdr));
    ResetKernelTables();
    TdtImage t = MakeTdt({{5}, {0}, {5}, {9}}, hdr);
    // A stale count, which the installation has to put back to 0.
    wPgmCount_g = 3;
    // Leftovers in the arena must not show in the records.
    tPlcMemPtr junk = LzsEnvMemAlloc(2000);
    std::memset(LzsPtr(junk), 0xEE, 2000);
    LzsEnvMemFree(junk);

    ASSERT_EQ(LzsTdtSetTaskDefSeg(t.seg, t.size), 0);
    EXPECT_EQ(LzsTdtSegGetAddr(), t.seg);
    EXPECT_EQ(LzsTdtGetAddr(), t.seg + hdr);
    EXPECT_EQ(wLzsSysFlags_g, kLzsSysTdt);
    EXPECT_EQ(wPgmCount_g, 0);
    EXPECT_EQ(LzsTdtProgCount(), 4);
    // The four records, one per entry, are compared as raw bytes, so that every field has to be
    // zero, whatever the record contains.
    const u8* recs = reinterpret_cast<const u8*>(LzsSegRecord(0));
    EXPECT_EQ(std::vector<u8>(recs, recs + 4 * sizeof(tLzsResourceSegmentTables)),
              std::vector<u8>(4 * sizeof(tLzsResourceSegmentTables), 0));
    EXPECT_EQ(LzsSegRecord(4), nullptr);

    EXPECT_EQ(LzsGetProgramIndex(5), 0);  // the first of two entries numbered 5
    EXPECT_EQ(LzsGetProgramIndex(0), 1);
    EXPECT_EQ(LzsGetProgramIndex(9), 3);
    EXPECT_EQ(LzsGetProgramIndex(1), 0xFFFF);
    EXPECT_EQ(LzsTdtEntry(3), reinterpret_cast<tPlcTaskDefEntry*>(t.Entry(3)));
    EXPECT_EQ(LzsTdtEntry(4), nullptr);
  }
}

TEST_F(Tdt, EmptyTableInstallsAndFindsNoProgram) {
  TdtImage t = MakeTdt({});
  ASSERT_EQ(LzsTdtSetTaskDefSeg(t.seg, t.size), 0);
  EXPECT_EQ(LzsTdtProgCount(), 0);
  EXPECT_EQ(LzsGetProgramIndex(0), 0xFFFF);
  EXPECT_EQ(LzsSegRecord(0), nullptr);
  EXPECT_EQ(LzsGetProgramIndexFromTable(0, 0), 0xFFFF);
}

TEST_F(Tdt, MalformedTablesAreRefusedAndNothingIsInstalled) {
  struct Case {
    const char* what;
    std::vector<TdtProg> progs;
    u8 hdr;
    int sizeDelta;     // bytes received beyond (or short of) the table
    int segSizeDelta;  // header m_SegSize beyond (or short of) the table
    u8 result;
  };
  // Each entry asks for a segment table of its highest segment number + 5 slots: 8186 + 5 = 8191
  // still fits, 8187 + 5 = 8192 does not, and 0xFFFF + 5 must not wrap to 4 in 16 bits and pass
  // for a small table.
  const Case cases[] = {
      {"fits exactly", {{1}, {2}}, 8, 0, 0, 0},
      {"larger segment", {{1}, {2}}, 8, 20, 20, 0},
      {"largest table", {{1, 8186}}, 8, 0, 0, 0},
      {"entries cut off by the bytes received", {{1}, {2}}, 8, -1, 0, 233},
      {"entries cut off by the segment size", {{1}, {2}}, 8, 0, -1, 233},
      {"table header cut off", {}, 8, -1, -1, 233},
      {"header size below six", {{1}}, 5, 0, 0, 233},
      {"table of more than 8191 entries", {{1}, {2, 8187}}, 8, 0, 0, 233},
      {"highest segment number at its limit", {{1}, {2, 0xFFFF}}, 8, 0, 0, 233},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetKernelTables();
    // The 20 spare bytes let the "larger segment" row announce 20 bytes more and still stay inside
    // the allocation.
    TdtImage t = MakeTdt(c.progs, c.hdr, 20);
    // Two programs behind an 8-byte header give 8 + 128 + 212 = 348, from which the deltas make
    // 347 or 368. MakeTdt counted the spare bytes in the segment header, so the header is written
    // anew.
    u32 table = c.hdr + 128 + 106 * u32(c.progs.size());
    LzsMemSetSegHeader(t.seg, {u16(table + c.segSizeDelta), kPlcSegTD, c.hdr, 0});
    // Measured after the image is allocated: a refusal has to keep no task records and must not
    // free the caller's segment either.
    u32 used = ArenaUsed();
    EXPECT_EQ(LzsTdtSetTaskDefSeg(t.seg, table + c.sizeDelta), c.result);
    if (c.result) {
      EXPECT_EQ(wLzsSysFlags_g, kLzsSysError);
      EXPECT_EQ(LzsTdtGetAddr(), 0u);
      EXPECT_EQ(LzsTdtProgCount(), 0);
      EXPECT_EQ(ArenaUsed(), used);
    } else {
      EXPECT_EQ(LzsTdtProgCount(), c.progs.size());
    }
  }
  ResetKernelTables();
  EXPECT_EQ(LzsTdtSetTaskDefSeg(0, 200), 233);
  EXPECT_EQ(wLzsSysFlags_g, kLzsSysError);
  EXPECT_EQ(LzsTdtSetTaskDefSeg(kLzsArenaStart + kLzsArenaSize - 100, 200), 233);  // runs off the arena
}

TEST_F(Tdt, NoRoomForTaskRecordsAnswersNoMemory) {
  // The image has to be allocated before the arena is filled. The 4000-byte loop takes the bulk
  // and the 60-byte loop the gaps it leaves, so a well-formed table fails only for want of memory
  // for its records.
  TdtImage t = MakeTdt({{1}, {2}});
  while (LzsEnvMemAlloc(4000)) {
  }
  while (LzsEnvMemAlloc(60)) {
  }
  EXPECT_EQ(LzsTdtSetTaskDefSeg(t.seg, t.size), 252);
  EXPECT_EQ(wLzsSysFlags_g, kLzsSysError);
  EXPECT_EQ(LzsTdtGetAddr(), 0u);
}

TEST_F(Tdt, DeletionFreesTableRecordsAndStatistics) {
  // Taken before the table is built, so equality after the deletion shows that the segment itself
  // went back along with the records and the statistics.
  u32 used = ArenaUsed();
  TdtImage t = MakeTdt({{0}, {1}});
  ASSERT_EQ(LzsTdtSetTaskDefSeg(t.seg, t.size), 0);
  sTaskInfos_g = reinterpret_cast<tTaskInfo*>(LzsPtr(LzsEnvMemAlloc(2 * sizeof(tTaskInfo))));
  // Deletion has to drop the valid-resource and table flags but keep the login.
  LzsSysSetStatus(kLzsSysValidResource | kLzsSysLoggedIn, 1);
  LzsTdtDelTaskDefSeg();
  EXPECT_EQ(ArenaUsed(), used);
  EXPECT_EQ(LzsTdtGetAddr(), 0u);
  EXPECT_EQ(LzsTdtSegGetAddr(), 0u);
  EXPECT_EQ(pSegmentTables_l, nullptr);
  EXPECT_EQ(sTaskInfos_g, nullptr);
  EXPECT_EQ(wLzsSysFlags_g, kLzsSysLoggedIn);

  // Forgetting the table does not free it.
  t = MakeTdt({{0}});
  ASSERT_EQ(LzsTdtSetTaskDefSeg(t.seg, t.size), 0);
  LzsTdtInitTaskDefTab();
  EXPECT_EQ(LzsTdtGetAddr(), 0u);
  EXPECT_EQ(wLzsSysFlags_g, kLzsSysLoggedIn);
  // The forgotten segment is still allocated here. Deletion no longer knows its address and has to
  // leave the arena as it is.
  u32 before = ArenaUsed();
  LzsTdtDelTaskDefSeg();
  EXPECT_EQ(ArenaUsed(), before);
}

// Project "PRJ", a resource name of 32 characters without NUL, stamp 0x11223344, build date
// 0x55667788, load date 0x99AABBCC.
TdtImage VersionedTdt() {
  TdtImage t = MakeTdt({{1}});
  // Eleven bytes: the name, its NUL and seven leftover bytes that must not reach the version
  // record.
  std::memcpy(t.Table(), "PRJ\0garbage", 11);
  std::memset(t.Table() + 32, 'R', 32);
  LeSet32(t.Table() + 68, 0x11223344);
  LeSet32(t.Table() + 96, 0x55667788);
  LeSet32(t.Table() + 100, 0x99AABBCC);
  return t;
}

TEST_F(Tdt, ResourceVersionRecordNeedsAValidResource) {
  TdtImage t = VersionedTdt();
  ASSERT_EQ(LzsTdtSetTaskDefSeg(t.seg, t.size), 0);
  tLzsResVersion v;
  // Filled with 0xFF so that the 76 zero bytes expected below (32 + 32 + 3 * 4) can only come from
  // the call.
  std::memset(&v, 0xFF, sizeof v);
  EXPECT_EQ(LzsGetResVersion(v), 0);  // a download is running: no valid resource
  EXPECT_EQ(std::vector<u8>(reinterpret_cast<u8*>(&v), reinterpret_cast<u8*>(&v) + 76), std::vector<u8>(76, 0));

  LzsSysSetStatus(kLzsSysValidResource, 1);
  ASSERT_EQ(LzsGetResVersion(v), 255);
  const u8* r = reinterpret_cast<const u8*>(&v);
  std::vector<u8> prj(32, 0);
  std::memcpy(prj.data(), "PRJ", 3);
  EXPECT_EQ(std::vector<u8>(r, r + 32), prj);
  EXPECT_EQ(std::vector<u8>(r + 32, r + 64), std::vector<u8>(32, 'R'));
  EXPECT_EQ(std::vector<u8>(r + 64, r + 76),
            (std::vector<u8>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99}));
}

TEST_F(Tdt, VersionCheckComparesOnlyTheStamp) {
  TdtImage t = VersionedTdt();
  ASSERT_EQ(LzsTdtSetTaskDefSeg(t.seg, t.size), 0);
  // Project name and build date differ from the table's on purpose; the stamp alone agrees, and
  // that is enough for 255.
  tLzsResVersion v{};
  std::memcpy(v.m_szPrjName, "other", 5);
  LeSet32(v.m_dwBuildDate, 1);
  LeSet32(v.m_PlcVer, 0x11223344);
  EXPECT_EQ(LzsCheckResVersion(v), 0);  // no valid resource yet
  LzsSysSetStatus(kLzsSysValidResource, 1);
  EXPECT_EQ(LzsCheckResVersion(v), 255);
  LeSet32(v.m_PlcVer, 0x11223345);
  EXPECT_EQ(LzsCheckResVersion(v), 0);
  LzsTdtInitTaskDefTab();
  // The flag is set again and the matching stamp restored, which leaves the missing table as the
  // only cause of the 0.
  LzsSysSetStatus(kLzsSysValidResource, 1);
  LeSet32(v.m_PlcVer, 0x11223344);
  EXPECT_EQ(LzsCheckResVersion(v), 0);  // no table
}

}  // namespace
