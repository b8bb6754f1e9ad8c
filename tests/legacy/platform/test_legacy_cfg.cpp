// The earlier board's configuration service on a board directory its start-up made: its area
// table, its two error codes with their texts, a request beyond a block refused whole, a save of
// settings the board cannot run with refused whole, the status block's network set select and
// saved error word, and the identification text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "common/cfg_data.h"
#include "common/module.h"
#include "common/sys_err.h"
#include "dnp3/sdnp_cfg.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "tests/common/modbus_test_util.h"
#include "tests/init/init_test_util.h"

namespace {

struct LegacyCfg : InBoardDir {
  LegacyCfg() {
    testing::internal::CaptureStdout();
    const bool ok = init_mem_steps();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    Sys_Err = 0;
    Sys_Err_Save = 0;
    cfg_info = CfgInfo{};
  }
  static Bytes Ask(const Bytes& request) {
    u8 ack[8 + 256];
    return Bytes(ack, ack + cfg_data(request, ack));
  }
  static Bytes Ask(std::string_view hex) { return Ask(Hex(hex)); }
  static Bytes Req(u8 area, u8 op, u16 offset, const Bytes& data = {}, int len = -1, u8 target = 254) {
    Bytes r = {0x01, 0x89, target, area, op, u8(offset >> 8), u8(offset), u8(len < 0 ? data.size() : len)};
    r.insert(r.end(), data.begin(), data.end());
    return r;
  }
};

// "ÊýŸÝÀàÐÍŽíÎó!!\r\n" and "²Ù×÷ÀàÐÍŽíÎó!!\r\n" in UTF-8: 28 bytes each.
const char* kAreaError =
    "C3 8A C3 BD C5 B8 C3 9D C3 80 C3 A0 C3 90 C3 8D C5 BD C3 AD C3 8E C3 B3 21 21 0D 0A";
const char* kOpError = "C2 B2 C3 99 C3 97 C3 B7 C3 80 C3 A0 C3 90 C3 8D C5 BD C3 AD C3 8E C3 B3 21 21 0D 0A";

TEST_F(LegacyCfg, AreasOutsideTheTableAnswerCode1AndMissingOperationsCode2) {
  for (u8 area : {5, 7, 8, 9, 20, 161}) {
    SCOPED_TRACE(int(area));
    EXPECT_EQ(ToHex(Ask(Req(area, 1, 0, {}, 0))),
              ToHex(Bytes{0x01, 0x89, 0xFE, 0x80, 0x01, 0x00, 0x00, 0x1C}) + " " + kAreaError);
  }
  EXPECT_EQ(ToHex(Ask("01 89 FE 03 02 00 00 01 00")), std::string("01 89 FE 80 02 00 00 1C ") + kOpError);
  EXPECT_EQ(ToHex(Ask("01 89 FE 06 04 00 00 00")), std::string("01 89 FE 80 04 00 00 1C ") + kOpError);
}

TEST_F(LegacyCfg, BlockSizesOfTheEarlierBoard) {
  // Last byte of each block reads; one byte more is refused whole with code 2.
  const struct {
    u8 area;
    u16 size;
  } blocks[] = {{1, 256}, {2, 2048}, {3, 32}, {4, 1024}, {17, 6400}, {18, 5136}, {226, 2048}};
  for (const auto& b : blocks) {
    SCOPED_TRACE(int(b.area));
    EXPECT_EQ(Ask(Req(b.area, 1, u16(b.size - 1), {}, 1)).size(), 9u);
    const Bytes beyond = Ask(Req(b.area, 1, u16(b.size - 1), {}, 2));
    ASSERT_EQ(beyond.size(), 8u + 28u);
    EXPECT_EQ(ToHex(Slice(beyond, 8, 28)), kOpError);
  }
  // A write reaching past the 32-byte clock-event block changes nothing, in memory or on disk.
  const Bytes before = ReadFile("data_flash/.sys_para.cfg");
  const Bytes reply = Ask(Req(3, 4, 30, Bytes(10, 0xAA)));
  EXPECT_EQ(reply.size(), 8u + 28u);
  EXPECT_EQ(reply[3], 0x80);
  EXPECT_EQ(reply[4], 4);
  EXPECT_EQ(ReadFile("data_flash/.sys_para.cfg"), before);
  EXPECT_EQ(Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR) + 192, 64), Slice(before, 192, 64));
}

