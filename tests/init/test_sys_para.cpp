// The system parameter block's defaults, the identity file, the start-up code and the
// identification texts.
#include <string>

#include "drivers/board_paths.h"
#include "init/id_texts.h"
#include "init/identity.h"
#include "init/param_map.h"
#include "init_test_util.h"

namespace {

// Checks the 256-byte system parameter block byte by byte, along with the MAC addresses read from
// the identity file, the compact start-up code and the identification texts. The fixture creates
// the parameter map before a test touches SYS_PARA_ADDR and releases it afterwards. Its tests
// preset the block or the identity file, run sys_para_init, event_para_init or mac_update, and
// compare the resulting bytes with expected ones. The plain tests at the start and end need no
// map.
struct SysPara : InBoardDir {
  SysPara() { EXPECT_EQ(para_map_create("board/map"), kParaMapOk); }
  ~SysPara() override { para_map_release("board/map"); }
  Bytes Block() const { return Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256); }
};

// The other tests address the block by raw offset, so a moved field would break them and the
// stored layout. Offsets inside a record add to its start: control_module lies at 176 + 12 = 188.
TEST(SysParaLayout, RecordsSitAtTheirOffsets) {
  EXPECT_EQ(offsetof(SysParaConfig, us), 16u);
  EXPECT_EQ(offsetof(SysParaConfig, net), 64u);
  EXPECT_EQ(offsetof(SysParaConfig, net0_mask), 128u);
  EXPECT_EQ(offsetof(SysParaConfig, net0_gw), 132u);
  EXPECT_EQ(offsetof(SysParaConfig, net1_mask), 144u);
  EXPECT_EQ(offsetof(SysParaConfig, net1_gw), 148u);
  EXPECT_EQ(offsetof(SysParaConfig, us3), 160u);
  EXPECT_EQ(offsetof(SysParaConfig, fc), 176u);
  EXPECT_EQ(offsetof(SysParaConfig, event), 192u);
  EXPECT_EQ(offsetof(NetConfig, net_port), 10u);
  EXPECT_EQ(offsetof(UsartConfig, time_out), 12u);
  EXPECT_EQ(offsetof(FcConfig, control_module), 12u);
  EXPECT_EQ(offsetof(EventConfig, rtc_alarm_lab), 8u);
  EXPECT_EQ(offsetof(EventConfig, rtc_calev_type), 17u);
}

// Both calls are needed for a full default block, because sys_para_init leaves the event area from
// byte 192 on alone.
TEST_F(SysPara, DefaultsWithoutIdentityFileUseTheBuiltInPair) {
  sys_para_init();
  event_para_init();
  EXPECT_EQ(Block(), DefaultSysPara(kBuiltinMac0, kBuiltinMac1));
  EXPECT_TRUE(std::filesystem::exists(kIdentityPath));  // created, empty
  EXPECT_EQ(std::filesystem::file_size(kIdentityPath), 0u);
}

TEST_F(SysPara, FieldsWithoutDefaultKeepTheirValue) {
  // A nonzero fill tells a byte that was left alone from one that was written as zero.
  std::memset(SYS_PARA_ADDR, 0xAA, 256);
  sys_para_init();
  // Starts from the full defaults and puts the fill back over each untouched range, given as
  // offset and length. The second interface's record starts 16 bytes after the first, so {77, 3}
  // recurs as {93, 3}.
  Bytes expected = DefaultSysPara(kBuiltinMac0, kBuiltinMac1);
  // Reserved areas, the interfaces' protocol and reserve bytes, the bus's reserved bytes and
  // delay, and the clock events are not touched.
  for (auto [at, n] : {std::pair{0, 16}, {77, 3}, {93, 3}, {96, 32}, {136, 8}, {152, 8}, {179, 1}, {186, 2},
                       {189, 3}, {192, 64}})
    std::memset(expected.data() + at, 0xAA, std::size_t(n));
  EXPECT_EQ(Block(), expected);
  event_para_init();
  // event_para_init clears just the first half of the 64-byte event area, bytes 192 to 223.
  EXPECT_EQ(Slice(Block(), 192, 32), Bytes(32, 0));
  EXPECT_EQ(Slice(Block(), 224, 32), Bytes(32, 0xAA));
}

TEST_F(SysPara, MacAddressesComeFromTheIdentityFile) {
  WriteText(kIdentityPath, kIdentity);
  testing::internal::CaptureStdout();
  sys_para_init();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Block(), DefaultSysPara(kMac0, kMac1));
  EXPECT_NE(out.find("mac1:-00:11:22:33:44:55\n"), std::string::npos) << out;
  EXPECT_NE(out.find("mac2:-66:77:88:99:AA:BB\n"), std::string::npos) << out;
  // These are the second interface's bytes, printed in lowercase here although the mac2 line shows
  // them in uppercase; the searches are case-sensitive.
  EXPECT_NE(out.find("net_id[0]=66,net_id[5]=bb\n"), std::string::npos) << out;

  // Wipes what sys_para_init stored, so the addresses checked next can only come from mac_update
  // reading the file again.
  std::memset(SYS_PARA_ADDR->net, 0, sizeof SYS_PARA_ADDR->net);
  testing::internal::CaptureStdout();
  EXPECT_EQ(mac_update(), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Slice(SYS_PARA_ADDR->net[0].net_id, 6), kMac0);
  EXPECT_EQ(Slice(SYS_PARA_ADDR->net[1].net_id, 6), kMac1);
  EXPECT_NE(out.find("setmac0:00:11:22:33:44:55\n"), std::string::npos) << out;
  EXPECT_NE(out.find("setmac1:66:77:88:99:aa:bb\n"), std::string::npos) << out;
}

