// The earlier board's table 2 through the dispatcher: 55 entries with entries 0 and 7 empty, the
// blocks it has in name only, the frames that differ from the current board's, and the blocks'
// work on the earlier board's parameter map, register space and clock. Nothing a block does is
// stored in a file.
#include <cstring>

#include "common/module.h"
#include "common/pid.h"
#include "common/regspace.h"
#include "common/rtc_event.h"
#include "common/sys_err.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"
#include "lzs/online/lzs_inf.h"
#include "tests/oem/fb_dev_kit.h"

namespace {

using namespace devfbt;

// The files a block might have written, whole.
struct Files {
  Bytes sys = ReadFile(SYS_PARA_FILE), iom = ReadFile(SYS_IOM_FILE), extra = ReadFile(SYS_IOM_EXTRA_FILE),
        pid = ReadFile("./data_flash/.pid_para.cfg");
  bool operator==(const Files&) const = default;
};

// The parts of the map and the register space a block might have changed.
struct State {
  Bytes map, regs;
  static State Now(const RegBlock* r) {
    State s;
    s.map = Slice(sys_para_us0_lab, kParaMapSize);  // the map from its first byte
    s.regs = Slice(reinterpret_cast<const u8*>(r), sizeof *r);
    return s;
  }
  bool operator==(const State&) const = default;
};

TEST_F(DevFb, TableHas55EntriesWithEntries0And7Empty) {
  for (u16 e : {0, 7, 55, 56, 0x3FFF}) {
    SCOPED_TRACE(testing::Message() << "entry " << e);
    EXPECT_EQ(Call(e, {}), 0);
    EXPECT_EQ(Error_g, kIpFirmwareExecError);
    EXPECT_EQ(LzsExecGetIecErrCode(), 254);
    char want[64];
    std::snprintf(want, sizeof want, "FIRMWARE : called FB not available. Group:2,ID:%-7u", unsigned(e));
    EXPECT_STREQ(LzsGetFBErrorString(254), want);
  }
}

// Network settings, free-mode buffers, trigger modules, the error reset, battery-backed memory
// copies and mail: no error, and neither the frame, the map, the register space nor the files
// change, whatever the inputs ask for (here: port 2, interface 0, a register, a length).
TEST_F(DevFb, BlocksInNameOnlyChangeNothing) {
  Sys_Err = 0x300;
  Sys_Err_Save = 4;
  write_reg_n(40001, 0x1234);
  const Files files;
  const State before = State::Now(regs);
  const std::vector<In> asks = {{8, W(1)}, {10, W(40001)}, {12, W(1)}, {14, W(2)}, {16, W(40001)}, {18, W(100)}};
  for (u16 e : {5, 6, 31, 32, 33, 34, 35, 36, 37, 39, 46, 47, 53, 54}) {
    SCOPED_TRACE(testing::Message() << "entry " << e);
    fr.Fill();
    fr.Place(asks);
    const Bytes frame = Slice(fr.Data(), fbt::Frame::kSize);
    ASSERT_EQ(fr.Call(Fb(e)), 255);
    EXPECT_EQ(Error_g, 0);
    EXPECT_EQ(ToHex(Slice(fr.Data(), fbt::Frame::kSize)), ToHex(frame));
    EXPECT_TRUE(State::Now(regs) == before);
  }
  EXPECT_EQ(Sys_Err.load(), 0x300u);  // Sys_Err_Rst_Function resets nothing
  EXPECT_EQ(Sys_Err_Save.load(), 4);
  EXPECT_TRUE(Files() == files);
}

// The flash, battery-backed and user flash copies set their BOOL at 8 FALSE and leave the rest;
// the supervision and network readers write zeros; the mail log-in writes 0 only when not asked.
TEST_F(DevFb, FixedOutputs) {
  for (u16 e : {13, 14, 44, 45, 48, 49}) {
    SCOPED_TRACE(testing::Message() << "entry " << e);
    fr.Fill();
    fr.Data()[8] = 0xFF;
    fr.Place({{12, W(40001)}, {14, W(40010)}, {16, W(4)}});
    ASSERT_EQ(fr.Call(Fb(e)), 255);
    EXPECT_EQ(Out(8, 2), "FE AA");
  }
  const State before = State::Now(regs);
  Sys_Err = 0x100;
  Sys_Err_Save = 9;
  Run(40, {});  // Sys_Err_Get_Function
  EXPECT_EQ(Out(8, 4), "00 00 AA AA");
  Run(38, {{16, B8(0)}});  // Sys_Ad_Get_Function
  EXPECT_EQ(Out(8, 9), "00 00 AA AA 00 00 00 00 00");
  Run(51, {{32, W(0)}});  // Net_Get_Function: eleven UINT
  EXPECT_EQ(Out(8, 24), ToHex(Bytes(22, 0)) + " AA AA");
  Run(52, {{12, B8(0xFE)}});  // Smtp_Enter_Function, BOOL FALSE (bit 0)
  EXPECT_EQ(Out(8, 4), "00 00 AA AA");
  Run(52, {{12, B8(1)}});
  EXPECT_EQ(Out(8, 2), "AA AA");
  EXPECT_TRUE(State::Now(regs) == before);
  Sys_Err = 0;
  Sys_Err_Save = 0;
}

// An instance one byte too small for a block's frame stops the task with 250 before the block
// runs; one that just holds the frame runs it.
TEST(DevFbEarlierFrame, DispatcherChecksTheFrameOfEveryDeviceBlock) {
  struct Case {
    u16 entry;
    u16 frameEnd;
  } cases[] = {
      {2, 26},   // Add_Module_Function: count at 24
      {3, 34},   // Us_Config_Function: transmit delay at 32
      {4, 10},   // Us_Set_Function: port at 8
      {11, 20},  // Event_Alarm_Cfg_Function: second at 18
      {13, 18},  // Flash_Reg_Load_Function: UINT at 16
      {17, 34},  // Open_Pid_Function: Tt at 32
      {18, 38},  // Set_Pid_Para_Function: Tt at 36
      {28, 15},  // Reg_Move_Function: swap byte at 14
      {30, 24},  // Clock_Set_Function: weekday at 22
      {38, 17},  // Sys_Ad_Get_Function: channel byte at 16
      {43, 13},  // Get_Module_Err_Function: index byte at 12
      {50, 38},  // Us_Get_Function: port at 36
      {51, 34},  // Net_Get_Function: input at 32
  };
  for (const Case& c : cases) {
    for (u16 size : {u16(c.frameEnd - 1), c.frameEnd}) {
      SCOPED_TRACE(testing::Message() << "entry " << c.entry << " segment " << size);
      Fixture fx;
      fx.Code(1, "RET");
      fx.Instance(5, 1, size);
      LzsExecInitFrmwBlcks();
      std::memset(fx.Data(5) + 8, 0, size - 8u);
      Error_g = 0;
      LzsMemSetInstSeg(5);
      const u8 r = LzsExecFrmwFnct(Fb(c.entry));
      if (size < c.frameEnd) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Error_g, kIpArryIndexInvalid);
      } else {
        EXPECT_EQ(r, 255);
        EXPECT_EQ(Error_g, 0);
      }
    }
  }
}

