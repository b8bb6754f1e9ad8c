// The configuration service, request by request, on a board directory whose files start-up made:
// every area's read, write and save with hand-written frames and their replies, the secrets that
// read as zeros, the checks of network values, and malformed and short requests.
#include <syslog.h>
#include <unistd.h>

#include <bit>
#include <fstream>

#include "common/cfg_data.h"
#include "common/cfg_ntp.h"
#include "common/module.h"
#include "common/sys_err.h"
#include "dnp3/sdnp_cfg.h"
#include "drivers/ai_para.h"
#include "drivers/host_board.h"
#include "init/param_map.h"
#include "tests/common/modbus_test_util.h"
#include "tests/init/init_test_util.h"
#include "tools/testkit/wait_for.h"

// The current board's configuration service, on its parameter map; the earlier board's areas,
// texts and layout differ as a whole and are tested with that program's units.
#if !RTU_LEGACY
namespace {

Bytes FileBytes(const std::string& path, std::size_t at, std::size_t n) {
  const Bytes f = ReadFile(path);
  return at + n <= f.size() ? Bytes(f.begin() + long(at), f.begin() + long(at + n)) : Bytes{};
}

Bytes Block(const void* p, std::size_t at, std::size_t n) { return Slice(static_cast<const u8*>(p) + at, n); }

std::string Tail(const Bytes& reply) { return std::string(reply.begin() + 8, reply.end()); }

struct CfgService : InBoardDir {
  CfgService() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = init_mem_steps();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    module_init();
    sys_para_keep_net();
    Sys_Err = 0;
    Sys_Err_Save = 0;
    DNPCfg_Replace_flag = 0;
    PassWordReplaceFlag = 0;
    cfg_info = CfgInfo{};
  }
  ~CfgService() override { module_exit(); }

  // The reply to a request given in hexadecimal (header and data), empty for none.
  static Bytes Ask(const Bytes& request) {
    u8 ack[8 + 256];
    return Bytes(ack, ack + cfg_data(request, ack));
  }
  static Bytes Ask(std::string_view hex) { return Ask(Hex(hex)); }
  // A request: header for `area`, `op`, `offset`, then `data` (its length in byte 7 unless given).
  static Bytes Req(u8 area, u8 op, u16 offset, const Bytes& data = {}, int len = -1, u8 target = 254) {
    Bytes r = {0x01, 0x89, target, area, op, u8(offset >> 8), u8(offset), u8(len < 0 ? data.size() : len)};
    r.insert(r.end(), data.begin(), data.end());
    return r;
  }
};

TEST_F(CfgService, ReadOfEth0SettingsHasTheBasePortHighFirst) {
  EXPECT_EQ(ToHex(Ask("01 89 FE 01 01 00 40 10")),
            "01 89 FE 01 01 00 40 10 02 4B 58 00 00 4B C0 A8 64 4B 01 F4 01 00 00 00");
  // The header of any request comes back as it was sent.
  EXPECT_EQ(ToHex(Ask("09 89 FE 01 01 00 B0 04")), "09 89 FE 01 01 00 B0 04 FE 01 01 00");
}

