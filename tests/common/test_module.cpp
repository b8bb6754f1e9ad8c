// Module jobs: the request rings, the job checks of add_module and the trigger jobs, the scan-time
// codes and the lookup of a job's table entry. Expected entries are written out byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>

#include "common/module.h"
#include "common/shared_bytes.h"
#include "init/param_defaults.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "tests/common/modbus_test_util.h"
#include "tests/oem/temp_dir.h"

namespace {

Bytes EntryBytes(const IOMConfig& e) {
  const u8* p = reinterpret_cast<const u8*>(&e);
  return Bytes(p, p + sizeof e);
}

IOMConfig Job(u8 type, u8 address, u16 tag = 0) {
  IOMConfig j{};
  j.module_type = type;
  j.module_address = address;
  j.signal_type = 3;
  LeSet16(j.reg_num, tag);
  return j;
}

int SendUs(int id, IOMConfig j) { return send_us_module(id, &j); }
[[maybe_unused]] int SendFc(IOMConfig j) { return send_fc_module(&j); }

struct Modules : ::testing::Test {
  TempDir dir{true};
  Modules() {
    std::filesystem::create_directory("board");
    EXPECT_EQ(para_map_create("board/map"), kParaMapOk);
    clear_all_module();
    clear_all_extra_module();
    module_init();
    IO_MOD_MAX_NUM = 0;
    FC_MAX_NUM = 0;
    for (IOMConfig* t : {&us0_trig_module, &us1_trig_module, &us2_trig_module, &us3_trig_module}) *t = IOMConfig{};
  }
  ~Modules() override {
    module_exit();
    para_map_release("board/map");
  }
};

TEST(ScanTime, CodesToTicks) {
  const struct {
    u8 code;
    u32 ticks;
  } cases[] = {{0x01, 1},      {0x25, 50},     {0x41, 100},      {0x69, 9000},    {0x81, 6000},
               {0xA2, 120000}, {0xC1, 360000}, {0xE1, 3600000},  {0x20, 0},       {0x00, 0xFFFFFFFF},
               {0xFF, 0xFFFFFFFF}};
  for (auto c : cases) EXPECT_EQ(read_scan_time(c.code), c.ticks) << int(c.code);
}

TEST_F(Modules, SerialRingKeepsOrderAndRefusesWhenFull) {
  for (u16 k = 0; k < kModRingSlots; ++k) EXPECT_EQ(SendUs(1, Job(0xA0, 1, k)), 1) << k;
  EXPECT_EQ(SendUs(1, Job(0xA0, 1, 99)), 0);  // the 33rd
  EXPECT_EQ(SendUs(2, Job(0xA1, 1, 7)), 1);   // another port's ring is apart
  IOMConfig got;
  for (u16 k = 0; k < kModRingSlots; ++k) {
    ASSERT_EQ(recv_us_module(1, &got), 1);
    EXPECT_EQ(LeGet16(got.reg_num), k);
  }
  EXPECT_EQ(recv_us_module(1, &got), 0);
  EXPECT_EQ(recv_us_module(2, &got), 1);
  EXPECT_EQ(LeGet16(got.reg_num), 7);

  const IOMConfig j = Job(0xA0, 1);
  EXPECT_EQ(send_us_module(0, &j), 0);
  EXPECT_EQ(send_us_module(5, &j), 0);
  EXPECT_EQ(send_us_module(1, nullptr), 0);
  EXPECT_EQ(recv_us_module(5, &got), 0);
}

#if !RTU_LEGACY  // the current board's; the earlier board's in tests/legacy/channels/test_legacy_scan.cpp
TEST_F(Modules, PassThroughGoesToTheHeadOfTheBusRing) {
  IOMConfig got;
  const IOMConfig a = Job(0x90, 1, 1), b = Job(0x90, 2, 2), p = Job(kModPass, 5, 3);
  EXPECT_EQ(send_fc_module(&a), 1);
  EXPECT_EQ(send_fc_module(&b), 1);
  EXPECT_EQ(send_fc_module(&p), 1);
  for (u16 want : {3, 1, 2}) {
    ASSERT_EQ(recv_fc_module(&got), 1);
    EXPECT_EQ(LeGet16(got.reg_num), want);
  }
  EXPECT_EQ(recv_fc_module(&got), 0);

  // With 31 jobs waiting the pass-through takes the last free slot: nothing is lost. A full ring
  // loses its newest job to it.
  for (u16 waiting : {31, 32}) {
    for (u16 k = 0; k < waiting; ++k) SendFc(Job(0x90, 1, k));
    EXPECT_EQ(send_fc_module(&p), 1);
    EXPECT_EQ(send_fc_module(&a), 0);  // full now
    ASSERT_EQ(recv_fc_module(&got), 1);
    EXPECT_EQ(got.module_type, kModPass);
    for (u16 k = 0; k < 31; ++k) {
      ASSERT_EQ(recv_fc_module(&got), 1);
      EXPECT_EQ(LeGet16(got.reg_num), k);
    }
    EXPECT_EQ(recv_fc_module(&got), 0);
  }

  EXPECT_EQ(SendFc(Job(kModNone, 1)), 0);
  EXPECT_EQ(send_fc_module(nullptr), 0);
  send_fc_module(&a);
  clear_quen_buffer(7);
  EXPECT_EQ(recv_fc_module(&got), 0);
}
#endif

// A master waiting on its empty ring wakes when a job is queued, whether at the tail or, for a
// pass-through, at the head; a ring that stays empty ends the wait after its bound.
TEST_F(Modules, AWaitOnAnEmptyRingEndsWhenAJobIsQueued) {
  using namespace std::chrono_literals;
  constexpr int kLong = 120000;
  EXPECT_FALSE(wait_us_module(2, 1));
  EXPECT_FALSE(wait_fc_module(1));
  EXPECT_FALSE(wait_us_module(5, 1));
  struct {
    std::function<bool()> wait;
    std::function<void()> queue;
  } cases[] = {
      {[] { return wait_us_module(2, kLong); }, [] { SendUs(2, Job(0xA1, 1)); }},
      {[] { return wait_fc_module(kLong); }, [] { SendFc(Job(0x90, 1)); }},
      {[] { return wait_fc_module(kLong); }, [] { SendFc(Job(kModPass, 1)); }},
  };
  for (auto& c : cases) {
    auto waiting = std::async(std::launch::async, c.wait);
    c.queue();
    // Woken by the job, long before the wait's own bound.
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(c.wait());  // the job is still there: a wait takes nothing
    IOMConfig got;
    EXPECT_TRUE(recv_us_module(2, &got) || recv_fc_module(&got));
  }
}

TEST_F(Modules, RingsWithoutSlotsTakeNothing) {
  module_exit();
  const IOMConfig j = Job(0xA0, 1);
  EXPECT_EQ(send_us_module(1, &j), 0);
  EXPECT_EQ(send_fc_module(&j), 0);
  module_init();
  EXPECT_EQ(send_us_module(1, &j), 1);
}

#if !RTU_LEGACY  // the current board's; the earlier board's in tests/legacy/channels/test_legacy_scan.cpp
TEST_F(Modules, AddModuleStoresZeroBasedEntriesAndKeepsTheListEnded) {
  EXPECT_EQ(add_module(0, 1, 3, 0x41, 40001, 40001, 10), 0);
  EXPECT_EQ(ToHex(EntryBytes(IOM_PARA_ADDR[0])), "A0 01 03 41 00 00 00 00 0A 00 00 00 00 00 00 00");
  EXPECT_EQ(IOM_PARA_ADDR[1].module_type, 0xFF);
  const struct {
    u16 type, addr, fn, code, d, s, n;
    const char* entry;
  } accepted[] = {
      {1, 247, 1, 0x09, 4096, 9999, 120, "A1 F7 01 09 FF 0F 0E 27 78 00 00 00 00 00 00 00"},
      {2, 2, 2, 0x21, 10001, 19999, 8, "A2 02 02 21 00 00 0E 27 08 00 00 00 00 00 00 00"},
      {3, 3, 4, 0xE9, 34096, 30001, 2, "A3 03 04 E9 FF 0F 00 00 02 00 00 00 00 00 00 00"},
      {0, 4, 5, 0x41, 1, 2, 1, "A0 04 05 41 00 00 01 00 01 00 00 00 00 00 00 00"},
      {0, 5, 6, 0x41, 49999, 40002, 1, "A0 05 06 41 0E 27 01 00 01 00 00 00 00 00 00 00"},
      {0, 6, 15, 0x41, 1, 1, 16, "A0 06 0F 41 00 00 00 00 10 00 00 00 00 00 00 00"},
      {0, 7, 16, 0x41, 40001, 40001, 10, "A0 07 10 41 00 00 00 00 0A 00 00 00 00 00 00 00"},
  };
  int index = 1;
  for (auto c : accepted) {
    EXPECT_EQ(add_module(c.type, c.addr, c.fn, c.code, c.d, c.s, c.n), index) << c.entry;
    EXPECT_EQ(ToHex(EntryBytes(IOM_PARA_ADDR[index])), c.entry);
    EXPECT_EQ(IOM_PARA_ADDR[index + 1].module_type, 0xFF);
    ++index;
  }
  const struct {
    u16 type, addr, fn, code, d, s, n;
  } refused[] = {
      {0, 1, 6, 0x41, 40001, 40001, 2},    // a single write of two
      {0, 1, 3, 0x40, 40001, 40001, 1},    // count 0
      {0, 1, 3, 0x4A, 40001, 40001, 1},    // count 10
      {0, 1, 3, 0x141, 40001, 40001, 1},   // a code beyond its byte is not narrowed into range
      {0, 0, 3, 0x41, 40001, 40001, 1},    // address 0
      {0, 248, 3, 0x41, 40001, 40001, 1},  // address 248
      {0, 259, 3, 0x41, 40001, 40001, 1},  // 259 is not 3
      {0, 1, 3, 0x41, 40001, 40001, 0},    // no items
      {0, 1, 3, 0x41, 40001, 40001, 121},  // too many
      {0, 1, 2, 0x41, 30001, 10001, 1},    // a discrete input job with an input register
      {0, 1, 1, 0x41, 4097, 1, 1},
      {0, 1, 1, 0x41, 1, 10000, 1},
      {0, 1, 4, 0x41, 34097, 30001, 1},
      {0, 1, 3, 0x41, 40000, 40001, 1},
      {0, 1, 7, 0x41, 40001, 40001, 1},    // no such function
      {0, 1, 259, 0x41, 40001, 40001, 1},
      {4, 1, 3, 0x41, 40001, 40001, 1},    // no port 5
  };
  for (auto c : refused) EXPECT_EQ(add_module(c.type, c.addr, c.fn, c.code, c.d, c.s, c.n), 128) << c.fn;
  EXPECT_EQ(IOM_PARA_ADDR[index].module_type, 0xFF);
}
#endif

TEST_F(Modules, AddModuleFillsTheWholeTableAndThenRefuses) {
  for (int i = 0; i < 128; ++i) ASSERT_EQ(add_module(0, 1, 3, 0x41, 40001, 40001, 1), i);
  EXPECT_EQ(add_module(0, 1, 3, 0x41, 40001, 40001, 1), 128);
}

TEST_F(Modules, TriggerJobsAreArmedOrRefused) {
  EXPECT_EQ(mod_trig_cfg(0, 1, 3, 40001, 40011, 10), 255);
  EXPECT_EQ(ToHex(EntryBytes(us0_trig_module)), "10 01 03 00 00 00 0A 00 0A 00 00 00 00 00 00 01");
  EXPECT_EQ(mod_trig_status(0), 0);
  EXPECT_EQ(mod_trig_cfg(1, 9, 5, 17, 33, 1), 255);
  EXPECT_EQ(ToHex(EntryBytes(us1_trig_module)), "10 09 05 00 10 00 20 00 01 00 00 00 00 00 00 01");

  const struct {
    u16 id, cmd, master, slave, num;
  } invalid[] = {{0, 3, 40001, 40001, 1}, {248, 3, 40001, 40001, 1}, {1, 3, 40001, 40001, 0},
                 {1, 3, 40001, 40001, 121}, {1, 6, 40001, 40001, 2}, {1, 7, 40001, 40001, 1},
                 {1, 3, 30001, 40001, 1}, {1, 259, 40001, 40001, 1}};
  for (auto c : invalid) {
    EXPECT_EQ(mod_trig_cfg(2, c.id, c.cmd, c.master, c.slave, c.num), 0) << c.cmd;
    EXPECT_EQ(mod_trig_status(2), 3);
    EXPECT_EQ(us2_trig_module.lab, 0);
  }
  EXPECT_EQ(mod_trig_cfg(4, 1, 3, 40001, 40001, 1), 0);
  EXPECT_EQ(mod_trig_status(4), 0);
  EXPECT_EQ(mod_trig_status(-1), 0);
}

TEST_F(Modules, AnArmedTriggerIsQueuedOnce) {
  ASSERT_EQ(mod_trig_cfg(0, 1, 3, 40001, 40001, 10), 255);
  EXPECT_FALSE(mod_trig_queue(2));  // port 2's trigger is not armed
  EXPECT_TRUE(mod_trig_queue(1));
  EXPECT_EQ(mod_trig_status(0), 1);
  EXPECT_FALSE(mod_trig_queue(1));
  IOMConfig got;
  ASSERT_EQ(recv_us_module(1, &got), 1);
  EXPECT_EQ(got.module_type, kModTrig);
  EXPECT_EQ(recv_us_module(1, &got), 0);

  // The answer: the trigger's own entry, matched without the armed flag.
  EXPECT_EQ(check_io_mod_id(1, &got), &us0_trig_module);
  EXPECT_EQ(check_io_mod_id(2, &got), nullptr);
  EXPECT_TRUE(us_module_done(1, got, true));
  EXPECT_EQ(mod_trig_status(0), 2);
  EXPECT_TRUE(us_module_done(1, got, false));
  EXPECT_EQ(mod_trig_status(0), 1);
  EXPECT_EQ(LeGet16(us0_trig_module.err_count), 1);

  // A full ring leaves it armed for a later pass.
  ASSERT_EQ(mod_trig_cfg(0, 1, 3, 40001, 40001, 10), 255);
  for (int k = 0; k < kModRingSlots; ++k) send_us_module(1, &got);
  EXPECT_FALSE(mod_trig_queue(1));
  EXPECT_EQ(us0_trig_module.lab, 1);
}

TEST_F(Modules, OutcomesGoToTheMatchingEntry) {
  add_module(0, 1, 3, 0x41, 40001, 40001, 10);
  add_module(0, 2, 3, 0x41, 40001, 40001, 10);
  IOM_PARA_ADDR[2] = Job(0x90, 5, 2);
  IOM_EXTRA_PARA_ADDR[0] = Job(0x90, 6, 2);
  IOM_EXTRA_PARA_ADDR[1] = Job(0x90, 5, 2);
  IO_MOD_MAX_NUM = 3;
  FC_MAX_NUM = 2;

  const IOMConfig second = mod_entry_load(&IOM_PARA_ADDR[1]);
  EXPECT_EQ(check_io_mod_id(1, &second), &IOM_PARA_ADDR[1]);
  EXPECT_TRUE(us_module_done(2, second, false));
  EXPECT_TRUE(us_module_done(2, second, false));
  u8 state;
  u16 errors;
  ASSERT_EQ(get_module_err(1, &state, &errors), 1);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(errors, 2);
  EXPECT_TRUE(us_module_done(2, second, true));
  get_module_err(1, &state, &errors);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(clear_module_err(1), 1);
  get_module_err(1, &state, &errors);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(get_module_err(128, &state, &errors), 0);

  // A bus job found in the extension-module table, else (type 0x90) in the job table.
  EXPECT_EQ(check_extra_mod_id(&IOM_EXTRA_PARA_ADDR[1]), &IOM_EXTRA_PARA_ADDR[1]);
  EXPECT_TRUE(fc_module_done(Job(0x90, 5, 2), false));
  EXPECT_EQ(LeGet16(IOM_EXTRA_PARA_ADDR[1].err_count), 1);
  EXPECT_EQ(LeGet16(IOM_PARA_ADDR[2].err_count), 0);
  FC_MAX_NUM = 1;  // entry 1 is beyond the end now
  EXPECT_TRUE(fc_module_done(Job(0x90, 5, 2), false));
  EXPECT_EQ(LeGet16(IOM_PARA_ADDR[2].err_count), 1);

  IOMConfig unknown = second;
  unknown.scan_time = 0x42;
  EXPECT_EQ(check_io_mod_id(1, &unknown), nullptr);
  EXPECT_FALSE(us_module_done(1, unknown, false));
}

// A full table has no end marker: lookups stop after its 128 entries.
TEST_F(Modules, LookupsStopAtTheEndOfTheTable) {
  for (int i = 0; i < 128; ++i) IOM_PARA_ADDR[i] = Job(0xA0, 1, u16(i));
  IO_MOD_MAX_NUM = 0xFFFF;
  EXPECT_EQ(check_io_mod_id(1, &IOM_PARA_ADDR[127]), &IOM_PARA_ADDR[127]);
  const IOMConfig absent = Job(0xA0, 1, 200);
  EXPECT_EQ(check_io_mod_id(1, &absent), nullptr);
}

TEST_F(Modules, SavedTableMatchesTheMap) {
  std::filesystem::create_directory("data_flash");
  EXPECT_EQ(mod_block_save_fb(), 0);  // no file to write into
  {
    std::FILE* f = std::fopen("data_flash/.iom_para.cfg", "wb");
    const Bytes zero(2048, 0);
    std::fwrite(zero.data(), 1, zero.size(), f);
    std::fclose(f);
  }
  add_module(kLegacyGeneration ? 0xA0 : 0, 1, 3, 0x41, 40001, 40001, 10);  // the earlier board takes the type as stored
  EXPECT_EQ(mod_block_save_fb(), 1);
  std::FILE* f = std::fopen("data_flash/.iom_para.cfg", "rb");
  Bytes file(2048);
  ASSERT_EQ(std::fread(file.data(), 1, file.size(), f), 2048u);
  std::fclose(f);
  EXPECT_EQ(ToHex(Bytes(file.begin(), file.begin() + 17)),
            "A0 01 03 41 00 00 00 00 0A 00 00 00 00 00 00 00 FF");
  EXPECT_EQ(send_net_module(), 1);
  EXPECT_EQ(recv_net_module(), 1);
}

}  // namespace