// Without a parameter map or register space every block still runs, whatever its frame holds.
TEST(DevFbEarlierFrame, EveryBlockRunsWithoutAPlatform) {
  ASSERT_EQ(SYS_PARA_ADDR, nullptr);
  fbt::Frame fr;
  for (u8 fill : {u8(0x00), u8(0x01), u8(0xFF)}) {
    for (u16 e = 1; e <= 54; ++e) {
      SCOPED_TRACE(testing::Message() << "entry " << e << " fill " << int(fill));
      std::memset(fr.Data() + 8, fill, fbt::Frame::kSize - 8);
      EXPECT_EQ(fr.Call(Fb(e)), e == 7 ? 0 : 255);
    }
  }
}

std::vector<In> Clock(u16 request, u16 h, u16 mi, u16 s, u16 y, u16 mo, u16 d, u16 wd) {
  return {{8, W(request)}, {10, W(h)}, {12, W(mi)}, {14, W(s)}, {16, W(y)}, {18, W(mo)}, {20, W(d)}, {22, W(wd)}};
}

// Clock_Set_Function acts on request 1 only, answers it with 0 and passes the values unchecked:
// the clock takes 30 February 2024 as 1 March (a Friday, whatever weekday was given). Clock_Get
// reads hour, minute, second, year, month, day, weekday (1 Monday .. 7 Sunday) at 8 .. 20.
TEST_F(DevFb, ClockSetOnRequestWithoutDateChecks) {
  Run(30, Clock(1, 10, 20, 30, 23, 6, 15, 4));
  EXPECT_EQ(Out(8, 2), "00 00");
  Run(29, {});  // Clock_Get_Function
  EXPECT_EQ(Out(8, 4), "0A 00 14 00");                 // 10:20
  EXPECT_EQ(Out(14, 8), "17 00 06 00 0F 00 04 00");     // 2023-06-15, Thursday

  for (const auto& in : {Clock(0, 12, 30, 0, 24, 2, 30, 1), Clock(2, 12, 30, 0, 24, 2, 30, 1)}) {
    Run(30, in);
    EXPECT_EQ(Out(8, 2), in[0].bytes[0] == 0 ? "00 00" : "02 00");  // request as it was
    Run(29, {});
    EXPECT_EQ(Out(14, 6), "17 00 06 00 0F 00");
  }

  Run(30, Clock(1, 12, 30, 0, 24, 2, 30, 1));  // 30 February, weekday Monday
  EXPECT_EQ(Out(8, 2), "00 00");
  Run(29, {});
  EXPECT_EQ(Out(8, 4), "0C 00 1E 00");              // 12:30
  EXPECT_EQ(Out(14, 8), "18 00 03 00 01 00 05 00");  // 2024-03-01, Friday

  // An hour of 256 + 11 is no hour: the request stays 1 and the clock keeps its date.
  Run(30, Clock(1, 256 + 11, 0, 0, 24, 5, 5, 7));
  EXPECT_EQ(Out(8, 2), "01 00");
  Run(29, {});
  EXPECT_EQ(Out(14, 6), "18 00 03 00 01 00");
}