// A save that would leave the controller without its network or a serial line is refused whole:
// the error reply, nothing in the map or the file, no flag for the supervision. Defaults: eth0
// 192.168.100.75, eth1 .76, both /24 via .1 and base port 500; serial ports at 9600 8N1.
TEST_F(CfgService, SystemBlockSaveRefusesSettingsTheControllerCannotRunWith) {
  const Bytes block = Block(SYS_PARA_ADDR, 0, 256);
  const Bytes file = ReadFile("data_flash/.sys_para.cfg");
  Bytes whole = block;  // the whole block with one bad value: serial port 2 at 0 bit/s
  Put(whole, 36, Hex("00 00 00 00"));
  struct Write {
    const char* what;
    u16 at;
    Bytes data;
  };
  const Write refused[] = {
      {"eth0 MAC address", 64, Hex("11 22 33 44 55 66")},
      {"eth0 mask 0.0.0.0", 128, Hex("00 00 00 00")},
      {"eth1 mask 0.0.0.0", 144, Hex("00 00 00 00")},
      {"mask with a hole", 128, Hex("FF 00 FF 00")},
      {"address 0.0.0.0", 70, Hex("00 00 00 00")},
      {"address 0.0.0.5", 70, Hex("00 00 00 05")},
      {"loopback address", 70, Hex("7F 00 00 01")},
      {"multicast address", 70, Hex("E0 00 00 05")},
      {"broadcast address", 70, Hex("FF FF FF FF")},
      {"the subnet's own address", 70, Hex("C0 A8 64 00")},
      {"the subnet's broadcast address", 70, Hex("C0 A8 64 FF")},
      {"eth1 address alone in another subnet", 86, Hex("0A 01 01 4C")},
      {"gateway outside the subnet", 132, Hex("C0 A8 65 01")},
      {"gateway equal to the address", 132, Hex("C0 A8 64 4B")},
      {"base port 0", 74, Hex("00 00")},
      {"base port 65535", 74, Hex("FF FF")},
      {"eth1 base port 65531, DNP3 on 65536", 90, Hex("FF FB")},
      {"serial port 1 at 0 bit/s", 20, Hex("00 00 00 00")},
      {"serial port 1 at 0xFFFFFFFF bit/s", 20, Hex("FF FF FF FF")},
      {"serial port 1 at 14400 bit/s", 20, Hex("40 38 00 00")},
      {"serial port 1 protocol 200", 17, Hex("C8")},
      {"serial port 1 protocol 5", 17, Hex("05")},
      {"serial port 1 parity 3", 24, Hex("03")},
      {"serial port 1 data bits code 4", 25, Hex("04")},
      {"serial port 1 stop bits code 1", 26, Hex("01")},
      {"serial port 3 protocol 200", 49, Hex("C8")},
      {"serial port 4 at 0 bit/s", 164, Hex("00 00 00 00")},
      {"a whole block with one bad value", 0, Bytes(whole.begin(), whole.begin() + 255)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const Bytes r = Ask(Req(1, 4, c.at, c.data));
    ASSERT_EQ(r.size(), 8u + 20u);
    EXPECT_EQ(ToHex(Slice(r, 0, 8)), ToHex(Bytes{0x01, 0x89, 0xFE, 0x80, 0x04, u8(c.at >> 8), u8(c.at), 0x14}));
    EXPECT_EQ(Tail(r), "data overflow err!\r\n");
    EXPECT_EQ(Block(SYS_PARA_ADDR, 0, 256), block);
    EXPECT_EQ(ReadFile("data_flash/.sys_para.cfg"), file);
  }
  for (u8* lab : {sys_para_net0_lab, sys_para_net1_lab, sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab,
                  sys_para_us3_lab})
    EXPECT_EQ(*lab, 0);

  // The limits themselves are taken.
  const Write taken[] = {
      {"eth1 base port 65530, DNP3 on 65535", 90, Hex("FF FA")},
      {"eth0 base port 1", 74, Hex("00 01")},
      {"eth0 mask /25, address and gateway still in it", 128, Hex("FF FF FF 80")},
      {"serial port 1 idle at 300 bit/s, five data bits, no parity, two stop bits", 16,
       Hex("01 04 00 01 2C 01 00 00 02 00 02 01 64 00 01 00")},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToHex(Ask(Req(1, 4, c.at, c.data))), ToHex(Slice(Req(1, 4, c.at, c.data), 0, 8)));
    EXPECT_EQ(ToHex(Block(SYS_PARA_ADDR, c.at, c.data.size())), ToHex(c.data));
    EXPECT_EQ(ToHex(FileBytes("data_flash/.sys_para.cfg", c.at, c.data.size())), ToHex(c.data));
  }
  EXPECT_EQ(*sys_para_net1_lab, 8);
  EXPECT_EQ(*sys_para_net0_lab, 2 + 8);
  for (u8* lab : {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab, sys_para_us3_lab}) EXPECT_EQ(*lab, 1);

  // An interface moves to another subnet when its address, mask and gateway come in one save.
  Bytes eth1 = Block(SYS_PARA_ADDR, 86, 66);  // from eth1's address to its gateway
  Put(eth1, 0, Hex("0A 01 01 4C"));
  Put(eth1, 144 - 86, Hex("FF FF FF 00 0A 01 01 01"));
  EXPECT_EQ(Ask(Req(1, 4, 86, eth1)).size(), 8u);
  EXPECT_EQ(ToHex(Block(SYS_PARA_ADDR, 86, 4)), "0A 01 01 4C");
  EXPECT_EQ(ToHex(FileBytes("data_flash/.sys_para.cfg", 144, 8)), "FF FF FF 00 0A 01 01 01");
  EXPECT_EQ(*sys_para_net1_lab, 1 + 4 + 8);  // the mask stays /24
}

