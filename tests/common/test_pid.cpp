// The PID loops on the register space: step responses computed by hand from the incremental law
// (q0 = Kp + Kp T / Ti + a, q1 = Kp + 2a, a = Kp Td / T), the period count, limits, dead band,
// start and stop, the records' set-up functions and the line helpers.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "common/pid.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "modbus_test_util.h"
#include "tests/oem/temp_dir.h"

// The current board's PID loops; the earlier board keeps address records only and is tested in
// tests/legacy/platform.
#if !RTU_LEGACY
namespace {

// Loop 0 on holding registers: run state 40001, process value 40002, output 40003, error 40004,
// set point 40005, dead band 40006, limits 40007 (upper) and 40008, gains 40009, 40011 and 40013
// (floats, low word first), period 40015.
enum : u16 { kSt = 40001, kSk, kUk, kEk, kSp, kEr, kUmax, kUmin, kKp, kTi = 40011, kTd = 40013, kTt = 40015 };

// A parameter map and register block of their own, with loop 0 set up and enabled.
struct LoopBench {
  RegBlock reg;
  std::array<u8, 3072> map{};
  u8* old = PID_PARA_ADDR;

  LoopBench() {
    PID_PARA_ADDR = map.data();
    u8* a = map.data();  // loop 0's address record
    const u16 refs[12] = {kSt, kSk, kUk, kEk, kSp, kEr, kUmax, kUmin, kKp, kTi, kTd, kTt};
    for (int i = 0; i < 12; ++i) LeSet16(a + 2 * i, refs[i]);
    LeSet16(a + 24, 1);
  }
  ~LoopBench() { PID_PARA_ADDR = old; }
  LoopBench(const LoopBench&) = delete;
  LoopBench& operator=(const LoopBench&) = delete;