// The event settings: the kinds and the alarm date are taken as given (no range or date checks),
// values beyond a byte are not; no block has an output.
TEST_F(DevFb, ClockEventSettingsUnchecked) {
  const EventConfig& e = *EVENT_PARA_ADDR;
  Run(8, {{8, B8(1)}});  // Event_Sec_Cfg_Function
  EXPECT_EQ(e.rtc_sec_lab, 1);
  Run(9, {{8, B8(1)}, {10, W(7)}});  // Event_Timev_Cfg_Function
  EXPECT_EQ(e.rtc_timev_lab, 1);
  EXPECT_EQ(e.rtc_timev_type, 7);
  EXPECT_EQ(Out(8, 1), "01");  // the enable input as it was
  Run(9, {{8, B8(0)}, {10, W(0x103)}});
  EXPECT_EQ(e.rtc_timev_lab, 1);
  EXPECT_EQ(e.rtc_timev_type, 7);
  Run(10, {{8, B8(1)}, {10, W(5)}});  // Event_Calev_Cfg_Function
  EXPECT_EQ(e.rtc_calev_lab, 1);
  EXPECT_EQ(e.rtc_calev_type, 5);
  Run(10, {{8, B8(0)}, {10, W(0x102)}});
  EXPECT_EQ(e.rtc_calev_lab, 1);

  // Event_Alarm_Cfg_Function: label, month, day, hour, minute, second.
  Run(11, {{8, W(0x81)}, {10, W(2)}, {12, W(30)}, {14, W(25)}, {16, W(0)}, {18, W(1)}});
  EXPECT_EQ(ToHex(Slice(&e.rtc_alarm_lab, 6)), "81 02 1E 19 00 01");
  Run(11, {{8, W(0x80)}, {10, W(1)}, {12, W(1)}, {14, W(0)}, {16, W(0x100 + 5)}, {18, W(0)}});
  EXPECT_EQ(ToHex(Slice(&e.rtc_alarm_lab, 6)), "81 02 1E 19 00 01");
}

