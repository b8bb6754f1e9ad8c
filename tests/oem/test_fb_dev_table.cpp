// Table 2 through the dispatcher: the entries the controller does not have answer 254 with the
// firmware text naming table and entry and leave the frame alone; the frame check of the
// dispatcher covers the device blocks; the register and supervision blocks on the register space
// and the error word.
// The current board's table and defaults; the earlier board's device blocks are its own variant.
#if !RTU_LEGACY
#include <cmath>

#include "common/sys_err.h"
#include "drivers/board_io.h"
#include "init/param_map.h"
#include "lzs/online/lzs_inf.h"
#include "tests/oem/fb_dev_kit.h"

namespace {

using namespace devfbt;

TEST_F(DevFb, EntriesNotOnThisControllerAnswer254WithTableAndEntry) {
  std::vector<u16> absent = {3};  // enron_cfg_fb
  for (u16 e = 37; e <= 47; ++e) absent.push_back(e);  // HART, standby, port/interface/LED enables
  for (u16 e = 51; e <= 66; ++e) absent.push_back(e);  // gas flow and memory copies
  absent.push_back(0);                                 // the empty entry 0
  absent.push_back(67);                                // behind the table
  for (u16 e : absent) {
    SCOPED_TRACE(testing::Message() << "entry " << e);
    EXPECT_EQ(Call(e, {}), 0);
    EXPECT_EQ(Error_g, kIpFirmwareExecError);
    EXPECT_EQ(LzsExecGetIecErrCode(), 254);
    char want[64];
    std::snprintf(want, sizeof want, "FIRMWARE : called FB not available. Group:2,ID:%-7u", unsigned(e));
    EXPECT_STREQ(LzsGetFBErrorString(254), want);
    EXPECT_EQ(Out(8, 160), ToHex(Bytes(160, 0xAA)));
  }
}

// An instance one byte too small for a block's frame stops the task with 250 before the block
// runs; one that just holds the frame runs it.
TEST(DevFbFrame, DispatcherChecksTheFrameOfEveryDeviceBlock) {
  struct Case {
    u16 entry;
    u16 frameEnd;
  } cases[] = {
      {1, 38},   // com_cfg_fb: transmit delay at 36
      {6, 20},   // com_read_fb: index at 18
      {9, 9},    // ev_sec_cfg_fb: enable at 8
      {15, 26},  // clock_set_fb: weekday at 24
      {18, 38},  // pid_addr_cfg_fb: Tt at 36
      {21, 28},  // cal_line_n_fb: raw point B at 26
      {22, 28},  // cal_line_x_fb: value at B at 24
      {24, 12},  // reg_w_uint_fb: value at 10
      {30, 26},  // mod_block_add_fb: count at 24
      {34, 18},  // mod_err_get_fb: index at 16
      {48, 14},  // sys_state_fb: channel at 12
  };
  for (const Case& c : cases) {
    for (u16 size : {u16(c.frameEnd - 1), c.frameEnd}) {
      SCOPED_TRACE(testing::Message() << "entry " << c.entry << " segment " << size);
      Fixture fx;
      fx.Code(1, "RET");
      fx.Instance(5, 1, size);
      LzsExecInitFrmwBlcks();
      std::memset(fx.Data(5) + 8, 0xFF, size - 8u);
      Error_g = 0;
      LzsMemSetInstSeg(5);
      const u8 r = LzsExecFrmwFnct(Fb(c.entry));
      if (size < c.frameEnd) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Error_g, kIpArryIndexInvalid);
        EXPECT_EQ(ToHex(std::span<const u8>(fx.Data(5) + 8, size - 8u)), ToHex(Bytes(size - 8u, 0xFF)));
      } else {
        EXPECT_EQ(r, 255);
        EXPECT_EQ(Error_g, 0);
      }
    }
  }
}

