// The scan tasks, pass by pass: which jobs are queued on which pass, in which order, and what a
// full ring, a table without end marker and changed codes do. Every job carries a tag in its
// `reg_num`, and the expected passes are counted by hand from the scan-time codes (one pass is one
// tick of 10 ms).
#include <map>
#include <vector>

#include "common/module.h"
#include "common/sys_err.h"
#include "init/param_defaults.h"
#include "task/scan_task.h"
#include "tests/task/test_us_kit.h"

namespace {

IOMConfig Job(u8 type, u8 code, u16 tag) {
  IOMConfig j{};
  j.module_type = type;
  j.module_address = 1;
  j.signal_type = 3;
  j.scan_time = code;
  LeSet16(j.reg_num, tag);
  return j;
}

using Seen = std::map<u16, std::vector<int>>;  // tag -> passes on which it was queued

struct Scan : ustest::UsBoard {
  ScanState st;
  ScanExtraState xst;
  Scan() {
    clear_all_module();
    clear_all_extra_module();
    module_init();
    Sys_Err = 0;
    for (IOMConfig* t : {&us0_trig_module, &us1_trig_module, &us2_trig_module, &us3_trig_module}) *t = IOMConfig{};
    for (int id = 1; id <= 4; ++id) Set(id, [](UsartConfig& c) { c.state = 1; });  // all masters
  }
  ~Scan() override { module_exit(); }