// Registers: the 16-bit blocks as the current board's; the REAL and 32-bit blocks take the swap
// byte whole (only 1 puts the high word first, 0xFF does not); the move has the count at 12 and
// the swap byte at 14.
TEST_F(DevFb, RegisterBlocksWithTheirSwapByteAndMoveFrame) {
  Run(23, {{8, W(40001)}, {10, W(0x4080)}});  // Reg_Write_Uint_Function
  Run(23, {{8, W(40002)}, {10, W(0x0000)}});
  Run(22, {{12, W(40001)}});  // Reg_Read_Uint_Function
  EXPECT_EQ(Out(8, 2), "80 40");
  struct Case {
    u8 swap;
    const char* value;
  } reads[] = {{0x01, "00 00 80 40"}, {0xFF, "80 40 00 00"}, {0x00, "80 40 00 00"}, {0x03, "80 40 00 00"}};
  for (const Case& c : reads) {
    SCOPED_TRACE(testing::Message() << "swap " << int(c.swap));
    Run(24, {{12, W(40001)}, {14, B8(c.swap)}});  // Reg_Read_Float_Function
    EXPECT_EQ(Out(8, 4), c.value);
    Run(26, {{12, W(40001)}, {14, B8(c.swap)}});  // Reg_Read_Dint_Function
    EXPECT_EQ(Out(8, 4), c.value);
  }
  Run(25, {{8, W(40010)}, {10, B8(1)}, {12, F(1.0f)}});  // Reg_Write_Float_Function, high word first
  EXPECT_EQ(read_reg_n(40010), 0x3F80);
  EXPECT_EQ(read_reg_n(40011), 0x0000);
  Run(25, {{8, W(40010)}, {10, B8(0xFF)}, {12, F(1.0f)}});  // low word first
  EXPECT_EQ(read_reg_n(40010), 0x0000);
  EXPECT_EQ(read_reg_n(40011), 0x3F80);
  Run(27, {{8, W(40020)}, {10, B8(1)}, {12, D(0x11223344)}});  // Reg_Write_Dint_Function
  EXPECT_EQ(read_reg_n(40020), 0x1122);
  EXPECT_EQ(read_reg_n(40021), 0x3344);

  write_reg_n(40031, 11);
  write_reg_n(40032, 22);
  write_reg_n(40033, 33);
  write_reg_n(40043, 0x5555);
  Run(28, {{8, W(40040)}, {10, W(40031)}, {12, W(3)}, {14, B8(0)}});  // Reg_Move_Function
  EXPECT_EQ(read_reg_n(40040), 11);
  EXPECT_EQ(read_reg_n(40041), 22);
  EXPECT_EQ(read_reg_n(40042), 33);
  EXPECT_EQ(read_reg_n(40043), 0x5555);
  Run(28, {{8, W(40050)}, {10, W(40020)}, {12, W(2)}, {14, B8(1)}});  // one pair, words exchanged
  EXPECT_EQ(read_reg_n(40050), 0x3344);
  EXPECT_EQ(read_reg_n(40051), 0x1122);
}