  // The set-up of the worked example: Sp 1000, Sk 700 (error 300), output 100, Kp 1, Ti 1, Td 0,
  // period 0, limits 60000 and 0, no dead band, running.
  void Example(float ti = 1.0f) {
    write_reg_n(kSp, 1000);
    write_reg_n(kSk, 700);
    write_reg_n(kUk, 100);
    write_reg_f(kKp, 1.0f, 0);
    write_reg_f(kTi, ti, 0);
    write_reg_f(kTd, 0.0f, 0);
    write_reg_n(kTt, 0);
    write_reg_n(kUmax, 60000);
    write_reg_n(kUmin, 0);
    write_reg_n(kEr, 0);
    write_reg_n(kSt, 1);
  }
  // The output register after each of `n` passes.
  std::vector<u16> Outputs(int n) {
    std::vector<u16> out;
    for (int i = 0; i < n; ++i) {
      User_Program_10ms();
      out.push_back(read_reg_n(kUk));
    }
    return out;
  }
  const u8* Value(std::size_t offset) const { return map.data() + 1024 + offset; }
};

struct Pid : ::testing::Test, LoopBench {};

using U = std::vector<u16>;

TEST_F(Pid, StartIsBumplessAndAPeriodOfZeroComputesEverySecondPass) {
  Example();
  User_Program_10ms();
  EXPECT_EQ(read_reg_n(kEk), 300);
  write_reg_n(kUk, 150);  // another party's write: the start pass took 100 and writes it back
  EXPECT_EQ(Outputs(4), (U{100, 400, 400, 700}));
  EXPECT_EQ(LeGet16(Value(offsetof(PIDConfig, Tt))), 1);  // a period of 0 counts as 1
}

TEST_F(Pid, StepResponses) {
  struct Row {
    const char* what;
    void (*setup)();
    U outputs;  // after passes 1, 2, ...
  };
  const Row rows[] = {
      {"no integral time: proportional only", [] { write_reg_f(kTi, 0.0f, 0); }, {100, 100, 100, 100, 100}},
      {"negative error reaches the lower limit", [] { write_reg_n(kSk, 1300); }, {100, 100, 0, 0, 0, 0}},
      // Period 3: T = 3, q0 = 1 + 3 + 0 = 4; the start leaves PIDk = 100 - 300 = -200.
      {"period 3 computes every fourth pass", [] { write_reg_n(kTt, 3); }, {100, 100, 100, 100, 1000, 1000}},
      {"dead band wider than the error", [] { write_reg_n(kEr, 500); }, {100, 100, 100, 100, 100}},
      {"dead band equal to the error acts", [] { write_reg_n(kEr, 300); }, {100, 100, 400, 400, 700}},
      {"output above the 16-bit range saturates at the limit", [] { write_reg_n(kUmax, 65535); write_reg_f(kKp, 1000.0f, 0); }, {100, 100, 65535}},
  };
  for (const Row& r : rows) {
    LoopBench fresh;  // a new loop and register block for each row
    fresh.Example();
    r.setup();
    EXPECT_EQ(fresh.Outputs(int(r.outputs.size())), r.outputs) << r.what;
    EXPECT_EQ(read_reg_n(kEk), 300) << r.what;
  }
}

TEST_F(Pid, DerivativeIsAFirstDifferenceOfTheError) {
  // Kp 1, Ti 0, Td 2, period 1: a = 2, q0 = 3, q1 = 5. Start: PIDk = 100 - 5 * 300 + 2 * 300 = -800.
  Example();
  write_reg_f(kTi, 0.0f, 0);
  write_reg_f(kTd, 2.0f, 0);
  write_reg_n(kTt, 1);
  EXPECT_EQ(Outputs(4), (U{100, 100, 100, 100}));
  // The error steps from 300 to 400: the output steps by (Kp + a) x 100 = 300, once.
  write_reg_n(kSk, 600);
  EXPECT_EQ(Outputs(4), (U{400, 400, 400, 400}));
}

TEST_F(Pid, ALimitRestartsTheLoopFromTheLimitedOutput) {
  Example();
  write_reg_n(kUmax, 300);
  EXPECT_EQ(Outputs(3), (U{100, 100, 300}));
  write_reg_n(kUk, 250);
  EXPECT_EQ(Outputs(1), U{250});  // the start pass writes nothing
  EXPECT_EQ(LeGet16(Value(offsetof(PIDConfig, Old_St))), 1);
  // From 250: PIDk = 250 - 300 = -50, then 2 x 300 - 50 = 550, limited to 300.
  EXPECT_EQ(Outputs(2), (U{250, 300}));
}

TEST_F(Pid, StopAndRestart) {
  Example();
  EXPECT_EQ(Outputs(3), (U{100, 100, 400}));
  write_reg_n(kSt, 0);
  write_reg_n(kSk, 1000);
  write_reg_n(kSp, 900);
  const float sp = std::bit_cast<float>(LeGet32(Value(offsetof(PIDConfig, Sp))));
  EXPECT_EQ(Outputs(2), (U{400, 400}));
  // A stopped loop reads and writes no register but its run state: the error register keeps the
  // last error, the stored set point stays.
  EXPECT_EQ(read_reg_n(kEk), 300);
  EXPECT_EQ(std::bit_cast<float>(LeGet32(Value(offsetof(PIDConfig, Sp)))), sp);
  EXPECT_EQ(LeGet16(Value(offsetof(PIDConfig, St))), 0);
  EXPECT_EQ(LeGet16(Value(offsetof(PIDConfig, Old_St))), 0);
  write_reg_n(kSp, 1000);
  write_reg_n(kSk, 700);
  write_reg_n(kUk, 123);
  write_reg_n(kSt, 1);
  // Bumpless from 123: PIDk = 123 - 300 = -177, then 600 - 177 = 423.
  EXPECT_EQ(Outputs(3), (U{123, 123, 423}));
}

// While the configuration service saves working values, the pass leaves every loop alone: it
// cannot copy the registers over values that have not reached them yet.
TEST_F(Pid, APassWaitsForASaveOfTheWorkingValues) {
  Example();
  EXPECT_EQ(Outputs(3), (U{100, 100, 400}));
  u8* sp = map.data() + 1024 + offsetof(PIDConfig, Sp);
  {
    std::lock_guard<std::mutex> saving(pid_values_lock);
    LeSet32(sp, std::bit_cast<u32>(1300.0f));
    EXPECT_EQ(Outputs(2), (U{400, 400}));
    EXPECT_EQ(LeGet32(sp), std::bit_cast<u32>(1300.0f));
    EXPECT_EQ(LeGet16(Value(offsetof(PIDConfig, Tc))), 1);  // no period counted
    pid_fill_data();
  }
  EXPECT_EQ(read_reg_n(kSp), 1300);
  // Error 600 from the saved set point: 400 + 2 x 600 - 300.
  EXPECT_EQ(Outputs(2), (U{400, 1300}));
  EXPECT_EQ(LeGet32(sp), std::bit_cast<u32>(1300.0f));
}

TEST_F(Pid, GainsThatAreNoNumbersLeaveTheOutput) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Example();
  write_reg_f(kKp, nan, 0);
  EXPECT_EQ(Outputs(4), (U{100, 100, 100, 100}));
  EXPECT_EQ(read_reg_n(kEk), 300);
  write_reg_f(kKp, 1.0f, 0);
  EXPECT_EQ(Outputs(3), (U{100, 100, 400}));
  // Running, the gain turns infinite: the output stays where it is until the gain is a number.
  write_reg_f(kKp, inf, 0);
  EXPECT_EQ(Outputs(4), (U{400, 400, 400, 400}));
  write_reg_f(kTd, nan, 0);
  write_reg_f(kKp, 1.0f, 0);
  EXPECT_EQ(Outputs(3), (U{400, 400, 400}));
  write_reg_f(kTd, 0.0f, 0);
  EXPECT_EQ(Outputs(3), (U{400, 400, 700}));
}

