// The earlier board's PID records: 32 address records of 32 bytes, opened, closed and used to
// write a loop's run state and parameters into the registers they name; a loop number outside
// the table changes nothing (the DNP3 point table follows the records directly).
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "common/pid.h"
#include "common/regspace.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "tests/common/modbus_test_util.h"
#include "tests/init/init_test_util.h"

namespace {

struct LegacyPid : InBoardDir {
  RegBlock regs;
  LegacyPid() { EXPECT_EQ(para_map_create("board/map"), kParaMapOk); }
  ~LegacyPid() override { para_map_release("board/map"); }

  // A record naming St 40001, Sk 40002, Uk 40003, Ek 40004, Sp 40005, Er 40006, Umax 40007,
  // Umin 40008, Kp 40009-10, Ti 40011-12, Td 40013-14, Tt 40015.
  static PIDAdrConfig Refs(u16 st = 40001) {
    PIDAdrConfig a{};
    const u16 refs[12] = {st, 40002, 40003, 40004, 40005, 40006, 40007, 40008, 40009, 40011, 40013, 40015};
    for (int i = 0; i < 12; ++i) LeSet16(reinterpret_cast<u8*>(&a) + 2 * i, refs[i]);
    return a;
  }
};

TEST_F(LegacyPid, RecordLayout) {
  EXPECT_EQ(kPidLoops, 32);
  EXPECT_EQ(sizeof(PIDAdrConfig), 32u);
  EXPECT_EQ(kPidAdrSize, 1024u);
  EXPECT_EQ(kMapSdnpDb - kMapPidPara, 1024u);
  EXPECT_EQ(offsetof(PIDConfig, Old_St), 2u);
  EXPECT_EQ(offsetof(PIDConfig, Tt), 4u);
  EXPECT_EQ(offsetof(PIDConfig, Tc), 6u);
  EXPECT_EQ(offsetof(PIDConfig, Sk), 8u);
  EXPECT_EQ(offsetof(PIDConfig, Sp), 12u);
  EXPECT_EQ(offsetof(PIDConfig, Er), 36u);
  EXPECT_EQ(offsetof(PIDConfig, Kp), 40u);
  EXPECT_EQ(offsetof(PIDConfig, Td), 48u);
  EXPECT_EQ(offsetof(PIDConfig, reserve_para), 56u);
}

TEST_F(LegacyPid, OpenWritesZeroToTheNewRunStateRegister) {
  const PIDAdrConfig old = Refs(40020);
  ASSERT_EQ(open_pid(31, &old), 1);
  write_reg_n(40001, 7);
  write_reg_n(40020, 9);
  const PIDAdrConfig fresh = Refs(40001);
  ASSERT_EQ(open_pid(31, &fresh), 1);
  EXPECT_EQ(read_reg_n(40001), 0);
  EXPECT_EQ(read_reg_n(40020), 9);
  EXPECT_EQ(std::memcmp(PID_PARA_ADDR + 31 * 32, &fresh, 24), 0);
}

TEST_F(LegacyPid, ParametersAndStateGoToTheNamedRegisters) {
  PIDConfig c{};
  LeSet16(c.Tt, 25);
  const struct {
    u8 (&field)[4];
    float v;
  } values[] = {{c.Sp, 500.7f}, {c.Er, 2.0f}, {c.Umax, 1000.0f}, {c.Umin, 10.0f},
                {c.Kp, 1.5f},   {c.Ti, 4.0f}, {c.Td, 0.25f}};
  for (const auto& f : values) LeSet32(f.field, std::bit_cast<u32>(f.v));
  EXPECT_EQ(set_pid_para(3, &c), 0);  // no run-state register yet
  EXPECT_EQ(set_pid_state(3, 1), 0);
  const PIDAdrConfig a = Refs();
  open_pid(3, &a);
  EXPECT_EQ(set_pid_para(3, &c), 1);
  EXPECT_EQ(read_reg_n(40005), 500);
  EXPECT_EQ(read_reg_n(40006), 2);
  EXPECT_EQ(read_reg_n(40007), 1000);
  EXPECT_EQ(read_reg_n(40008), 10);
  // 1.5f is 0x3FC00000: low word first.
  EXPECT_EQ(read_reg_n(40009), 0x0000);
  EXPECT_EQ(read_reg_n(40010), 0x3FC0);
  EXPECT_EQ(read_reg_n(40012), 0x4080);  // 4.0f
  EXPECT_EQ(read_reg_n(40014), 0x3E80);  // 0.25f
  EXPECT_EQ(read_reg_n(40015), 25);
  EXPECT_EQ(set_pid_state(3, 0xFF), 1);
  EXPECT_EQ(read_reg_n(40001), 0xFF);

  ASSERT_EQ(close_pid(3), 1);
  EXPECT_EQ(std::memcmp(PID_PARA_ADDR + 3 * 32, Bytes(32, 0).data(), 32), 0);
  EXPECT_EQ(set_pid_state(3, 1), 0);
}

TEST_F(LegacyPid, LoopsOutsideTheTableChangeNothing) {
  std::memset(SDNP_DB_ADDR, 0x5A, kSdnpDbSize);
  const PIDAdrConfig a = Refs();
  for (int loop : {-1, 32, 40, 231, 65535}) {
    SCOPED_TRACE(loop);
    EXPECT_EQ(open_pid(loop, &a), 0);
    EXPECT_EQ(close_pid(loop), 0);
    EXPECT_EQ(set_pid_state(loop, 1), 0);
    PIDConfig c{};
    EXPECT_EQ(set_pid_para(loop, &c), 0);
  }
  EXPECT_EQ(Slice(SDNP_DB_ADDR, kSdnpDbSize), Bytes(kSdnpDbSize, 0x5A));
  // All 32 records close.
  std::memset(PID_PARA_ADDR, 0x11, kPidAdrSize);
  close_all_pid();
  for (int loop = 0; loop < 32; ++loop)
    EXPECT_EQ(Slice(PID_PARA_ADDR + 32 * loop, 24), Bytes(24, 0)) << loop;
}

}  // namespace
