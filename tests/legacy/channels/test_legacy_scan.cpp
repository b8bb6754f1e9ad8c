// The earlier board's job rings, add_module and scan passes.
#include <map>
#include <vector>

#include "common/module.h"
#include "init/param_defaults.h"
#include "init/param_map.h"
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

struct LegacyScan : ustest::UsBoard {
  ScanState st;
  ScanExtraState xst;
  LegacyScan() {
    clear_all_module();
    clear_all_extra_module();
    module_init();
    for (int id = 1; id <= 3; ++id) Set(id, [](UsartConfig& c) { c.state = 1; });  // all masters
    IOM_EXTRA_ID = 3;
    IOM_EXTRA_NUM = 1;
  }
  ~LegacyScan() override { module_exit(); }
  static void Put(IOMConfig* table, int i, const IOMConfig& j) { table[i] = j; }
  // The tags waiting in ring `ring` (1-3 serial ports, 7 the bus), in ring order; takes them.
  static std::vector<u16> Ring(int ring) {
    std::vector<u16> tags;
    IOMConfig got;
    while (ring == 7 ? recv_fc_module(&got) : recv_us_module(ring, &got)) tags.push_back(LeGet16(got.reg_num));
    return tags;
  }
  // Passes on which each tag was queued to serial port 1, over `passes` passes.
  std::map<u16, std::vector<int>> Run(int passes) {
    std::map<u16, std::vector<int>> seen;
    for (int p = 0; p < passes; ++p) {
      scan_pass(st);
      for (u16 t : Ring(1)) seen[t].push_back(p);
    }
    return seen;
  }
};

std::vector<u16> Tags(u16 first, u16 last) {
  std::vector<u16> v;
  for (u16 t = first; t <= last; ++t) v.push_back(t);
  return v;
}

TEST_F(LegacyScan, RingsHoldSixteenJobsAndPortFourHasNone) {
  IOMConfig j;
  for (u16 t = 0; t < 16; ++t) EXPECT_EQ(send_us_module(1, &(j = Job(0xA0, 1, t))), 1) << t;
  EXPECT_EQ(send_us_module(1, &(j = Job(0xA0, 1, 16))), 0);
  EXPECT_EQ(Ring(1), Tags(0, 15));
  EXPECT_EQ(send_us_module(4, &(j = Job(0xA3, 1, 1))), 0);
  // The bus ring takes an empty entry too; a pass-through steps back from slot 0 to slot 15.
  EXPECT_EQ(send_fc_module(&(j = Job(0xFF, 1, 1))), 1);
  EXPECT_EQ(send_fc_module(&(j = Job(0xFA, 0, 2))), 1);
  EXPECT_EQ(module_addr[7].rd_p, 15);
  EXPECT_EQ(Ring(7), (std::vector<u16>{2, 1}));
}

TEST_F(LegacyScan, SeventeenthJobWaitsForRoom) {
  for (u16 t = 0; t < 17; ++t) Put(IOM_PARA_ADDR, t, Job(0xA0, 0x21, t));  // every 10 passes
  scan_pass(st);
  EXPECT_EQ(Ring(1), Tags(0, 15));
  scan_pass(st);  // the refused job is still due and the pointer has moved past it
  EXPECT_EQ(Ring(1), std::vector<u16>{16});
  for (int p = 2; p < 10; ++p) scan_pass(st);
  EXPECT_TRUE(Ring(1).empty());
  scan_pass(st);  // pass 10: the sixteen are due again
  EXPECT_EQ(Ring(1), Tags(0, 15));
}