TEST_F(Pid, OnlyEnabledLoopsWithARunStateRegisterStep) {
  Example();
  EXPECT_EQ(cal_reg_pid(0), 1);
  EXPECT_EQ(cal_reg_pid(16), 0);
  EXPECT_EQ(cal_reg_pid(-1), 0);
  EXPECT_EQ(cal_reg_pid(1), 0);  // no references, not enabled
  ASSERT_EQ(enable_pid(0, 0), 1);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(map[i], 0) << i;  // references and enable cleared
  EXPECT_EQ(cal_reg_pid(0), 0);
  EXPECT_EQ(enable_pid(16, 1), 0);
}

TEST_F(Pid, OpenSetStateAndParameters) {
  map.fill(0);
  write_reg_n(40101, 7);
  PIDAdrConfig cfg{};
  const u16 refs[12] = {40101, 40102, 40103, 40104, 40105, 40106, 40107, 40108, 40109, 40111, 40113, 40115};
  for (int i = 0; i < 12; ++i) LeSet16(reinterpret_cast<u8*>(&cfg) + 2 * i, refs[i]);
  LeSet16(cfg.enable, 1);  // not taken over
  LeSet16(map.data() + 1024 + offsetof(PIDConfig, Old_St), 1);
  ASSERT_EQ(open_pid(0, &cfg), 1);
  EXPECT_EQ(read_reg_n(40101), 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(LeGet16(map.data() + 2 * i), refs[i]) << i;
  EXPECT_EQ(LeGet16(map.data() + 24), 0);
  EXPECT_EQ(LeGet16(Value(offsetof(PIDConfig, Old_St))), 0);

  EXPECT_EQ(set_pid_state(0, 1), 0);  // not enabled yet
  ASSERT_EQ(enable_pid(0, 5), 1);
  EXPECT_EQ(LeGet16(map.data() + 24), 1);
  EXPECT_EQ(set_pid_state(0, 1), 1);
  EXPECT_EQ(read_reg_n(40101), 1);

  PIDConfig p{};
  LeSet32(p.Sp, std::bit_cast<u32>(1000.7f));
  LeSet32(p.Er, std::bit_cast<u32>(10.0f));
  LeSet32(p.Umax, std::bit_cast<u32>(70000.0f));
  LeSet32(p.Umin, std::bit_cast<u32>(-5.0f));
  LeSet32(p.Kp, std::bit_cast<u32>(1.5f));
  LeSet32(p.Ti, std::bit_cast<u32>(2.5f));
  LeSet32(p.Td, std::bit_cast<u32>(0.25f));
  LeSet16(p.Tt, 5);
  ASSERT_EQ(set_pid_para(0, &p), 1);
  EXPECT_EQ(read_reg_n(40105), 1000);
  EXPECT_EQ(read_reg_n(40106), 10);
  EXPECT_EQ(read_reg_n(40107), 65535);  // saturated
  EXPECT_EQ(read_reg_n(40108), 0);
  EXPECT_EQ(read_reg_n(40109), 0x0000);  // 1.5 = 0x3FC00000, low word first
  EXPECT_EQ(read_reg_n(40110), 0x3FC0);
  EXPECT_EQ(read_reg_f(40111, 0), 2.5f);
  EXPECT_EQ(read_reg_f(40113, 0), 0.25f);
  EXPECT_EQ(read_reg_n(40115), 5);
  EXPECT_EQ(LeGet32(Value(offsetof(PIDConfig, Kp))), 0x3FC00000u);
  EXPECT_EQ(LeGet16(Value(offsetof(PIDConfig, Tt))), 5);

  // The stored values go back into the registers (after a load of the working values).
  for (u16 r = 40101; r <= 40115; ++r) write_reg_n(r, 0);
  LeSet16(map.data() + 1024 + offsetof(PIDConfig, St), 1);
  pid_fill_data();
  EXPECT_EQ(read_reg_n(40115), 5);
  EXPECT_EQ(read_reg_n(40105), 1000);
  EXPECT_EQ(read_reg_n(40110), 0x3FC0);
  EXPECT_EQ(read_reg_f(40111, 0), 2.5f);
  EXPECT_EQ(read_reg_f(40113, 0), 0.25f);
  EXPECT_EQ(read_reg_n(40106), 10);
  EXPECT_EQ(read_reg_n(40107), 65535);
  EXPECT_EQ(read_reg_n(40101), 1);

  close_all_pid();
  EXPECT_EQ(set_pid_para(0, &p), 0);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(map[i], 0) << i;
}

TEST_F(Pid, RecordsAreSavedAtTheirPlaceInTheirFiles) {
  TempDir dir(true);
  std::filesystem::create_directory("data_flash");
  EXPECT_EQ(save_pid_adr(3), 0);  // no file yet
  {
    std::ofstream(SYS_PID_FILE, std::ios::binary) << std::string(512, '\0');
    std::ofstream(SYS_PID_VALUE_FILE, std::ios::binary) << std::string(1024, '\0');
  }
  std::fill(map.begin() + 96, map.begin() + 128, 0xA5);
  std::fill(map.begin() + 1024 + 128, map.begin() + 1024 + 192, 0x5A);
  EXPECT_EQ(save_pid_adr(3), 1);
  EXPECT_EQ(save_pid_value(2), 1);
  EXPECT_EQ(save_pid_adr(16), 0);
  auto bytes = [](const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
  };
  const std::vector<u8> adr = bytes(SYS_PID_FILE), val = bytes(SYS_PID_VALUE_FILE);
  ASSERT_EQ(adr.size(), 512u);
  ASSERT_EQ(val.size(), 1024u);
  for (std::size_t i = 0; i < adr.size(); ++i) EXPECT_EQ(adr[i], i >= 96 && i < 128 ? 0xA5 : 0) << i;
  for (std::size_t i = 0; i < val.size(); ++i) EXPECT_EQ(val[i], i >= 128 && i < 192 ? 0x5A : 0) << i;
}

TEST(PidConversion, FloatsSaturateToTheRegisterRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Row {
    float v;
    u16 r;
  };
  const Row rows[] = {{0.0f, 0},         {0.5f, 0},          {123.9f, 123},   {65534.9f, 65534}, {65535.0f, 65535},
                      {70000.0f, 65535}, {1e30f, 65535},     {inf, 65535},    {-1.0f, 0},        {-inf, 0},
                      {nan, 0}};
  for (const Row& r : rows) EXPECT_EQ(pid_to_u16(r.v), r.r) << r.v;
}

TEST(PidLines, CountsToValuesAndBack) {
  EXPECT_FLOAT_EQ(cal_line_x(30000, 50000, 10000, 20.0f, 4.0f), 12.0f);
  EXPECT_FLOAT_EQ(cal_line_x(5000, 50000, 10000, 20.0f, 4.0f), 2.0f);
  EXPECT_FLOAT_EQ(cal_line_x(30000, 10000, 50000, 4.0f, 20.0f), 12.0f);
  EXPECT_FLOAT_EQ(cal_line_x(123, 777, 777, 20.0f, 4.0f), 4.0f);  // no span: the start point
  EXPECT_EQ(cal_line_n(12.0f, 50000, 10000, 20.0f, 4.0f), 30000);
  EXPECT_EQ(cal_line_n(2.0f, 50000, 10000, 20.0f, 4.0f), 5000);
  EXPECT_EQ(cal_line_n(100.0f, 50000, 10000, 20.0f, 4.0f), 65535);
  EXPECT_EQ(cal_line_n(-10.0f, 50000, 10000, 20.0f, 4.0f), 0);
  EXPECT_EQ(cal_line_n(std::numeric_limits<float>::quiet_NaN(), 50000, 10000, 20.0f, 4.0f), 0);
  EXPECT_EQ(cal_line_n(5.0f, 50000, 10000, 4.0f, 4.0f), 10000);
}

}  // namespace
#endif