TEST_F(CfgService, NetworkChangeBits) {
  Ask(Req(1, 4, 70, Hex("C0 A8 64 50 02 58")));  // eth0 at .80, base port 600
  EXPECT_EQ(IsNetCfgChange(0), 1 + 8);
  EXPECT_EQ(*sys_para_net0_lab, 9);
  Ask(Req(1, 4, 90, Hex("01 F5")));  // eth1's base port only
  EXPECT_EQ(IsNetCfgChange(1), 8);
  EXPECT_EQ(*sys_para_net1_lab, 8);
  EXPECT_EQ(IsNetCfgChange(2), 0);
  sys_para_keep_net();
  EXPECT_EQ(IsNetCfgChange(0), 0);
}

// Bytes of one kind of every offset, so that each chunk is seen where it belongs.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = u8(i * 13 + 5);
  return b;
}

TEST_F(CfgService, ChunkedWritesAreSavedInOnePiece) {
  const Bytes table = Pattern(2048);
  for (u16 at = 0; at < 2000; at += 200) {
    const Bytes chunk(table.begin() + at, table.begin() + at + 200);
    EXPECT_EQ(Ask(Req(2, 2, at, chunk)).size(), 8u);
    EXPECT_EQ(ReadFile("data_flash/.iom_para.cfg"), DefaultIomTable()) << at;  // nothing saved yet
  }
  EXPECT_EQ(ToHex(Ask(Req(2, 4, 2000, Bytes(table.begin() + 2000, table.end())))), "01 89 FE 02 04 07 D0 30");
  Bytes expect = table;
  for (std::size_t e = 0; e < 128; ++e) {  // a save also clears every job's state and error count
    expect[16 * e + 12] = expect[16 * e + 13] = expect[16 * e + 14] = 0;
  }
  EXPECT_EQ(ReadFile("data_flash/.iom_para.cfg"), expect);
  EXPECT_EQ(Block(IOM_PARA_ADDR, 0, 2048), expect);
  EXPECT_EQ(cfg_info.cfg_num, 0);

  // A pending range never reaches beyond its area: the same chunk twice is still 48 bytes.
  Ask(Req(2, 2, 2000, Bytes(48, 0x77)));
  Ask(Req(2, 4, 2000, Bytes(48, 0x77)));
  EXPECT_EQ(ReadFile("data_flash/.iom_para.cfg").size(), 2048u);
}

