// Clock, PID, scaling and module blocks through the dispatcher: the clock as set and read, the
// event settings, the loops' records and registers, the line in both directions, the job table
// and its file, and the trigger jobs.
// The current board's table and defaults; the earlier board's device blocks are its own variant.
#if !RTU_LEGACY
#include <cmath>

#include "common/module.h"
#include "common/pid.h"
#include "common/rtc_event.h"
#include "init/param_map.h"
#include "tests/oem/fb_dev_kit.h"

namespace {

using namespace devfbt;

// The year is the two-digit one (24 for 2024) and each field travels as a 16-bit word, so a caller
// can pass values that do not fit the byte a clock field needs.
std::vector<In> Time(u16 h, u16 mi, u16 s, u16 y, u16 mo, u16 d, u16 wd) {
  return {{12, W(h)}, {14, W(mi)}, {16, W(s)}, {18, W(y)}, {20, W(mo)}, {22, W(d)}, {24, W(wd)}};
}

// Weekdays run from 1 for Monday to 7 for Sunday. Each refused setting is followed by a read that
// must still show the last accepted date.
TEST_F(DevFb, ClockIsSetOnlyWithItsOwnWeekdayAndReadBack) {
  Run(15, Time(10, 20, 30, 24, 3, 1, 5));  // clock_set_fb: 2024-03-01 is a Friday
  EXPECT_TRUE(Ok());
  Run(14, {});  // clock_get_fb
  // The word at 12, between the minute and the year, is not compared, so a clock that runs on
  // between the two blocks does not upset the test.
  EXPECT_EQ(Out(8, 4), "0A 00 14 00");                  // 10:20
  EXPECT_EQ(Out(14, 8), "18 00 03 00 01 00 05 00");     // 24-03-01, Friday
  // Each setting has one fault. Weekday 3 is right for 1 March 2023, the day 29 February would
  // roll over to, so correcting the date instead of refusing it would show. 256 + 11 is 0x010B,
  // whose low byte is a valid hour 11. 2 March 2024 is a Saturday, 6, so only hour 24 is wrong
  // there.
  for (const auto& in : {Time(10, 20, 30, 24, 3, 1, 4),  // the weekday of another date
                         Time(10, 20, 30, 23, 2, 29, 3),  // no 29 February in 2023
                         Time(256 + 11, 20, 30, 24, 3, 1, 5),  // 11 in a byte, not an hour
                         Time(24, 0, 0, 24, 3, 2, 6)}) {
    Run(15, in);
    EXPECT_FALSE(Ok());
    Run(14, {});
    EXPECT_EQ(Out(14, 8), "18 00 03 00 01 00 05 00");
  }
  Run(15, Time(0, 0, 0, 24, 3, 3, 7));  // Sunday is 7
  EXPECT_TRUE(Ok());
  Run(14, {});
  EXPECT_EQ(Out(20, 2), "07 00");
}

TEST_F(DevFb, ClockEventSettings) {
  const EventConfig& e = *EVENT_PARA_ADDR;
  Run(9, {{8, B8(1)}});  // ev_sec_cfg_fb
  EXPECT_EQ(e.rtc_sec_lab, 1);
  Run(9, {{8, B8(0xFE)}});  // bit 0 is the BOOL
  EXPECT_EQ(e.rtc_sec_lab, 0);

  Run(10, {{12, B8(1)}, {14, W(3)}});  // ev_time_cfg_fb
  EXPECT_TRUE(Ok());
  EXPECT_EQ(e.rtc_timev_lab, 1);
  EXPECT_EQ(e.rtc_timev_type, 3);
  // The refused call also asks for label 0; the label staying 1 shows that the type is checked
  // before anything is stored.
  Run(10, {{12, B8(0)}, {14, W(4)}});
  EXPECT_FALSE(Ok());
  EXPECT_EQ(e.rtc_timev_lab, 1);

  Run(11, {{12, B8(1)}, {14, W(2)}});  // ev_calendar_cfg_fb
  EXPECT_TRUE(Ok());
  EXPECT_EQ(e.rtc_calev_lab, 1);
  EXPECT_EQ(e.rtc_calev_type, 2);
  Run(11, {{12, B8(0)}, {14, W(3)}});
  EXPECT_FALSE(Ok());
  EXPECT_EQ(e.rtc_calev_lab, 1);

  // ev_clock_cfg_fb: label, month, day, hour, minute, second.
  auto alarm = [&](u16 label, u16 mo, u16 d, u16 h, u16 mi, u16 s) {
    // All six inputs are words although the settings are bytes, so the range has to be checked
    // before narrowing: 0x100 + 0x80 would otherwise pass as label 0x80.
    Run(12, {{12, W(label)}, {14, W(mo)}, {16, W(d)}, {18, W(h)}, {20, W(mi)}, {22, W(s)}});
    return Ok();
  };
  EXPECT_TRUE(alarm(0x81, 12, 31, 23, 59, 58));
  // Reads label, month, day, hour, minute and second as six consecutive bytes, so this relies on
  // their order in EventConfig. 12-31 23:59:58 is 0C 1F 17 3B 3A.
  const auto fields = [&] {
    return ToHex(Slice(&e.rtc_alarm_lab, 6));
  };
  EXPECT_EQ(fields(), "81 0C 1F 17 3B 3A");
  EXPECT_FALSE(alarm(0x80, 2, 30, 0, 0, 0));
  EXPECT_FALSE(alarm(0x80, 13, 1, 0, 0, 0));
  EXPECT_FALSE(alarm(0x80, 1, 1, 24, 0, 0));
  EXPECT_FALSE(alarm(0x100 + 0x80, 1, 1, 0, 0, 0));  // a label beyond a byte
  EXPECT_FALSE(alarm(0x80, 1, 1, 0, 0x100 + 5, 0));
  EXPECT_EQ(fields(), "81 0C 1F 17 3B 3A");
  // Bytes 8 to 15 keep the 0xAA fill because the block writes no output.
  Run(13, {});  // ev_rtc_set_fb does nothing
  EXPECT_EQ(Out(8, 8), ToHex(Bytes(8, 0xAA)));
}

// Loop 0 on holding registers 40001-40015: St, Sk, Uk, Ek, Sp, Er, Umax, Umin, Kp (2), Ti (2),
// Td (2), Tt.
std::vector<In> Refs(u16 loop, std::array<u16, 12> r) {
  // The twelve references follow the loop number as words, from offset 14 for St to 14 + 2 * 11 =
  // 36 for Tt.
  std::vector<In> in = {{12, W(loop)}};
  for (u16 i = 0; i < 12; ++i) in.push_back({u16(14 + 2 * i), W(r[i])});
  return in;
}
constexpr std::array<u16, 12> kRefs = {40001, 40002, 40003, 40004, 40005, 40006,
                                       40007, 40008, 40009, 40011, 40013, 40015};

// The steps build on each other: references first, then enabling, then parameters, then the run
// state. Parameters and start are refused for a loop that is not enabled.
TEST_F(DevFb, PidLoopSetUpEnabledParametrisedAndStarted) {
  Run(18, Refs(0, kRefs));  // pid_addr_cfg_fb
  EXPECT_TRUE(Ok());
  // The loop's record begins with the twelve references, low byte first: 40001 is 0x9C41, stored
  // as 41 9C. The enable word follows at offset 24.
  EXPECT_EQ(ToHex(FileBytes("./data_flash/.pid_para.cfg", 0, 24)),
            "41 9C 42 9C 43 9C 44 9C 45 9C 46 9C 47 9C 48 9C 49 9C 4B 9C 4D 9C 4F 9C");

  struct Case {
    const char* what;
    u16 loop;
    std::array<u16, 12> r;
    bool ok;
  } cases[] = {
      {"output in an input register", 1, {40001, 40002, 30001}, false},
      {"run state a coil", 1, {9999, 30001, 40003, 40004, 40005, 40006, 40007, 40008, 40009, 40011, 40013, 40015}, true},
      {"run state 10000", 2, {10000, 40002, 40003, 40004, 40005, 40006, 40007, 40008, 40009, 40011, 40013, 40015}, false},
      {"process value a discrete input", 2, {40001, 10001, 40003, 40004, 40005, 40006, 40007, 40008, 40009, 40011, 40013, 40015}, false},
      {"period 50000", 2, {40001, 40002, 40003, 40004, 40005, 40006, 40007, 40008, 40009, 40011, 40013, 50000}, false},
      {"loop 16", 16, kRefs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(18, Refs(c.loop, c.r));
    EXPECT_EQ(Ok(), c.ok);
  }
  // Loop 2 was only ever named in refused calls, so its record must still be empty.
  EXPECT_EQ(LeGet16(pid_adr_config(2)->St_adr), 0);

  // Parameters before the loop is enabled are refused.
  const std::vector<In> para = {{12, W(0)},  {14, W(1000)},     {16, W(2)},       {18, W(60000)},
                                {20, W(10)}, {24, F(1.5f)},     {28, F(2.0f)},    {32, F(0.25f)},
                                {36, W(3)}};
  // The same frame is sent before and after enabling, so only the enable state can explain the
  // different result. Its floats start at 24; the word at 22 is not used.
  Run(19, para);  // pid_para_set_fb
  EXPECT_FALSE(Ok());
  Run(17, {{12, W(0)}, {14, B8(1)}});  // pid_enable_fb
  EXPECT_TRUE(Ok());
  EXPECT_EQ(LeGet16(pid_adr_config(0)->enable), 1);
  EXPECT_EQ(ToHex(FileBytes("./data_flash/.pid_para.cfg", 24, 2)), "01 00");
  Run(17, {{12, W(16)}, {14, B8(1)}});
  EXPECT_FALSE(Ok());

  Run(19, para);
  EXPECT_TRUE(Ok());
  // The values arrive in the registers that the references name, not in fixed ones: Sp was given
  // as 40005, so 1000 is read there.
  EXPECT_EQ(read_reg_n(40005), 1000);
  EXPECT_EQ(read_reg_n(40006), 2);
  EXPECT_EQ(read_reg_n(40007), 60000);
  EXPECT_EQ(read_reg_n(40008), 10);
  EXPECT_EQ(read_reg_f(40009, 0), 1.5f);
  EXPECT_EQ(read_reg_f(40011, 0), 2.0f);
  EXPECT_EQ(read_reg_f(40013, 0), 0.25f);
  EXPECT_EQ(read_reg_n(40015), 3);
  // The register holds Sp as an integer, the file as a float: 1000.0 is 0x447A0000, low byte
  // first.
  EXPECT_EQ(ToHex(FileBytes("./data_flash/.pid_value.cfg", 4, 4)), "00 00 7A 44");  // Sp 1000.0
  Run(19, {{12, W(16)}});
  EXPECT_FALSE(Ok());

  // Starting and stopping writes 1 or 0 to the loop's St reference, here 40001.
  Run(20, {{12, W(0)}, {14, B8(1)}});  // pid_auto
  EXPECT_TRUE(Ok());
  EXPECT_EQ(read_reg_n(40001), 1);
  Run(20, {{12, W(0)}, {14, B8(0)}});
  EXPECT_TRUE(Ok());
  EXPECT_EQ(read_reg_n(40001), 0);
  Run(20, {{12, W(3)}, {14, B8(1)}});  // a loop that is not enabled
  EXPECT_FALSE(Ok());
  Run(20, {{12, W(16)}, {14, B8(1)}});
  EXPECT_FALSE(Ok());

  Run(16, {});  // pid_clear_all_fb
  EXPECT_EQ(LeGet16(pid_adr_config(0)->enable), 0);
  EXPECT_EQ(LeGet16(pid_adr_config(0)->Uk_adr), 0);
}

TEST_F(DevFb, LineScalingBothWays) {
  // The value is va + (raw - a) * (vb - va) / (b - a): 4 + 20000 * 16 / 40000 = 12 for raw 30000.
  // With raw 0 and A at 20000 the difference is negative, so it must not wrap as an unsigned word:
  // 4 - 8 = -4.
  struct X {
    u16 raw, a, b;
    float va, vb;
    const char* value;
  } xs[] = {
      {30000, 10000, 50000, 4.0f, 20.0f, "00 00 40 41"},  // 12.0
      {10000, 10000, 50000, 4.0f, 20.0f, "00 00 80 40"},  // 4.0
      {0, 20000, 60000, 4.0f, 20.0f, "00 00 80 C0"},      // -4.0, below the line's start
      {123, 500, 500, 4.0f, 20.0f, "00 00 80 40"},        // equal raw points: the value at A
  };
  for (const X& c : xs) {
    Run(22, {{12, W(c.raw)}, {14, W(c.a)}, {16, W(c.b)}, {20, F(c.va)}, {24, F(c.vb)}});  // cal_line_x_fb
    EXPECT_EQ(Out(8, 4), c.value) << c.raw;
  }
  // The inverse, a + (v - va) * (b - a) / (vb - va), limited to 0..65535: 12.0 gives 10000 + 8 *
  // 2500 = 30000, while 100.0 would give 250000 and is held at 65535.
  struct N {
    float v, va, vb;
    u16 a, b;
    const char* raw;
  } ns[] = {
      {12.0f, 4.0f, 20.0f, 10000, 50000, "30 75 00 00"},        // 30000
      {100.0f, 4.0f, 20.0f, 10000, 50000, "FF FF 00 00"},       // far above: 65535
      {-100.0f, 4.0f, 20.0f, 10000, 50000, "00 00 00 00"},      // below 0: 0
      {12.0f, 4.0f, 4.0f, 10000, 50000, "10 27 00 00"},         // equal values: raw point A
      {std::nanf(""), 4.0f, 20.0f, 10000, 50000, "00 00 00 00"},  // NaN: 0
  };
  for (const N& c : ns) {
    Run(21, {{12, F(c.v)}, {16, F(c.va)}, {20, F(c.vb)}, {24, W(c.a)}, {26, W(c.b)}});  // cal_line_n_fb
    EXPECT_EQ(Out(8, 4), c.raw) << c.v;
  }
}

std::vector<In> Job(u16 type, u16 station, u16 fn, u16 scan, u16 dst, u16 src, u16 count) {
  return {{12, W(type)}, {14, W(station)}, {16, W(fn)}, {18, W(scan)}, {20, W(dst)}, {22, W(src)}, {24, W(count)}};
}

TEST_F(DevFb, ModuleJobsAddedClearedAndSaved) {
  Run(31, {});  // mod_block_clear_fb
  // 0xFF in module_type marks the end of the table; adding a job moves the mark to the next entry,
  // in memory and in the file.
  EXPECT_EQ(IOM_PARA_ADDR[0].module_type, 0xFF);
  EXPECT_EQ(ToHex(FileBytes("./data_flash/.iom_para.cfg", 0, 1)), "FF");

  Run(30, Job(0, 1, 3, 0x41, 40001, 40001, 10));  // mod_block_add_fb
  EXPECT_EQ(Out(8, 2), "00 00");
  // Port index 0 is stored as A0, then station, function and scan code. Register 40001 becomes
  // offset 0 for both addresses, and the count of 10 follows as 0A 00.
  const char* entry0 = "A0 01 03 41 00 00 00 00 0A 00 00 00 00 00 00 00";
  EXPECT_EQ(ToHex(Slice(reinterpret_cast<const u8*>(&IOM_PARA_ADDR[0]), 16)), entry0);
  EXPECT_EQ(ToHex(FileBytes("./data_flash/.iom_para.cfg", 0, 17)), std::string(entry0) + " FF");

  struct Case {
    const char* what;
    std::vector<In> in;
  } refused[] = {
      {"station 248", Job(0, 248, 3, 0x41, 40001, 40001, 10)},
      {"port index 256 + 0", Job(256, 1, 3, 0x41, 40001, 40001, 10)},
      {"function 256 + 3", Job(0, 1, 256 + 3, 0x41, 40001, 40001, 10)},
      {"scan code 0x100 + 0x41", Job(0, 1, 3, 0x141, 40001, 40001, 10)},
      {"count 0", Job(0, 1, 3, 0x41, 40001, 40001, 0)},
  };
  // A refusal returns 0x80 and must leave entry 1 as the end mark. The sums with 256 or 0x100 have
  // a valid low byte, so they catch a check made after narrowing.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Run(30, c.in);
    EXPECT_EQ(Out(8, 2), "80 00");
    EXPECT_EQ(IOM_PARA_ADDR[1].module_type, 0xFF);
  }
  EXPECT_EQ(ToHex(FileBytes("./data_flash/.iom_para.cfg", 16, 1)), "FF");

  // State and error count are set by hand, as no job runs here.
  IOM_PARA_ADDR[0].state = 1;
  IOM_PARA_ADDR[0].err_count[0] = 5;
  Run(34, {{16, W(0)}});  // mod_err_get_fb
  EXPECT_EQ(Out(8, 4), "01 00 05 00");
  EXPECT_TRUE(Ok(12));
  Run(34, {{16, W(200)}});
  EXPECT_EQ(Out(8, 4), "00 00 00 00");
  EXPECT_FALSE(Ok(12));
  Run(33, {{12, B8(200)}});  // mod_err_clear_fb
  EXPECT_FALSE(Ok());
  Run(33, {{12, B8(0)}});
  EXPECT_TRUE(Ok());
  EXPECT_EQ(IOM_PARA_ADDR[0].state, 0);
  EXPECT_EQ(IOM_PARA_ADDR[0].err_count[0], 0);
  IOM_PARA_ADDR[0].state = 1;
  Run(32, {});  // mod_all_err_clear_fb
  EXPECT_EQ(IOM_PARA_ADDR[0].state, 0);

  // This clear meets a table with a job in it, so 0xFF must replace the A0 of entry 0 in memory
  // and in the file.
  Run(31, {});
  EXPECT_EQ(IOM_PARA_ADDR[0].module_type, 0xFF);
  EXPECT_EQ(ToHex(FileBytes("./data_flash/.iom_para.cfg", 0, 1)), "FF");
}

TEST_F(DevFb, TriggerJobsReportWhetherTheyWereArmed) {
  auto trig = [&](u16 port, u16 slave, u16 fn) {
    Run(35, {{12, W(port)}, {14, W(slave)}, {16, W(fn)}, {18, W(40001)}, {20, W(40001)}, {22, W(10)}});
    return Ok();
  };
  // Joins the job's state word with the block's own OK, which tells whether the port exists: a
  // refused job on port 1 reads 3 with OK, port 4 reads 0 without it.
  auto state = [&](u16 port) {
    Run(36, {{12, W(port)}});  // mod_trig_state_fb
    return Out(8, 2) + (Ok(10) ? " OK" : " not OK");
  };
  EXPECT_TRUE(trig(0, 1, 3));  // mod_trig_cfg_fb
  EXPECT_EQ(state(0), "00 00 OK");
  // Each bad slave id goes to a port not used before, so state 3 comes from that refusal and not
  // from an earlier job.
  EXPECT_FALSE(trig(1, 0, 3));  // slave 0: refused
  EXPECT_EQ(state(1), "03 00 OK");
  EXPECT_FALSE(trig(2, 256 + 1, 3));  // 1 in a byte, not a slave id
  EXPECT_EQ(state(2), "03 00 OK");
  EXPECT_FALSE(trig(0, 1, 7));
  EXPECT_FALSE(trig(4, 1, 3));
  EXPECT_EQ(state(4), "00 00 not OK");
}

}  // namespace

#endif  // !RTU_LEGACY