// A damaged identity file never yields a made-up address: each interface keeps the address it
// had unless its field holds six hexadecimal pairs.
TEST_F(SysPara, DamagedIdentityFileKeepsTheAddressesInForce) {
  struct Case {
    const char* text;
    bool eth0, eth1;  // whether sys_para_init and mac_update take the file's address
  };
  // The last two rows hold pairs that a lenient conversion would accept: strtol in base 16 reads
  // "BG" as 0x0B and "0x" as 0. Each field is judged on its own, so one bad address does not
  // discard the other.
  const Case cases[] = {
      {"", false, false},
      {"SN000001RN000001-00:11", false, false},                                  // cut short
      {"SN000001RN000001-00:11:22:33:44:55-66:77:88:99:A", true, false},          // eth1 cut
      {"SN000001RN000001-00:11:22:33:44:55-66:77:88:99:AA:BG:X", true, false},   // not hexadecimal
      {"SN000001RN000001-0x:11:22:33:44:55-66:77:88:99:AA:BB:X", false, true},
  };
  for (const Case& c : cases) {
    WriteText(kIdentityPath, c.text);
    testing::internal::CaptureStdout();
    // Puts the built-in address in place of a bad field, even when the round before had taken one
    // from the file: eth0 goes from kMac0 back to kBuiltinMac0 in the last row.
    sys_para_init();
    EXPECT_EQ(Slice(SYS_PARA_ADDR->net[0].net_id, 6), c.eth0 ? kMac0 : kBuiltinMac0) << c.text;
    EXPECT_EQ(Slice(SYS_PARA_ADDR->net[1].net_id, 6), c.eth1 ? kMac1 : kBuiltinMac1) << c.text;
    // Reports success only when both fields are good; with one bad field it returns -1 and the
    // addresses stay as sys_para_init left them.
    EXPECT_EQ(mac_update(), c.eth0 && c.eth1 ? 0 : -1) << c.text;
    EXPECT_EQ(Slice(SYS_PARA_ADDR->net[0].net_id, 6), c.eth0 ? kMac0 : kBuiltinMac0) << c.text;
    EXPECT_EQ(Slice(SYS_PARA_ADDR->net[1].net_id, 6), c.eth1 ? kMac1 : kBuiltinMac1) << c.text;
    // Discards the output but must be called, since a new stdout capture cannot begin while one is
    // active.
    testing::internal::GetCapturedStdout();
  }
}

TEST_F(SysPara, MacUpdateWithoutIdentityFileChangesNothing) {
  std::memset(SYS_PARA_ADDR->net, 0x77, sizeof SYS_PARA_ADDR->net);
  // Unlike sys_para_init, which creates an empty identity file when there is none, mac_update
  // leaves the directory as it is.
  EXPECT_EQ(mac_update(), -1);
  EXPECT_FALSE(std::filesystem::exists(kIdentityPath));  // only read here
  EXPECT_EQ(Slice(SYS_PARA_ADDR->net[0].net_id, 6), Bytes(6, 0x77));
}

TEST(SysParaRecords, TestSettingsOfPort4) {
  // Multi-byte fields are stored low byte first: time_out at offset 12 reads 64 00, which is 100.
  const Bytes expected = {0x01, 0x01, 0x00, 0x00, 0x00, 0xE1, 0x00, 0x00,
                          0x04, 0x03, 0x00, 0x00, 0x64, 0x00, 0x02, 0x00};
  EXPECT_EQ(Slice(reinterpret_cast<const u8*>(&TEST_US3_CFG), 16), expected);
}

// The code is the high byte times 16 plus the low byte, cut to 8 bits. It is a sum, not an OR:
// 0x01FF gives 0x10 + 0xFF = 0x10F, hence 0x0F, where an OR would give 0xFF.
TEST(InitState, CompactCode) {
  const std::pair<int, u8> cases[] = {
      {0x0000, 0x00}, {0x0105, 0x15}, {0x0100, 0x10}, {0x0200, 0x20}, {0x0008, 0x08},
      {0x0F0F, 0xFF}, {0x1305, 0x35},  // bits above the low four of the high byte do not show
      {0x01FF, 0x0F},                  // kept to 8 bits
  };
  for (auto [state, code] : cases) EXPECT_EQ(init_state_code(state), code) << std::hex << state;
}

TEST(IdTexts, MarkedTextsAndZeroTails) {
  struct Text {
    const char* array;
    int size;
    std::string content;
  };
  const Text texts[] = {
      {FB_VERSION, 16, "7.3.2"},
      {CFG_NAME, 128, "$$$$$$$$NET0/NET1/CAN/RS485-0/RS485-1/COM2/COM3/AI6/DI8/DO4"},
      {CORE_PROG_NAME, 128, "^^^^^^^^KorvaneX K430 v1.40 Linux2.6.39 VEXA-V6.20 SDNP3"},
      {P_DOWNLOAD, 128, "KorvaneX K430 HB27_DLoad_v1.40"},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(std::string(t.array), t.content);
    // The string comparison stops at the first zero, so the rest of the array is checked
    // separately, for CFG_NAME bytes 59 to 127.
    for (int i = int(t.content.size()); i < t.size; ++i) EXPECT_EQ(t.array[i], 0) << t.content << " at " << i;
  }
  // The accessors return the text behind the eight marker characters: 59 - 8 = 51 here and 56 - 8
  // = 48 below. P_DOWNLOAD has no marker.
  EXPECT_EQ(std::strlen(cfg_name_text()), 51u);
  EXPECT_EQ(std::strlen(core_prog_text()), 48u);
  EXPECT_EQ(std::strlen(P_DOWNLOAD), 30u);
  EXPECT_EQ(std::string(core_prog_text()), "KorvaneX K430 v1.40 Linux2.6.39 VEXA-V6.20 SDNP3");
}

}  // namespace