TEST_F(CfgService, ErrorsAndAreasWithoutReply) {
  EXPECT_EQ(Tail(Ask(Req(2, 4, 2000, Bytes(100, 0)))), "data overflow err!\r\n");
  const Bytes e = Ask(Req(2, 1, 2000, {}, 100));
  EXPECT_EQ(ToHex(Bytes(e.begin(), e.begin() + 8)), "01 89 FE 80 01 07 D0 14");
  const struct {
    Bytes req;
    const char* text;  // nullptr: no reply
  } cases[] = {
      {Req(7, 1, 0, {}, 4), nullptr},
      {Req(8, 1, 0, {}, 4), nullptr},
      {Req(9, 1, 0, {}, 4), "data type err!\r\n"},
      {Req(0, 1, 0, {}, 4), "data type err!\r\n"},
      {Req(1, 2, 0, Bytes(4, 0)), "operation type err!\r\n"},  // the system block is saved, not written
      {Req(5, 0, 0, {}, 0), "operation type err!\r\n"},
      {Req(3, 2, 0, Bytes(1, 0)), "operation type err!\r\n"},
      {Req(6, 4, 0, Bytes(64, 0)), "operation type err!\r\n"},
      {Req(128, 2, 0, {}, 0), "operation type err!\r\n"},
      {Req(17, 5, 0, {}, 0), "operation type err!\r\n"},
      {Req(20, 1, 100, {}, 17), "data overflow err!\r\n"},  // checked before the operation
      {Req(20, 9, 100, {}, 17), "data overflow err!\r\n"},
      {Req(2, 0xC9, 0, {}, 0), "operation type err!\r\n"},
  };
  for (const auto& c : cases) {
    const Bytes r = Ask(c.req);
    if (!c.text) {
      EXPECT_TRUE(r.empty()) << ToHex(c.req);
      continue;
    }
    ASSERT_GE(r.size(), 8u) << ToHex(c.req);
    EXPECT_EQ(r[3], 0x80) << ToHex(c.req);
    EXPECT_EQ(r[7], std::strlen(c.text)) << ToHex(c.req);
    EXPECT_EQ(Tail(r), c.text) << ToHex(c.req);
  }
}

// Nothing is read from bytes that were not received: a short request or a write without all its
// data gets no reply and changes nothing.
TEST_F(CfgService, ShortRequestsChangeNothing) {
  const Bytes before = Block(IOM_PARA_ADDR, 0, 2048);
  const Bytes cases[] = {
      Hex(""), Hex("01"), Hex("01 89 FE 02 01 00 00"),
      Req(2, 2, 0, Bytes(9, 0xAB), 10),  // 10 announced, 9 sent
      Req(2, 4, 0, {}, 1),
      Req(6, 2, 0, Bytes(63, 1), 64),  // the status block needs all 64 bytes
      Req(161, 4, 0, Bytes(255, 1), 255, 255),  // the calibration needs all 256
  };
  for (const Bytes& c : cases) EXPECT_TRUE(Ask(c).empty()) << ToHex(c);
  EXPECT_EQ(Block(IOM_PARA_ADDR, 0, 2048), before);
  EXPECT_EQ(cfg_info.cfg_num, 0);
}

TEST_F(CfgService, DnpSecretsAreWriteOnly) {
  // Area 20: user name at 96, password at 104, key at 112 read as zeros.
  const Bytes r = Ask(Req(20, 1, 88, {}, 28));
  EXPECT_EQ(ToHex(Bytes(r.begin() + 8, r.end())),
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Tail(Ask(Req(20, 1, 64, {}, 8))), "00000001");  // no secret
  // The same bytes through the channel record.
  EXPECT_EQ(Tail(Ask(Req(18, 1, 5232, {}, 20))), std::string(20, '\0'));

  // A new password is written, saved with the whole block, and still reads as zeros.
  EXPECT_EQ(Ask(Req(20, 4, 104, Text(std::string("s3cret\0\0", 8)))).size(), 8u);
  EXPECT_EQ(PassWordReplaceFlag.load(), 1);
  EXPECT_EQ(ToHex(Block(SDNP_CHNL0_ADDR, 5240, 8)), "73 33 63 72 65 74 00 00");
  EXPECT_EQ(ToHex(FileBytes("data_flash/.sdnp_chnl0_para.cfg", 5240, 8)), "73 33 63 72 65 74 00 00");
  EXPECT_EQ(ToHex(FileBytes("data_flash/.sdnp_chnl0_para.cfg", 5232, 8)), ToHex(Text(std::string("admin\0\0\0", 8))));
  EXPECT_EQ(Tail(Ask(Req(20, 1, 104, {}, 8))), std::string(8, '\0'));
  EXPECT_EQ(DNPCfg_Replace_flag.load(), 0);
}