// Scaling at entries 20 (raw to value) and 21 (value to raw), frames as on the current board.
TEST_F(DevFb, LineScalingAtItsOwnEntries) {
  Run(20, {{12, W(30000)}, {14, W(10000)}, {16, W(50000)}, {20, F(4.0f)}, {24, F(20.0f)}});
  EXPECT_EQ(Out(8, 4), ToHex(F(12.0f)));
  Run(21, {{12, F(12.0f)}, {16, F(4.0f)}, {20, F(20.0f)}, {24, W(10000)}, {26, W(50000)}});
  EXPECT_EQ(Out(8, 4), "30 75 00 00");
  Run(21, {{12, F(-100.0f)}, {16, F(4.0f)}, {20, F(20.0f)}, {24, W(10000)}, {26, W(50000)}});
  EXPECT_EQ(Out(8, 4), "00 00 00 00");  // below raw 0: 0
}

// Open_Pid_Function: references from 10 in record order St 40100, Sk 30001, Uk 40102, Ek 40103,
// Sp 40104, Er 40105, Umax 40106, Umin 40107, Kp 40108-09, Ti 40110-11, Td 40112-13, Tt 40114.
std::vector<In> OpenPid(u16 loop) {
  const u16 refs[12] = {40100, 30001, 40102, 40103, 40104, 40105, 40106, 40107, 40108, 40110, 40112, 40114};
  std::vector<In> in = {{8, W(loop)}};
  for (u16 i = 0; i < 12; ++i) in.push_back({u16(10 + 2 * i), W(refs[i])});
  return in;
}

TEST_F(DevFb, PidRecordsOpenedParametrisedStartedAndClosed) {
  const Files files;
  write_reg_n(40100, 9);
  Run(17, OpenPid(31));  // Open_Pid_Function, loop 31, no reference check (Sk an input register)
  EXPECT_EQ(read_reg_n(40100), 0);
  EXPECT_EQ(ToHex(Slice(PID_PARA_ADDR + 31 * 32, 24)),
            "A4 9C 31 75 A6 9C A7 9C A8 9C A9 9C AA 9C AB 9C AC 9C AE 9C B0 9C B2 9C");

  // Set_Pid_Para_Function: BYTE loop at 12 (the byte at 13 is not part of it), Sp 500, Er 2,
  // Umax 1000, Umin 10, Kp 1.5, Ti 2.0, Td 0.25, Tt 50 into the registers the record names.
  const std::vector<In> para = {{12, B8(31)}, {14, W(500)},  {16, W(2)},     {18, W(1000)}, {20, W(10)},
                                {24, F(1.5f)}, {28, F(2.0f)}, {32, F(0.25f)}, {36, W(50)}};
  Run(18, para);
  EXPECT_TRUE(Ok());
  const u16 want[][2] = {{40104, 500},    {40105, 2},      {40106, 1000},   {40107, 10},
                         {40108, 0x0000}, {40109, 0x3FC0}, {40110, 0x0000}, {40111, 0x4000},
                         {40112, 0x0000}, {40113, 0x3E80}, {40114, 50}};
  for (const auto& w : want) EXPECT_EQ(read_reg_n(w[0]), w[1]) << w[0];

  Run(19, {{12, W(31)}, {14, B8(1)}});  // Set_Pid_State_Function
  EXPECT_TRUE(Ok());
  EXPECT_EQ(read_reg_n(40100), 1);

  Run(16, {{8, W(31)}});  // Close_Pid_Function
  EXPECT_EQ(ToHex(Slice(PID_PARA_ADDR + 31 * 32, 24)), ToHex(Bytes(24, 0)));
  Run(18, para);  // no run-state register any more
  EXPECT_FALSE(Ok());
  Run(19, {{12, W(31)}, {14, B8(1)}});
  EXPECT_FALSE(Ok());

  Run(17, OpenPid(3));
  Run(15, {});  // Colse_All_Pid_Function
  EXPECT_EQ(ToHex(Slice(PID_PARA_ADDR + 3 * 32, 24)), ToHex(Bytes(24, 0)));
  EXPECT_TRUE(Files() == files);
}