  // Runs `passes` passes of the scan task (or the extension scan task), taking every queued job out
  // of the rings after each pass, unless `drain` is false.
  Seen Run(int passes, bool extra = false, bool drain = true, int first = 0) {
    Seen seen;
    for (int p = first; p < first + passes; ++p) {
      extra ? scan_extra_pass(xst) : scan_pass(st);
      if (drain) Drain(seen, p);
    }
    return seen;
  }
  static void Drain(Seen& seen, int pass) {
    IOMConfig got;
    for (int id = 1; id <= 4; ++id)
      while (recv_us_module(id, &got)) seen[LeGet16(got.reg_num)].push_back(pass);
    while (recv_fc_module(&got)) seen[LeGet16(got.reg_num)].push_back(pass);
  }
  // The tags waiting in ring `ring` (1-4 serial ports, 7 the bus), in ring order.
  static std::vector<u16> Ring(int ring) {
    std::vector<u16> tags;
    IOMConfig got;
    while (ring == 7 ? recv_fc_module(&got) : recv_us_module(ring, &got)) tags.push_back(LeGet16(got.reg_num));
    return tags;
  }
};

std::vector<int> Every(int step, int passes, int first = 0) {
  std::vector<int> v;
  for (int p = first; p < passes; p += step) v.push_back(p);
  return v;
}

TEST_F(Scan, JobsAreQueuedOncePerPeriod) {
  IOM_PARA_ADDR[0] = Job(0xA0, 0x41, 1);  // 1 s
  IOM_PARA_ADDR[1] = Job(0xA0, 0x41, 2);
  IOM_PARA_ADDR[2] = Job(0xA0, 0x41, 3);
  IOM_PARA_ADDR[3] = Job(0xA1, 0x25, 4);  // 500 ms on port 2
  IOM_PARA_ADDR[4] = Job(0xA2, 0x00, 5);  // once
  IOM_PARA_ADDR[5] = Job(0x90, 0xFF, 6);  // once, on the bus
  IOM_PARA_ADDR[6] = Job(0xA3, 0x03, 7);  // 30 ms on port 4
  Seen seen = Run(250);
  for (u16 tag : {1, 2, 3}) EXPECT_EQ(seen[tag], (std::vector<int>{0, 100, 200})) << tag;
  EXPECT_EQ(seen[4], (std::vector<int>{0, 50, 100, 150, 200}));
  EXPECT_EQ(seen[5], (std::vector<int>{0}));
  EXPECT_EQ(seen[6], (std::vector<int>{0}));
  EXPECT_EQ(seen[7], Every(3, 250));
  EXPECT_EQ(IO_MOD_MAX_NUM.load(), 7);
}

// A slow job between fast ones of the same port does not slow them down.
TEST_F(Scan, FastJobsAreNotHeldBehindASlowOne) {
  IOM_PARA_ADDR[0] = Job(0xA0, 0x01, 1);  // every pass
  IOM_PARA_ADDR[1] = Job(0xA0, 0x41, 2);  // every 100 passes
  IOM_PARA_ADDR[2] = Job(0xA0, 0x02, 3);  // every other pass
  Seen seen = Run(200);
  EXPECT_EQ(seen[1], Every(1, 200));
  EXPECT_EQ(seen[2], (std::vector<int>{0, 100}));
  EXPECT_EQ(seen[3], Every(2, 200));

  // Extension-module jobs: five times the period.
  IOM_EXTRA_PARA_ADDR[0] = Job(0x90, 0x01, 11);  // every 5 passes
  IOM_EXTRA_PARA_ADDR[1] = Job(0x90, 0x21, 12);  // every 50
  IOM_EXTRA_PARA_ADDR[2] = Job(0x90, 0x02, 13);  // every 10
  IOM_EXTRA_PARA_ADDR[3] = Job(0x90, 0xFF, 14);  // once
  Seen x = Run(100, true);
  EXPECT_EQ(x[11], Every(5, 100));
  EXPECT_EQ(x[12], (std::vector<int>{0, 50}));
  EXPECT_EQ(x[13], Every(10, 100));
  EXPECT_EQ(x[14], (std::vector<int>{0}));
  EXPECT_EQ(FC_MAX_NUM.load(), 4);
}

// A job its full ring refuses keeps its place: it and the later jobs of that port follow in table
// order once there is room, and nothing is lost.
TEST_F(Scan, AFullRingDelaysJobsInTableOrder) {
  for (u16 i = 0; i < 34; ++i) IOM_PARA_ADDR[i] = Job(0xA0, 0x41, i);
  IOM_PARA_ADDR[34] = Job(0xA1, 0x41, 100);  // another port is not held up
  Run(1, false, false);
  std::vector<u16> first = Ring(1);
  ASSERT_EQ(first.size(), 32u);
  for (u16 i = 0; i < 32; ++i) EXPECT_EQ(first[i], i);
  EXPECT_EQ(Ring(2), (std::vector<u16>{100}));
  Run(1, false, false, 1);
  EXPECT_EQ(Ring(1), (std::vector<u16>{32, 33}));
  Seen later = Run(98, false, true, 2);
  EXPECT_TRUE(later.empty());
  Seen next = Run(1, false, true, 100);
  EXPECT_EQ(next.size(), 33u);  // jobs 0-31 and 100 are due again; 32 and 33 came one pass late
}

// While the held job waits, a job before it in the table that becomes due waits too; the order
// of the port's queue stays the table order from the held job on.
TEST_F(Scan, TheHeldJobGoesFirst) {
  IOM_PARA_ADDR[0] = Job(0xA0, 0x01, 1);  // every pass
  for (u16 i = 1; i <= 32; ++i) IOM_PARA_ADDR[i] = Job(0xA0, 0x41, u16(100 + i));
  Run(1, false, false);
  EXPECT_EQ(Ring(1).size(), 32u);  // 1, 101-131; 132 held
  Run(1, false, false, 1);
  EXPECT_EQ(Ring(1), (std::vector<u16>{132}));  // job 1 (due again) waited behind the held job
  Run(1, false, false, 2);
  EXPECT_EQ(Ring(1), (std::vector<u16>{1}));
}

TEST_F(Scan, TheWalkEndsAfter128Entries) {
  for (u16 i = 0; i < 128; ++i) IOM_PARA_ADDR[i] = Job(0x90, 0x00, i);
  IOM_PARA_ADDR[128] = Job(0xA0, 0x01, 999);  // the bytes behind the table
  Seen seen = Run(3);
  EXPECT_EQ(IO_MOD_MAX_NUM.load(), 128);
  EXPECT_EQ(seen.count(999), 0u);
  for (u16 i = 0; i < 32; ++i) EXPECT_EQ(seen[i], (std::vector<int>{0})) << i;
  EXPECT_EQ(seen[32], (std::vector<int>{1}));  // the rest follow as the bus ring empties
  std::memset(&IOM_PARA_ADDR[128], 0, sizeof(IOMConfig));
}

TEST_F(Scan, OnlyJobsWithAWorkingDestinationAreQueued) {
  Set(2, [](UsartConfig& c) { c.state = 0; });  // port 2 is a slave
  IOM_PARA_ADDR[0] = Job(0xA1, 0x01, 1);
  IOM_PARA_ADDR[1] = Job(0x10, 0x01, 2);      // a trigger job has no place in the table
  IOM_PARA_ADDR[2] = Job(kModPass, 0x01, 3);  // nor has a pass-through
  IOM_PARA_ADDR[3] = Job(0x42, 0x01, 4);
  IOM_PARA_ADDR[4] = Job(0xA0, 0x01, 5);
  IOM_EXTRA_PARA_ADDR[0] = Job(kModPass, 0x01, 6);
  IOM_EXTRA_PARA_ADDR[1] = Job(0x90, 0x01, 7);
  Seen seen = Run(5);
  Seen x = Run(5, true);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[5].size(), 5u);
  EXPECT_EQ(x.size(), 1u);
  EXPECT_EQ(x[7], (std::vector<int>{0}));
}