TEST_F(CfgService, DnpChannelSaveRaisesTheFlagAfterTheRecord) {
  EXPECT_EQ(Ask(Req(18, 2, 0, Hex("03"))).size(), 8u);  // the DNP3 port: serial port 1
  EXPECT_EQ(DNPCfg_Replace_flag.load(), 0);
  EXPECT_EQ(ToHex(FileBytes("data_flash/.sdnp_chnl0_para.cfg", 0, 1)), "00");
  EXPECT_EQ(Ask(Req(18, 4, 8, Hex("05 00"))).size(), 8u);  // slaver station 5, and the save
  EXPECT_EQ(DNPCfg_Replace_flag.load(), 1);
  EXPECT_EQ(ToHex(FileBytes("data_flash/.sdnp_chnl0_para.cfg", 0, 10)), "03 00 00 00 00 00 10 27 05 00");
  EXPECT_EQ(SYS_PARA_ADDR->us[0].protocol, 3);  // the port's protocol follows
  EXPECT_EQ(FileBytes("data_flash/.sys_para.cfg", 17, 1), Bytes{3});
}

TEST_F(CfgService, StatusBlock) {
  Sys_Err = 0x10 | 0x100;
  Sys_Err_Save = 7;
  Init_State = 0x0105;
  const Bytes r = Ask(Req(6, 1, 0, {}, 0));
  ASSERT_EQ(r.size(), 72u);
  EXPECT_EQ(r[7], 64);
  EXPECT_EQ(r[8], 0);                            // t_state
  EXPECT_EQ(ToHex(Bytes(r.begin() + 40, r.begin() + 44)), "10 01 07 00");  // sys_err, sys_err_save
  EXPECT_EQ(r[45], 1);                           // sys_state
  EXPECT_EQ(r[46], 0x15);                        // the compact start-up code
  Init_State = 0;

  // t_state 2: the error word and counter; a conflict bit asks for a new address test.
  Bytes s(64, 0);
  s[0] = 2;
  s[32] = 0x00, s[33] = 0x10;  // 0x1000, eth0's conflict bit
  s[34] = 3;
  Sys_Err = 0x1000;
  EXPECT_EQ(Ask(Req(6, 2, 0, s)).size(), 8u);
  EXPECT_EQ(Sys_Err.load(), 0x1000u);
  EXPECT_EQ(Sys_Err_Save.load(), 3);
  EXPECT_EQ(*sys_para_net0_lab, 1);

  // t_state 1 with a day that does not exist: no reply, the clock stays.
  s = Bytes(64, 0);
  s[0] = 1;
  s[1] = 12, s[4] = 13, s[5] = 2, s[6] = 29;  // 2013-02-29 12:00:00
  EXPECT_TRUE(Ask(Req(6, 2, 0, s)).empty());
  s[4] = 100, s[6] = 28;
  EXPECT_TRUE(Ask(Req(6, 2, 0, s)).empty());
  s[4] = 13, s[1] = 24;
  EXPECT_TRUE(Ask(Req(6, 2, 0, s)).empty());

  // A valid time sets the clock of the board.
  ASSERT_TRUE(board_open("board/io"));
  s[1] = 12, s[2] = 34, s[3] = 56, s[4] = 24, s[5] = 3, s[6] = 1;  // 2024-03-01 12:34:56
  EXPECT_EQ(Ask(Req(6, 2, 0, s)).size(), 8u);
  const Bytes now = Ask(Req(6, 1, 0, {}, 0));
  EXPECT_EQ(ToHex(Bytes(now.begin() + 9, now.begin() + 11)), "0C 22");  // 12:34
  EXPECT_EQ(ToHex(Bytes(now.begin() + 12, now.begin() + 15)), "18 03 01");
  EXPECT_EQ(now[15], 5);  // a Friday (0 Sunday ... 6 Saturday as the clock reads it)
  board_close();
}