// The DNP3 point table lies right behind the 32 records: loop numbers 32 and more (up to the
// byte or word the frame holds) change neither it, the records nor a register.
TEST_F(DevFb, PidLoopOutsideTheRecordsChangesNothing) {
  Run(17, OpenPid(0));
  write_reg_n(40100, 9);
  const Bytes dnp = Slice(SDNP_DB_ADDR, 6400), records = Slice(PID_PARA_ADDR, 1024);
  const std::vector<In> para = {{14, W(500)}, {24, F(1.5f)}, {36, W(50)}};
  for (u16 loop : {32, 40, 255, 0xFFFF}) {
    SCOPED_TRACE(testing::Message() << "loop " << loop);
    Run(17, OpenPid(loop));
    Run(16, {{8, W(loop)}});
    std::vector<In> p = para;
    p.push_back({12, B8(loop)});
    if (loop <= 0xFF) {
      Run(18, p);
      EXPECT_FALSE(Ok());
    }
    Run(19, {{12, W(loop)}, {14, B8(1)}});
    EXPECT_FALSE(Ok());
  }
  EXPECT_EQ(ToHex(Slice(SDNP_DB_ADDR, 6400)), ToHex(dnp));
  EXPECT_EQ(ToHex(Slice(PID_PARA_ADDR, 1024)), ToHex(records));
  EXPECT_EQ(read_reg_n(40100), 9);
}

IOMConfig Job(u8 type, u16 errors, u8 state) {
  IOMConfig j{};
  j.module_type = type;
  j.err_count[0] = u8(errors);
  j.err_count[1] = u8(errors >> 8);
  j.state = state;
  return j;
}

// Module jobs change the tables in memory only. Clear_All_Module empties the job table and the
// extension-module table; Add_Module takes any station and stores the type as given, but no
// value beyond a byte.
TEST_F(DevFb, ModuleJobsInMemoryOnly) {
  IOM_PARA_ADDR[0] = Job(0xA1, 0, 0);
  IOM_EXTRA_PARA_ADDR[0] = Job(0xB8, 0, 0);
  const Files files;
  Run(1, {});  // Clear_All_Module_Function
  EXPECT_EQ(IOM_PARA_ADDR[0].module_type, 0xFF);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[0].module_type, 0xFF);

  const std::vector<In> job = {{12, W(0xA0)}, {14, W(1)},      {16, W(3)}, {18, W(0x41)},
                               {20, W(40001)}, {22, W(40001)}, {24, W(10)}};
  Run(2, job);  // Add_Module_Function
  EXPECT_EQ(Out(8, 2), "00 00");
  EXPECT_EQ(ToHex(Slice(reinterpret_cast<const u8*>(&IOM_PARA_ADDR[0]), 8)), "A0 01 03 41 00 00 00 00");
  EXPECT_EQ(IOM_PARA_ADDR[0].reg_num[0], 10);
  std::vector<In> station250 = job;
  station250[1] = {14, W(250)};
  Run(2, station250);
  EXPECT_EQ(Out(8, 2), "01 00");
  EXPECT_EQ(IOM_PARA_ADDR[1].module_address, 250);
  for (u16 at : {12, 14, 16, 18}) {
    std::vector<In> wide = job;
    wide.push_back({at, W(0x100 | 0xA0)});
    Run(2, wide);
    EXPECT_EQ(Out(8, 2), "80 00") << "offset " << at;
  }
  EXPECT_EQ(IOM_PARA_ADDR[2].module_type, 0xFF);
  EXPECT_TRUE(Files() == files);
}