TEST_F(Scan, AShortenedCodeTakesEffectAtOnce) {
  IOM_PARA_ADDR[0] = Job(0xA0, 0xE1, 1);  // every 10 hours
  Seen seen = Run(5);
  EXPECT_EQ(seen[1], (std::vector<int>{0}));
  IOM_PARA_ADDR[0].scan_time = 0x02;  // the countdown is cut to 2 passes on the next pass
  seen = Run(4, false, true, 5);
  EXPECT_EQ(seen[1], (std::vector<int>{8}));
  IOM_PARA_ADDR[0].scan_time = 0x01;
  seen = Run(3, false, true, 9);
  EXPECT_EQ(seen[1], (std::vector<int>{10, 11}));
}

TEST_F(Scan, ArmedTriggersAreQueuedByThePass) {
  ASSERT_EQ(mod_trig_cfg(2, 4, 3, 40001, 40001, 2), 255);
  Run(1, false, false);
  EXPECT_EQ(mod_trig_status(2), 1);
  std::vector<u16> ring = Ring(3);
  EXPECT_EQ(ring, (std::vector<u16>{2}));
  Run(1, false, false);
  EXPECT_TRUE(Ring(3).empty());  // sent once per arming
}

TEST_F(Scan, EmptyTablesClearTheirErrorBits) {
  Sys_Err = kSysErrCan | kSysErrUs1 | kSysErrUs2 | kSysErrUs3 | kSysErrNet0;
  IOM_PARA_ADDR[0] = Job(0xA0, 0x01, 1);
  IOM_EXTRA_PARA_ADDR[0] = Job(0x90, 0x01, 2);
  Run(1);
  Run(1, true);
  EXPECT_EQ(Sys_Err.load(), kSysErrCan | kSysErrUs1 | kSysErrUs2 | kSysErrUs3 | kSysErrNet0);
  IOM_PARA_ADDR[0].module_type = 0xFF;
  Run(1);
  EXPECT_EQ(Sys_Err.load(), kSysErrCan | kSysErrNet0);
  EXPECT_EQ(IO_MOD_MAX_NUM.load(), 0);
  IOM_EXTRA_PARA_ADDR[0].module_type = 0xFF;
  Run(1, true);
  EXPECT_EQ(Sys_Err.load(), kSysErrNet0);
  EXPECT_EQ(FC_MAX_NUM.load(), 0);
}

}  // namespace