TEST_F(CfgService, ClockEventsCheckTheAlarmDate) {
  // Alarm on (bit 7) on 30 February: no reply, nothing stored.
  EXPECT_TRUE(Ask(Req(3, 4, 8, Hex("80 02 1E 0C 00 00"))).empty());
  EXPECT_EQ(ToHex(Block(EVENT_PARA_ADDR, 8, 6)), "00 00 00 00 00 00");
  EXPECT_TRUE(Ask(Req(3, 4, 8, Hex("80 0C 01 18 00 00"))).empty());  // hour 24
  // A valid one is stored and saved at 192 + offset of the system block's file.
  EXPECT_EQ(Ask(Req(3, 4, 8, Hex("80 0C 1F 17 3B 3B"))).size(), 8u);
  EXPECT_EQ(ToHex(Block(EVENT_PARA_ADDR, 8, 6)), "80 0C 1F 17 3B 3B");
  EXPECT_EQ(ToHex(FileBytes("data_flash/.sys_para.cfg", 200, 6)), "80 0C 1F 17 3B 3B");
  // With the alarm off the date is not looked at.
  EXPECT_EQ(Ask(Req(3, 4, 8, Hex("00 02 1E"))).size(), 8u);
}

TEST_F(CfgService, ClearOperations) {
  IOM_PARA_ADDR[3].state = 1;
  IOM_PARA_ADDR[3].err_count[0] = 9;
  IOM_EXTRA_PARA_ADDR[5].err_count[1] = 1;
  PID_PARA_ADDR[0] = 0x41;
  PID_PARA_ADDR[24] = 1;
  EXPECT_EQ(Ask(Req(2, 0, 0)).size(), 8u);
  EXPECT_EQ(IOM_PARA_ADDR[3].state, 0);
  EXPECT_EQ(IOM_PARA_ADDR[3].err_count[0], 0);
  EXPECT_EQ(ToHex(Ask(Req(226, 0, 0))), "01 89 01 01 00 00 00 00");
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[5].err_count[1], 0);
  EXPECT_EQ(Ask(Req(4, 0, 0)).size(), 8u);
  EXPECT_EQ(PID_PARA_ADDR[0], 0);
  EXPECT_EQ(PID_PARA_ADDR[24], 0);
}

TEST_F(CfgService, ExtensionJobsReplaceTheTableAndEmptyTheBusRing) {
  const IOMConfig queued{};
  send_fc_module(&queued);
  const Bytes job = Hex("90 05 03 41 00 00 00 00 02 00 00 00 07 00 01 00");
  const Bytes r = Ask(Req(226, 4, 16, job));
  EXPECT_EQ(ToHex(r), "01 89 01 01 04 00 10 10");
  EXPECT_EQ(ToHex(FileBytes("data_flash/.iom_extra_para.cfg", 0, 16)), "01 89 FE E2 04 00 10 10 00 00 00 00 00 00 00 00");
  EXPECT_EQ(ToHex(FileBytes("data_flash/.iom_extra_para.cfg", 32, 16)), "90 05 03 41 00 00 00 00 02 00 00 00 00 00 00 00");
  EXPECT_EQ(IOM_EXTRA_NUM, 16);
  IOMConfig got;
  EXPECT_EQ(recv_fc_module(&got), 0);
}

TEST_F(CfgService, PidValuesSaveAtTheirPlace) {
  EXPECT_EQ(Ask(Req(5, 4, 64, Hex("01 02 03 04"))).size(), 8u);
  EXPECT_EQ(ToHex(FileBytes("data_flash/.pid_value.cfg", 64, 4)), "01 02 03 04");
  EXPECT_EQ(ToHex(Block(PID_PARA_ADDR, 1024 + 64, 4)), "01 02 03 04");
  EXPECT_EQ(Ask(Req(17, 4, 6396, Hex("0A 0B 0C 0D"))).size(), 8u);
  EXPECT_EQ(ToHex(FileBytes("data_flash/.sdnp_db_para.cfg", 6396, 4)), "0A 0B 0C 0D");
}

TEST_F(CfgService, IdentityText) {
  WriteText("board/.def_Sn_Rn_Hn.cfg", kIdentity);
  const Bytes r = Ask(Req(128, 1, 0));
  const std::string text =
      "Sn:\r\nSN000001\r\nRn:\r\nRN000001\r\nHn:\r\n-00:11:22:33:44:55-66:77:88:99:AA:BB\r\n"
      "Configuration:\r\nNET0/NET1/CAN/RS485-0/RS485-1/COM2/COM3/AI6/DI8/DO4\r\n"
      "Core Program:\r\nKorvaneX K430 v1.40 Linux2.6.39 VEXA-V6.20 SDNP3\r\nFunBlock Ver : 7.3.2\r\n";
  ASSERT_GE(r.size(), 8u);
  EXPECT_EQ(r[7], text.size());
  EXPECT_EQ(Tail(r), text);
}