TEST_F(LegacyScan, AFastJobIsNotHeldBehindASlowOneOfItsPort) {
  Put(IOM_PARA_ADDR, 0, Job(0xA0, 0x01, 1));  // every pass
  Put(IOM_PARA_ADDR, 1, Job(0xA0, 0x21, 2));  // every 10 passes
  const auto seen = Run(20);
  // When both are due (pass 10) the pointer stands on the slow one, which goes first; the fast
  // one follows on the next pass.
  EXPECT_EQ(seen.at(1), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(seen.at(2), (std::vector<int>{0, 10}));
}

TEST_F(LegacyScan, DestinationsOfEachType) {
  Set(2, [](UsartConfig& c) { c.state = 0; });  // port 2 a slave
  const u8 types[] = {0xA0, 0xA1, 0xA2, 0xA3, 0x90, 0xB0, 0xB1, 0x10, 0x07};
  for (int i = 0; i < 9; ++i) Put(IOM_PARA_ADDR, i, Job(types[i], 0x21, u16(i)));
  scan_pass(st);
  EXPECT_EQ(Ring(1), std::vector<u16>{0});
  EXPECT_TRUE(Ring(2).empty());
  EXPECT_EQ(Ring(3), std::vector<u16>{2});
  EXPECT_EQ(Ring(7), std::vector<u16>{4});
  // Network modules have no ring: counted as queued (their period runs), nothing sent.
  const u32 after_one_pass = 9;
  for (int i : {0, 2, 4, 5, 6}) EXPECT_EQ(st.countdown[i], after_one_pass) << i;
  for (int i : {1, 3, 7, 8}) EXPECT_EQ(st.countdown[i], 0u) << i;
}

TEST_F(LegacyScan, TableWithoutEndMarkerIsWalkedToItsEnd) {
  for (u16 t = 0; t < kModTableNum; ++t) Put(IOM_PARA_ADDR, t, Job(0xA0, 0x00, t));  // once only
  IOM_EXTRA_PARA_ADDR[0] = Job(0xB8, 0x21, 500);  // the table that follows is not walked into
  std::vector<u16> all;
  for (int p = 0; p < 10; ++p) {
    scan_pass(st);
    const auto got = Ring(1);
    all.insert(all.end(), got.begin(), got.end());
  }
  EXPECT_EQ(all, Tags(0, 127));
}

TEST_F(LegacyScan, ExtensionJobsEveryPeriodOnceAPass) {
  Put(IOM_EXTRA_PARA_ADDR, 0, Job(0xB8, 0x21, 1));  // every 10 passes, no factor
  Put(IOM_EXTRA_PARA_ADDR, 1, Job(0x90, 0x21, 2));  // not an extension-module type
  std::vector<int> passes;
  for (int p = 0; p < 25; ++p) {
    scan_extra_pass(xst);
    for (u16 t : Ring(7)) {
      EXPECT_EQ(t, 1);
      passes.push_back(p);
    }
  }
  EXPECT_EQ(passes, (std::vector<int>{0, 10, 20}));
  // A full ring is not tried in a loop: the pass returns and the next one queues the job.
  scan_extra_pass(xst);  // nothing due yet: countdown still runs
  xst = ScanExtraState{};
  const IOMConfig filler = Job(0x90, 1, 100);
  for (u16 t = 0; t < 16; ++t) ASSERT_EQ(send_fc_module(&filler), 1);
  scan_extra_pass(xst);
  EXPECT_EQ(Ring(7).size(), 16u);
  scan_extra_pass(xst);
  EXPECT_EQ(Ring(7), std::vector<u16>{1});
  // Without a module address or count nothing is queued.
  xst = ScanExtraState{};
  IOM_EXTRA_ID = 0;
  scan_extra_pass(xst);
  EXPECT_TRUE(Ring(7).empty());
}

TEST_F(LegacyScan, AddModuleStoresWhatItIsGiven) {
  EXPECT_EQ(add_module(0xA0, 1, 3, 0x41, 40001, 40001, 10), 0);
  const u8* e = reinterpret_cast<const u8*>(IOM_PARA_ADDR);
  EXPECT_EQ(ToHex(std::span(e, 16)), "A0 01 03 41 00 00 00 00 0A 00 00 00 00 00 00 00");
  EXPECT_EQ(e[16], 0xFF);
  LeSet16(IOM_PARA_ADDR[1].d_address, 0x3412);
  LeSet16(IOM_PARA_ADDR[1].s_address, 0x7856);
  EXPECT_EQ(add_module(7, 300, 7, 0x1FF, 1, 2, 3), 1);  // nothing checked, addresses left unset
  EXPECT_EQ(ToHex(std::span(e + 16, 10)), "07 2C 07 FF 12 34 56 78 03 00");
  EXPECT_EQ(add_module(0xA1, 2, 0x83, 0x21, 40011, 7, 4), 2);  // private group: local side only
  EXPECT_EQ(ToHex(std::span(e + 32, 10)), "A1 02 83 21 0A 00 07 00 04 00");
  EXPECT_EQ(add_module(0xA2, 1, 2, 0x21, 10001, 10005, 1), 3);
  EXPECT_EQ(ToHex(std::span(e + 48 + 4, 4)), "00 00 04 00");
  EXPECT_EQ(add_module(0xA2, 1, 4, 0x21, 30002, 30001, 1), 4);
  EXPECT_EQ(ToHex(std::span(e + 64 + 4, 4)), "01 00 00 00");
  for (int i = 5; i < kModTableNum; ++i) EXPECT_EQ(add_module(0xA0, 1, 1, 1, 1, 1, 1), i);
  EXPECT_EQ(add_module(0xA0, 1, 1, 1, 1, 1, 1), kModTableNum);
}

}  // namespace