// A job's errors by its index 0-127; indexes 128-255 of the BYTE input would reach the
// extension-module table behind the job table and change or read nothing. Clearing all errors
// covers both tables.
TEST_F(DevFb, ModuleErrorsByIndexWithinTheJobTable) {
  IOM_PARA_ADDR[5] = Job(0xA0, 0x0102, 1);
  IOM_EXTRA_PARA_ADDR[72] = Job(0xB8, 7, 1);
  Run(43, {{12, B8(5)}});  // Get_Module_Err_Function
  EXPECT_EQ(Out(8, 4), "01 00 02 01");
  Run(43, {{12, B8(200)}});
  EXPECT_EQ(Out(8, 4), "00 00 00 00");
  Run(42, {{8, B8(200)}});  // Clear_Module_Err_Function
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[72].err_count[0], 7);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[72].state, 1);
  Run(42, {{8, B8(5)}});
  EXPECT_EQ(IOM_PARA_ADDR[5].err_count[0], 0);
  EXPECT_EQ(IOM_PARA_ADDR[5].err_count[1], 0);
  EXPECT_EQ(IOM_PARA_ADDR[5].state, 0);

  IOM_PARA_ADDR[6] = Job(0xA0, 3, 1);
  Run(41, {});  // Clear_All_Module_Err_Function
  EXPECT_EQ(IOM_PARA_ADDR[6].err_count[0], 0);
  EXPECT_EQ(IOM_PARA_ADDR[6].state, 0);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[72].err_count[0], 0);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[72].state, 0);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[72].module_type, 0xB8);
}

// Serial ports by number 1-3: settings put into the block as given (not stored), read back at
// their own offsets; a port the board has not reads as zeros, and a byte field beyond a byte or a
// setting the driver has not leaves the port as it was.
TEST_F(DevFb, SerialSettingsByPortNumber) {
  const Files files;
  // Port 2: station 9, protocol 0, state 1, duplex 0, type 0, 9600, parity 0, data 2, stop 2,
  // time-out 2000, delay 7.
  const std::vector<In> cfg = {{8, W(2)},     {10, W(9)},  {12, W(0)},  {14, W(1)},    {16, W(0)}, {18, W(0)},
                               {20, D(9600)}, {24, W(0)}, {26, W(2)}, {28, W(2)}, {30, W(2000)}, {32, W(7)}};
  Run(3, cfg);  // Us_Config_Function
  const u8* rec = reinterpret_cast<const u8*>(&SYS_PARA_ADDR->us[1]);
  EXPECT_EQ(ToHex(Slice(rec, 16)), "09 00 01 00 80 25 00 00 00 02 02 00 D0 07 07 00");

  Run(50, {{36, W(2)}});  // Us_Get_Function
  EXPECT_EQ(Out(8, 26), "09 00 00 00 01 00 00 00 00 00 AA AA 80 25 00 00 00 00 02 00 02 00 D0 07 07 00");

  // Settings the driver cannot put on a line leave the port as it was, as does a byte field
  // beyond a byte.
  const struct {
    const char* what;
    In in;
  } refused[] = {
      {"station 0x109", {10, W(0x109)}}, {"0 bit/s", {20, D(0)}},         {"0xFFFFFFFF bit/s", {20, D(0xFFFFFFFF)}},
      {"14400 bit/s", {20, D(14400)}},   {"protocol 200", {12, W(200)}}, {"parity 3", {24, W(3)}},
      {"data bits code 4", {26, W(4)}},  {"stop bits code 1", {28, W(1)}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::vector<In> bad = cfg;
    bad.push_back({20, D(19200)});  // what the port would get but for the bad field
    bad.push_back(c.in);
    Run(3, bad);
    EXPECT_EQ(ToHex(Slice(rec, 16)), "09 00 01 00 80 25 00 00 00 02 02 00 D0 07 07 00");
  }

  const Bytes block = Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256);
  for (u16 port : {0, 4, 5, 0xFFFF}) {
    SCOPED_TRACE(testing::Message() << "port " << port);
    std::vector<In> other = cfg;
    other[0] = {8, W(port)};
    Run(3, other);
    EXPECT_EQ(ToHex(Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256)), ToHex(block));
    Run(50, {{36, W(port)}});
    EXPECT_EQ(Out(8, 26), "00 00 00 00 00 00 00 00 00 00 AA AA 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    Run(4, {{8, W(port)}});  // Us_Set_Function
  }
  EXPECT_TRUE(Files() == files);
}

}  // namespace