TEST_F(CfgService, AnalogueCalibration) {
  const Bytes read = Ask(Req(161, 1, 0, {}, 0, 255));
  EXPECT_EQ(read.size(), 24u);
  const Bytes file = Ask(Req(161, 3, 0, {}, 0, 255));
  ASSERT_EQ(file.size(), 264u);
  EXPECT_EQ(Bytes(file.begin() + 8, file.end()), DefaultAdPara());

  const Bytes cal = Pattern(256);
  EXPECT_EQ(Ask(Req(161, 4, 0, cal, 0, 255)).size(), 8u);
  EXPECT_EQ(ReadFile("data_flash/.ad_para.cfg"), cal);
  EXPECT_EQ(Block(Ai_Para, 0, 256), cal);
  EXPECT_EQ(Ask(Req(161, 5, 0, {}, 0, 255)).size(), 8u);  // defaults in memory, the file stays
  for (std::size_t ch = 0; ch < 8; ++ch)  // every field but the reserved bytes
    EXPECT_EQ(Block(Ai_Para, 32 * ch, 28), Slice(DefaultAdPara(), 32 * ch, 28)) << ch;
  EXPECT_EQ(ReadFile("data_flash/.ad_para.cfg"), cal);
  EXPECT_EQ(Tail(Ask(Req(161, 2, 0, {}, 0, 255))), "operation type err!\r\n");
  EXPECT_TRUE(Ask(Req(1, 1, 0, {}, 4, 255)).empty());
}

// The time server: saved whole, and the script of the working directory started with the server
// as its one argument (a stand-in script writes what it got).
TEST_F(CfgService, TimeServerStartsTheScriptWithItsServer) {
  WriteText("ntp.sh", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > ntp.args\nexec sleep 30\n");
  chmod("ntp.sh", 0700);
  Bytes block(128, 0);
  const std::string server = "pool.ntp.example";
  std::copy(server.begin(), server.end(), block.begin());
  block[126] = 1;
  EXPECT_EQ(Ask(Req(161, 2, 0, Bytes(block.begin(), block.begin() + 127))).size(), 8u);
  EXPECT_EQ(ReadFile("data_flash/.ntp_para.cfg"), block);
  EXPECT_EQ(ModeOf("data_flash/.ntp_para.cfg"), 0600u);
  EXPECT_TRUE(WaitFor([] { return ReadFile("ntp.args").size() > 0; }, std::chrono::seconds(60)));
  EXPECT_EQ(ReadFile("ntp.args"), Text("1|pool.ntp.example"));
  const int first = ntp_sync_pid();
  EXPECT_GT(first, 0);

  // A server that is no host name or address is not started; the running script is stopped.
  const std::string bad = "-x;reboot";
  std::copy(bad.begin(), bad.end(), block.begin());
  Ask(Req(161, 4, 0, Bytes(block.begin(), block.begin() + 127)));
  EXPECT_EQ(ntp_sync_pid(), 0);
  EXPECT_NE(kill(first, 0), 0);  // gone and reaped
  block[126] = 0;
  Ask(Req(161, 4, 0, Bytes(block.begin(), block.begin() + 127)));
  EXPECT_EQ(ntp_sync_pid(), 0);
}

TEST(NtpServer, Names) {
  for (const char* ok : {"pool.ntp.org", "192.168.100.1", "time-1.example", "fe80::1", "a"})
    EXPECT_TRUE(ntp_server_valid(ok)) << ok;
  for (const char* bad : {"", "-c", "a b", "a;b", "$(id)", "a/b", "a\tb"}) EXPECT_FALSE(ntp_server_valid(bad)) << bad;
  EXPECT_FALSE(ntp_server_valid(nullptr));
}

}  // namespace
#endif
