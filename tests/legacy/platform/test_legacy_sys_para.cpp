// The earlier board's default system parameter block, byte by byte: three serial ports at 57600
// bit/s, interface sets A and B with their masks and gateways, the extension bus; fields without a
// default keep their value, and no identity file is read or made.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "drivers/board_paths.h"
#include "init/init_device.h"
#include "init/param_map.h"
#include "init/sys_para.h"
#include "lzs/mem/lzs_byteorder.h"
#include "tests/oem/temp_dir.h"

namespace {

using Bytes = std::vector<u8>;

void Put(Bytes& b, std::size_t at, const Bytes& v) { std::copy(v.begin(), v.end(), b.begin() + long(at)); }

// A new block over `fill`, with the built-in MAC pair of the earlier board.
Bytes Expected(u8 fill) {
  Bytes b(256, fill);
  const Bytes serial1 = {0xFF, 0x01, 0x00, 0x01, 0x00, 0xE1, 0x00, 0x00, 0x04, 0x03, 0x00, 0x01, 0x64, 0x00, 0x00, 0x00};
  const Bytes serial2 = {0xFF, 0x01, 0x00, 0x00, 0x00, 0xE1, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00};
  Put(b, 16, serial1);
  Put(b, 32, serial2);
  Put(b, 48, serial2);
  const Bytes mac0 = {0x02, 0x4B, 0x58, 0x00, 0x01, 0x4B}, mac1 = {0x02, 0x4B, 0x58, 0x00, 0x01, 0x4C};
  // MAC, address, base port (big-endian), station; the protocol and reserve bytes keep theirs.
  for (auto [at, mac, net] : {std::tuple{64, mac0, Bytes{0xC0, 0xA8, 0x64, 0x80, 0x05, 0xDD, 0x01}},
                              {80, mac1, Bytes{0xC0, 0xA8, 0x01, 0x4C, 0x06, 0xA5, 0x01}},
                              {96, mac0, Bytes{0xC0, 0xA8, 0x64, 0x80, 0x05, 0xDD, 0x01}},
                              {112, mac1, Bytes{0xC0, 0xA8, 0x01, 0x4E, 0x06, 0xA5, 0x01}}}) {
    Put(b, std::size_t(at), mac);
    Put(b, std::size_t(at) + 6, net);
  }
  Put(b, 128, {0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x64, 0x01});
  Put(b, 144, {0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01});
  // Station 254, module protocol, in use, 125000 bit/s, time-out 100; reserve byte and delay kept.
  Put(b, 160, {0xFE, 0x01, 0x01});
  Put(b, 164, {0x48, 0xE8, 0x01, 0x00, 0x64, 0x00});
  Put(b, 172, {0x00});
  return b;
}

struct LegacySysPara : ::testing::Test {
  TempDir dir{true};
  LegacySysPara() {
    std::filesystem::create_directory("board");
    EXPECT_EQ(para_map_create("board/map"), kParaMapOk);
  }
  ~LegacySysPara() override { para_map_release("board/map"); }
  static Bytes Block() {
    const auto* p = reinterpret_cast<const u8*>(SYS_PARA_ADDR);
    return Bytes(p, p + 256);
  }
};

TEST_F(LegacySysPara, DefaultBlockByteByByte) {
  sys_para_init();
  event_para_init();
  EXPECT_EQ(Block(), Expected(0));
  EXPECT_FALSE(std::filesystem::exists(kIdentityPath));  // no identity file is read or made
}

TEST_F(LegacySysPara, FieldsWithoutDefaultKeepTheirValue) {
  std::memset(SYS_PARA_ADDR, 0xAA, 256);
  sys_para_init();
  EXPECT_EQ(Block(), Expected(0xAA));
}

// Byte 4 chooses the set in force: 1 set A, any other value set B. Outside the board's network
// namespace no interface is touched, but the addresses and base ports in force are taken.
TEST_F(LegacySysPara, ByteFourChoosesTheInterfaceSet) {
  sys_para_init();
  BeSet16(SYS_PARA_ADDR->net[0].net_port, 2001);  // set A's eth0 on a port of its own
  const struct {
    u8 select;
    u8 eth1_last;
    int port0;
  } cases[] = {{0, 78, 1501}, {1, 76, 2001}, {2, 78, 1501}, {0xFF, 78, 1501}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.select));
    SYS_PARA_ADDR->net_select = c.select;
    NET_PORT[0] = NET_PORT[1] = 0;
    net_device_init();
    EXPECT_EQ(Bytes(net_config_in_force(1).net_ip, net_config_in_force(1).net_ip + 4), (Bytes{192, 168, 1, c.eth1_last}));
    EXPECT_EQ(Bytes(net_config_in_force(0).net_ip, net_config_in_force(0).net_ip + 4), (Bytes{192, 168, 100, 128}));
    EXPECT_EQ(NET_PORT[0], c.port0);
    EXPECT_EQ(NET_PORT[1], 1701);
  }
}

}  // namespace
