// The network driver. The pure helpers run anywhere; the interface and route operations run for
// real in a network namespace of the test's own (root only; skipped otherwise), with veth
// interfaces named eth0 and eth1, and are checked with iproute2's view of the result.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/cmd_run.h"
#include "drivers/net_driver.h"
#include "drivers/net_tools.h"
#include "tests/drivers/net_namespace.h"
#include "tests/oem/temp_dir.h"
#include "tools/testkit/cannot_run.h"

namespace {

using Bytes = std::vector<u8>;
using Ip4 = std::array<u8, 4>;
using netns_test::Ip;
using netns_test::NetNamespace;
using netns_test::Rules;

TEST(NetDriver, MaskCheckAcceptsOnlyContiguousMasks) {
  struct Case {
    Ip4 mask;
    int valid, prefix;
  };
  const Case cases[] = {
      {{255, 255, 255, 0}, 1, 24},   {{255, 255, 0, 255}, 0, -1}, {{0, 0, 0, 0}, 1, 0},
      {{255, 255, 255, 255}, 1, 32}, {{255, 0, 255, 0}, 0, -1},   {{255, 255, 255, 128}, 1, 25},
      {{128, 0, 0, 0}, 1, 1},        {{0, 0, 0, 1}, 0, -1},       {{255, 255, 254, 0}, 1, 23},
      {{255, 255, 255, 254}, 1, 31}, {{254, 255, 255, 0}, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mask_check(c.mask.data()), c.valid) << int(c.mask[0]) << "." << int(c.mask[3]);
    EXPECT_EQ(mask_prefix(c.mask.data()), c.prefix);
  }
}

TEST(NetDriver, DeviceNames) {
  char dev[8] = "x";
  EXPECT_EQ(make_net_dev(1, dev), 1);
  EXPECT_STREQ(dev, "eth0");
  EXPECT_EQ(make_net_dev(2, dev), 1);
  EXPECT_STREQ(dev, "eth1");
  for (int bad : {0, -1, 3, 1000}) EXPECT_EQ(make_net_dev(bad, dev), 0) << bad;
  EXPECT_EQ(make_net_dev(1, nullptr), 0);
}

TEST(NetDriver, InternetChecksum) {
  // The echo request: type 8 and zeros give the check bytes F7 FF, whatever zero padding follows.
  u8 echo[192] = {8};
  const u16 sum = in_cksum(echo, 64);
  EXPECT_EQ(in_cksum(echo, sizeof echo), sum);
  std::memcpy(echo + 2, &sum, 2);
  EXPECT_EQ(echo[2], 0xF7);
  EXPECT_EQ(echo[3], 0xFF);
  EXPECT_EQ(in_cksum(echo, 64), 0);  // a packet with its checksum sums to zero
  // RFC 1071's example words 0001 F203 F4F5 F6F7 sum to DDF2: the check bytes are 22 0D.
  u8 rfc[10] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  const u16 c = in_cksum(rfc, 8);
  std::memcpy(rfc + 8, &c, 2);
  EXPECT_EQ(rfc[8], 0x22);
  EXPECT_EQ(rfc[9], 0x0D);
  // An odd length counts the last byte as the high-order byte of a word padded with zero.
  const u8 odd[3] = {0x12, 0x34, 0x56};
  const u8 padded[4] = {0x12, 0x34, 0x56, 0x00};
  EXPECT_EQ(in_cksum(odd, 3), in_cksum(padded, 4));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

TEST(NetDriver, SavedSettingsLandAtTheirOffsetsOnly) {
  TempDir dir(true);
  std::filesystem::create_directory("data_flash");
  Bytes file(256);
  for (int i = 0; i < 256; ++i) file[i] = u8(i);
  std::ofstream("data_flash/.sys_para.cfg", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 256);

  NetConfig c;
  std::memset(&c, 0xA0, sizeof c);
  EXPECT_EQ(net_save_ip_config(1, &c), 1);
  for (int i = 80; i < 96; ++i) file[i] = 0xA0;
  EXPECT_EQ(ReadFile("data_flash/.sys_para.cfg"), file);
  const IPConfig mask_gw[2] = {{{255, 255, 0, 0}}, {{10, 0, 0, 1}}};
  EXPECT_EQ(net_save_gw_config(0, mask_gw), 1);
  const u8 expect[8] = {255, 255, 0, 0, 10, 0, 0, 1};
  std::memcpy(&file[128], expect, 8);
  EXPECT_EQ(ReadFile("data_flash/.sys_para.cfg"), file);
  EXPECT_EQ(net_save_gw_config(1, mask_gw), 1);
  std::memcpy(&file[144], expect, 8);
  EXPECT_EQ(ReadFile("data_flash/.sys_para.cfg"), file);

  // Other ids and null records write nothing.
  EXPECT_EQ(net_save_ip_config(2, &c), 0);
  EXPECT_EQ(net_save_ip_config(-1, &c), 0);
  EXPECT_EQ(net_save_gw_config(2, mask_gw), 0);
  EXPECT_EQ(net_save_ip_config(0, nullptr), 0);
  EXPECT_EQ(ReadFile("data_flash/.sys_para.cfg"), file);
  // A file that cannot be written is a failure, not a success.
  std::filesystem::remove("data_flash/.sys_para.cfg");
  EXPECT_EQ(net_save_ip_config(0, &c), 0);
  EXPECT_FALSE(std::filesystem::exists("data_flash/.sys_para.cfg"));
}

sockaddr_in Loopback(u16 port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

TEST(NetDriver, SocketsAreBoundOrRefused) {
  // A listener without address reuse holds a port: binding it again fails.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof a;
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  EXPECT_EQ(create_socket(&a), -1);
  EXPECT_EQ(create_socket(nullptr), -1);
  close(holder);

  const int t = create_socket(&a);  // free again (the listener is gone; reuse covers TIME_WAIT)
  ASSERT_GE(t, 0);
  EXPECT_EQ(fcntl(t, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // never inherited by a tool we run
  int reuse = 0;
  len = sizeof reuse;
  getsockopt(t, SOL_SOCKET, SO_REUSEADDR, &reuse, &len);
  EXPECT_EQ(reuse, 1);
  const int u = create_udp_socket(&a);
  ASSERT_GE(u, 0);
  EXPECT_EQ(create_udp_socket(&a), -1);  // the UDP port is taken now
  sockaddr_in foreign = Loopback(a.sin_port);
  inet_pton(AF_INET, "192.0.2.1", &foreign.sin_addr);  // not an address of this host
  EXPECT_EQ(create_socket(&foreign), -1);
  EXPECT_EQ(create_udp_socket(&foreign), -1);
  close(t);
  close(u);
}

// ---- in a network namespace of the test's own ------------------------------------------------

std::string Addr(const char* dev) {
  const u32 a = DispNetInfo(dev);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

TEST_F(NetNamespace, AddressMaskAndGatewayOfAnInterface) {
  EXPECT_EQ(config_ip("eth0", Ip4{10, 1, 2, 3}.data()), 1);
  EXPECT_EQ(Addr("eth0"), "10.1.2.3");
  EXPECT_EQ(config_mask("eth0", Ip4{255, 255, 255, 0}.data()), 1);
  EXPECT_NE(Ip({"-4", "-o", "addr", "show", "eth0"}).find("inet 10.1.2.3/24"), std::string::npos);
  EXPECT_EQ(config_gw("eth0", Ip4{10, 1, 2, 1}.data(), Ip4{10, 1, 2, 3}.data()), 1);
  EXPECT_EQ(Ip({"route", "show", "default"}), "default via 10.1.2.1 dev eth0 \n");

  // Applied again with other values, the interface takes them and keeps nothing of the old ones.
  EXPECT_EQ(config_ip("eth0", Ip4{10, 1, 7, 9}.data()), 1);
  EXPECT_EQ(config_mask("eth0", Ip4{255, 255, 0, 0}.data()), 1);
  EXPECT_EQ(config_gw("eth0", Ip4{10, 1, 0, 254}.data(), Ip4{10, 1, 7, 9}.data()), 1);
  EXPECT_EQ(Ip({"-4", "-o", "addr", "show", "eth0"}).find("10.1.2.3"), std::string::npos);
  EXPECT_NE(Ip({"-4", "-o", "addr", "show", "eth0"}).find("inet 10.1.7.9/16"), std::string::npos);
  EXPECT_EQ(Ip({"route", "show", "default"}), "default via 10.1.0.254 dev eth0 \n");

  // eth1's gateway sits beside eth0's; re-applying eth1 leaves eth0's alone.
  EXPECT_EQ(config_ip("eth1", Ip4{10, 1, 7, 10}.data()), 1);
  EXPECT_EQ(config_mask("eth1", Ip4{255, 255, 0, 0}.data()), 1);
  EXPECT_EQ(config_gw("eth1", Ip4{10, 1, 0, 254}.data(), Ip4{10, 1, 7, 10}.data()), 1);
  EXPECT_EQ(config_gw("eth1", Ip4{10, 1, 0, 253}.data(), Ip4{10, 1, 7, 10}.data()), 1);
  const std::string routes = Ip({"route", "show", "default"});
  EXPECT_NE(routes.find("default via 10.1.0.254 dev eth0"), std::string::npos) << routes;
  EXPECT_NE(routes.find("default via 10.1.0.253 dev eth1"), std::string::npos) << routes;
  EXPECT_EQ(routes.find("10.1.0.254 dev eth1"), std::string::npos) << routes;

  // Refusals are failures: a gateway outside the subnet, the interface's own address, an unknown
  // interface; the default route in force stays.
  EXPECT_EQ(config_gw("eth0", Ip4{172, 16, 0, 1}.data(), Ip4{10, 1, 7, 9}.data()), -1);
  EXPECT_EQ(config_gw("eth0", Ip4{10, 1, 7, 9}.data(), Ip4{10, 1, 7, 9}.data()), -1);
  EXPECT_EQ(config_ip("nosuch0", Ip4{10, 9, 9, 9}.data()), -1);
  EXPECT_EQ(config_mask("nosuch0", Ip4{255, 0, 0, 0}.data()), -1);
  EXPECT_EQ(config_ip("eth0", nullptr), -1);
  EXPECT_EQ(DispNetInfo("nosuch0"), 0u);

  const HWConfig mac{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
  EXPECT_EQ(config_hw("eth1", mac), 1);
  EXPECT_NE(Ip({"-o", "link", "show", "eth1"}).find("link/ether 02:11:22:33:44:55"), std::string::npos);
  EXPECT_EQ(SendICMP("eth0"), 1);  // to 10.1.255.255
  EXPECT_EQ(SendICMP("nosuch0"), 0);
}

TEST_F(NetNamespace, PolicyRoutesAreReplacedWhenAppliedAgain) {
  const Ip4 ip0{192, 168, 100, 75}, ip1{192, 168, 100, 76}, gw{192, 168, 100, 1}, m24{255, 255, 255, 0};
  for (const auto& [dev, ip] : {std::pair{"eth0", ip0}, std::pair{"eth1", ip1}}) {
    ASSERT_EQ(config_ip(dev, ip.data()), 1);
    ASSERT_EQ(config_mask(dev, m24.data()), 1);
  }
  EXPECT_EQ(config_route("eth0", ip0.data(), gw.data(), "eth1", ip1.data(), gw.data()), 1);
  EXPECT_EQ(Rules("10"), "from 192.168.100.75 lookup 10\n");
  EXPECT_EQ(Rules("20"), "from 192.168.100.76 lookup 20\n");
  EXPECT_EQ(Ip({"route", "show", "table", "10"}),
            "default via 192.168.100.1 dev eth0 \n192.168.100.0/24 dev eth0 scope link src 192.168.100.75 \n");
  EXPECT_EQ(Ip({"route", "show", "table", "20"}),
            "default via 192.168.100.1 dev eth1 \n192.168.100.0/24 dev eth1 scope link src 192.168.100.76 \n");

  // eth0 moves to 10.20.30.40/16 with gateway 10.20.0.1: its table and its one rule follow; the
  // subnet is the mask's, not a /24.
  const Ip4 ip0b{10, 20, 30, 40}, gwb{10, 20, 0, 1}, m16{255, 255, 0, 0};
  ASSERT_EQ(config_ip("eth0", ip0b.data()), 1);
  ASSERT_EQ(config_mask("eth0", m16.data()), 1);
  EXPECT_EQ(config_route("eth0", ip0b.data(), gwb.data(), "eth1", ip1.data(), gw.data(), m16.data(), m24.data()), 1);
  EXPECT_EQ(Rules("10"), "from 10.20.30.40 lookup 10\n");
  EXPECT_EQ(Rules("20"), "from 192.168.100.76 lookup 20\n");
  EXPECT_EQ(Ip({"route", "show", "table", "10"}),
            "default via 10.20.0.1 dev eth0 \n10.20.0.0/16 dev eth0 scope link src 10.20.30.40 \n");
  // Applied once more unchanged: still one rule each.
  EXPECT_EQ(config_route("eth0", ip0b.data(), gwb.data(), "eth1", ip1.data(), gw.data(), m16.data(), m24.data()), 1);
  EXPECT_EQ(Rules("10"), "from 10.20.30.40 lookup 10\n");

  // A gateway the kernel refuses makes the whole call a failure.
  EXPECT_EQ(config_route("eth0", ip0b.data(), Ip4{172, 16, 0, 1}.data(), "eth1", ip1.data(), gw.data()), -1);
  EXPECT_EQ(config_route("eth;0", ip0b.data(), gwb.data(), "eth1", ip1.data(), gw.data()), -1);
#if RTU_BOARD_at91  // the board's arping, missing under the emulator on a machine that keeps it elsewhere
  EXPECT_EQ(net_announce("eth1", ip1.data()), access(kArpingTool, X_OK) == 0 ? 1 : -1);
#else
  EXPECT_EQ(net_announce("eth1", ip1.data()), 1);
#endif
}

}  // namespace