TEST_F(LegacyCfg, ReadOfSetBEth0AndTheBusSettings) {
  const Bytes r = Ask("01 89 FE 01 01 00 66 0A");
  EXPECT_EQ(ToHex(r), "01 89 FE 01 01 00 66 0A C0 A8 64 80 05 DD 01 00 00 00");
  EXPECT_EQ(ToHex(Ask("01 89 FE 01 01 00 A0 06")), "01 89 FE 01 01 00 A0 06 FE 01 01 00 48 E8");
}

// Defaults: set B in force (byte 4 is 0); eth0 192.168.100.128 in both sets, eth1 192.168.1.76 in
// set A and .78 in set B, base ports 1501 and 1701; the masks /24 with gateways .1, shared by both
// sets. A save the board could not run with is refused whole with code 2: nothing stored, no flag.
TEST_F(LegacyCfg, SaveRefusesWholeWhatTheBoardCannotRunWith) {
  const Bytes block = Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256);
  const Bytes file = ReadFile("data_flash/.sys_para.cfg");
  const struct {
    const char* what;
    u16 at;
    Bytes data;
  } refused[] = {
      {"set B eth1 MAC address", 112, Hex("11 22 33 44 55 66")},
      {"eth0 mask 0.0.0.0", 128, Hex("00 00 00 00")},
      {"eth1 mask with a hole", 144, Hex("FF 00 FF 00")},
      {"set B eth0 base port 65535", 106, Hex("FF FF")},
      {"set A eth0 base port 65535, a set not in force", 74, Hex("FF FF")},
      {"set A eth0 loopback address", 70, Hex("7F 00 00 01")},
      {"set B eth0 address alone in another subnet", 102, Hex("0A 01 01 05")},
      {"eth0 gateway outside the subnet in force", 132, Hex("C0 A8 65 01")},
      {"serial port 1 at 0 bit/s", 20, Hex("00 00 00 00")},
      {"serial port 3 protocol 200", 49, Hex("C8")},
  };
  testing::internal::CaptureStdout();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const Bytes r = Ask(Req(1, 4, c.at, c.data));
    EXPECT_EQ(ToHex(r), ToHex(Bytes{0x01, 0x89, 0xFE, 0x80, 0x04, u8(c.at >> 8), u8(c.at), 0x1C}) + " " + kOpError);
    EXPECT_EQ(Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256), block);
    EXPECT_EQ(ReadFile("data_flash/.sys_para.cfg"), file);
  }
  for (u8* lab : {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab}) EXPECT_EQ(*lab, 0);

  // Set B eth1: 192.168.1.90 on base port 1801. Set A eth1: an address of another subnet, taken
  // while set B is in force; putting set A in force is then refused.
  EXPECT_EQ(ToHex(Ask(Req(1, 4, 118, Hex("C0 A8 01 5A 07 09")))), "01 89 FE 01 04 00 76 06");
  EXPECT_EQ(ToHex(Ask(Req(1, 4, 86, Hex("0A 01 01 05")))), "01 89 FE 01 04 00 56 04");
  EXPECT_EQ(Ask(Req(1, 4, 4, Hex("01"))).size(), 8u + 28u);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("System para Config.\n"), std::string::npos);
  EXPECT_NE(out.find("5 dd \n"), std::string::npos);  // eth0's set-A base port, high byte first
  const Bytes saved = ReadFile("data_flash/.sys_para.cfg");
  EXPECT_EQ(ToHex(Slice(saved, 118, 6)), "C0 A8 01 5A 07 09");
  EXPECT_EQ(ToHex(Slice(saved, 86, 4)), "0A 01 01 05");
  EXPECT_EQ(saved[4], 0);
  EXPECT_EQ(Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256), saved);
  for (u8* lab : {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab}) EXPECT_EQ(*lab, 1);
}

TEST_F(LegacyCfg, StatusBlockShowsTheSetSelectAndSetsOnlyTheSavedErrorWord) {
  reinterpret_cast<u8*>(SYS_PARA_ADDR)[4] = 1;
  const Bytes r = Ask("01 89 FE 06 01 00 00 40");
  ASSERT_EQ(r.size(), 72u);
  EXPECT_EQ(r[8 + 37], 1);  // sys_state: the network set select
  EXPECT_EQ(r[8 + 38], 0);  // init_state: first byte of the zeroed process image

  Sys_Err = 0x10;
  Bytes status(64, 0);
  status[0] = 2;
  status[32] = 0x34, status[33] = 0x12;  // sys_err: ignored here
  status[34] = 0x78, status[35] = 0x05;  // sys_err_save
  EXPECT_EQ(Ask(Req(6, 2, 0, status)).size(), 8u);
  EXPECT_EQ(Sys_Err.load(), 0x10u);
  EXPECT_EQ(Sys_Err_Save.load(), 0x0578);

  // A clock setting with a date that does not exist is refused (no reply).
  status = Bytes(64, 0);
  status[0] = 1;
  status[1] = 12, status[4] = 24, status[5] = 2, status[6] = 30;  // 30 February
  EXPECT_TRUE(Ask(Req(6, 2, 0, status)).empty());
}