// Without a parameter map or register space (as in a bare kernel) every block still only checks
// and refuses, whatever its frame holds.
TEST(DevFbFrame, EveryBlockRunsWithoutAPlatform) {
  ASSERT_EQ(SYS_PARA_ADDR, nullptr);
  ASSERT_EQ(IOM_PARA_ADDR, nullptr);
  fbt::Frame fr;
  for (u8 fill : {u8(0x00), u8(0x01), u8(0xFF)}) {
    for (u16 e = 1; e <= 66; ++e) {
      SCOPED_TRACE(testing::Message() << "entry " << e << " fill " << int(fill));
      std::memset(fr.Data() + 8, fill, fbt::Frame::kSize - 8);
      const u8 r = fr.Call(Fb(e));
      EXPECT_TRUE(r == 255 || LzsExecGetIecErrCode() == 254);
    }
  }
}

TEST_F(DevFb, RegisterBlocksReadAndWriteByReference) {
  Run(24, {{8, W(40001)}, {10, W(0x1234)}});  // reg_w_uint_fb
  EXPECT_EQ(read_reg_n(40001), 0x1234);
  write_reg_n(40002, 0xBEEF);
  Run(23, {{12, W(40002)}});  // reg_r_uint_fb
  EXPECT_EQ(Out(8, 2), "EF BE");
  Run(23, {{12, W(5000)}});  // no register there
  EXPECT_EQ(Out(8, 2), "00 00");

  Run(26, {{8, W(40010)}, {10, B8(1)}, {12, F(1.0f)}});  // reg_w_real_fb, high word first
  EXPECT_EQ(read_reg_n(40010), 0x3F80);
  EXPECT_EQ(read_reg_n(40011), 0x0000);
  Run(25, {{12, W(40010)}, {14, B8(1)}});  // reg_r_real_fb
  EXPECT_EQ(Out(8, 4), "00 00 80 3F");
  Run(25, {{12, W(40010)}, {14, B8(0)}});  // low word first: 0x00003F80
  EXPECT_EQ(Out(8, 4), "80 3F 00 00");

  Run(28, {{8, W(40020)}, {10, B8(0)}, {12, D(0x11223344)}});  // reg_w_udint_fb, low word first
  EXPECT_EQ(read_reg_n(40020), 0x3344);
  EXPECT_EQ(read_reg_n(40021), 0x1122);
  Run(27, {{12, W(40020)}, {14, B8(1)}});  // reg_r_udint_fb, high word first
  EXPECT_EQ(Out(8, 4), "22 11 44 33");

  Run(29, {{8, W(40030)}, {10, W(40020)}, {12, B8(0)}, {14, W(2)}});  // reg_move_fb
  EXPECT_EQ(read_reg_n(40030), 0x3344);
  EXPECT_EQ(read_reg_n(40031), 0x1122);
  Run(29, {{8, W(40040)}, {10, W(40020)}, {12, B8(1)}, {14, W(2)}});  // one pair, words exchanged
  EXPECT_EQ(read_reg_n(40040), 0x1122);
  EXPECT_EQ(read_reg_n(40041), 0x3344);
}

TEST_F(DevFb, SupervisionBlocks) {
  Sys_Err = 0x12345;
  Sys_Err_Save = 7;
  Run(50, {});  // sys_err_get_fb: the low 16 bits
  EXPECT_EQ(Out(8, 2), "45 23");
  Run(49, {});  // sys_err_clear_fb
  EXPECT_EQ(Sys_Err.load(), 0u);
  EXPECT_EQ(Sys_Err_Save.load(), 0);

  sys_ad_buf.ad0_f = 1.5f;
  sys_ad_buf.ad3_f = -2.0f;
  struct Case {
    u16 channel;
    const char* value;
  } cases[] = {{0, "00 00 C0 3F"}, {3, "00 00 00 C0"}, {4, "00 00 00 00"}, {0xFFFF, "00 00 00 00"}};
  for (const Case& c : cases) {
    Run(48, {{12, W(c.channel)}});  // sys_state_fb
    EXPECT_EQ(Out(8, 4), c.value) << "channel " << c.channel;
  }
  sys_ad_buf.ad0_f = 0.0f;
  sys_ad_buf.ad3_f = 0.0f;
}

}  // namespace

#endif  // !RTU_LEGACY