TEST_F(LegacyCfg, IdentificationText) {
  const Bytes r = Ask("01 89 FE 80 01 00 00 00");
  const std::string text =
      "接口配置:\r\nNET01-US03-FC01-NANDF256M-FR32K-SDR32M\r\n核心程序:\r\nLinux2.6.30 KLT-D-V100 VEXA-V5.20 SDNP3\r\n";
  ASSERT_EQ(text.size(), 111u);
  ASSERT_EQ(r.size(), 8u + 111u);
  EXPECT_EQ(r[7], 111);
  EXPECT_EQ(std::string(r.begin() + 8, r.end()), text);
}

TEST_F(LegacyCfg, ExtensionJobSaveClearsTheErrorsOfBothTables) {
  IOM_PARA_ADDR[3].err_count[0] = 5;
  IOM_EXTRA_PARA_ADDR[4].err_count[0] = 6;
  EXPECT_EQ(Ask(Req(226, 4, 0, Bytes(16, 0xFF))).size(), 8u);
  EXPECT_EQ(IOM_PARA_ADDR[3].err_count[0], 0);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[4].err_count[0], 0);
}

// The board raises no clock events: an alarm date is stored as sent, without the current board's
// check of the date.
TEST_F(LegacyCfg, ClockEventSettingsAreStoredAsSent) {
  // Alarm on (bit 7 of byte 8), 31 April 25:61:61.
  const Bytes data = Hex("00 00 00 00 00 00 00 00 80 04 1F 19 3D 3D");
  EXPECT_EQ(ToHex(Ask(Req(3, 4, 0, data))), "01 89 FE 03 04 00 00 0E");
  EXPECT_EQ(ToHex(Slice(reinterpret_cast<const u8*>(EVENT_PARA_ADDR), 14)), ToHex(data));
  EXPECT_EQ(ToHex(Slice(ReadFile("data_flash/.sys_para.cfg"), 192, 14)), ToHex(data));
}

// The calibration's failures and its defaults are reported as the earlier board reports them.
TEST_F(LegacyCfg, CalibrationTexts) {
  std::remove("data_flash/.ad_para.cfg");
  testing::internal::CaptureStderr();
  const Bytes r = Ask(Req(161, 3, 0, {}, 0, 255));
  EXPECT_EQ(r.size(), 8u + 256u);  // zeros when the file cannot be read
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "open AI_PARA_FILE err.: No such file or directory\n");
  {
    std::ofstream f("data_flash/.ad_para.cfg", std::ios::binary);
    f << std::string(100, '\x01');
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(Ask(Req(161, 3, 0, {}, 0, 255)).size(), 8u + 256u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "AI_PARA_FILE read error!\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ToHex(Ask(Req(161, 5, 0, {}, 0, 255))), "01 89 FF A1 05 00 00 00");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("CFG_INIT\n"), std::string::npos);
}

// A save of the DNP3 channel record raises no reload flag and leaves the ports' protocols alone:
// the board takes the record at its next start.
TEST_F(LegacyCfg, ChannelRecordSaveChangesNothingElse) {
  DNPCfg_Replace_flag.store(0);
  const Bytes before = ReadFile("data_flash/.sys_para.cfg");
  const Bytes block_before = Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256);
  EXPECT_EQ(ToHex(Ask(Req(18, 4, 0, Hex("03")))), "01 89 FE 12 04 00 00 01");  // DNP3 on serial port 1
  EXPECT_EQ(SDNP_CHNL0_ADDR[0], 3);
  EXPECT_EQ(ReadFile("data_flash/.sdnp_chnl0_para.cfg")[0], 3);
  EXPECT_EQ(DNPCfg_Replace_flag.load(), 0);
  EXPECT_EQ(ReadFile("data_flash/.sys_para.cfg"), before);
  EXPECT_EQ(Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256), block_before);
}

}  // namespace
