// The earlier board's policy routes, made for real in a network namespace of the test's own: the
// tables of both interfaces with default routes by gateway alone, and the main table's default
// route through eth0's gateway when both addresses share a /24, else through both gateways.
#include <gtest/gtest.h>

#include "tests/drivers/net_namespace.h"

namespace {

using namespace netns_test;

void Up(const char* dev, const Ip4& ip, const Ip4& mask) {
  ASSERT_EQ(config_ip(dev, ip.data()), 1);
  ASSERT_EQ(config_mask(dev, mask.data()), 1);
}

TEST_F(NetNamespace, EarlierRoutesOfTwoSubnets) {
  const Ip4 ip0{192, 168, 100, 128}, gw0{192, 168, 100, 1}, ip1{192, 168, 1, 78}, gw1{192, 168, 1, 1}, m24{255, 255, 255, 0};
  Up("eth0", ip0, m24);
  Up("eth1", ip1, m24);
  // The default routes the interfaces' gateways made at start-up are there already.
  ASSERT_EQ(config_gw("eth0", gw0.data(), ip0.data()), 1);
  ASSERT_EQ(config_gw("eth1", gw1.data(), ip1.data()), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(config_route("eth0", ip0.data(), gw0.data(), "eth1", ip1.data(), gw1.data(), m24.data(), m24.data()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Route Config!  different Network segment\n");
  EXPECT_EQ(Ip({"route", "show", "table", "10"}),
            "default via 192.168.100.1 dev eth0 \n192.168.100.0/24 dev eth0 scope link src 192.168.100.128 \n");
  EXPECT_EQ(Ip({"route", "show", "table", "20"}),
            "default via 192.168.1.1 dev eth1 \n192.168.1.0/24 dev eth1 scope link src 192.168.1.78 \n");
  EXPECT_EQ(Ip({"route", "show", "default"}), "default via 192.168.100.1 dev eth0 \ndefault via 192.168.1.1 dev eth1 \n");
  EXPECT_EQ(Rules("10"), "from 192.168.100.128 lookup 10\n");
  EXPECT_EQ(Rules("20"), "from 192.168.1.78 lookup 20\n");
}

TEST_F(NetNamespace, EarlierRoutesOfOneSubnet) {
  const Ip4 ip0{192, 168, 100, 128}, ip1{192, 168, 100, 129}, gw{192, 168, 100, 1}, m24{255, 255, 255, 0};
  Up("eth0", ip0, m24);
  Up("eth1", ip1, m24);
  ASSERT_EQ(config_gw("eth0", gw.data(), ip0.data()), 1);
  ASSERT_EQ(config_gw("eth1", gw.data(), ip1.data()), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(config_route("eth0", ip0.data(), gw.data(), "eth1", ip1.data(), gw.data(), m24.data(), m24.data()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Route Config!  same Network segment\n");
  EXPECT_EQ(Ip({"route", "show", "default"}), "default via 192.168.100.1 dev eth0 \n");
  // A name that is no interface name changes nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(config_route("eth0;x", ip0.data(), gw.data(), "eth1", ip1.data(), gw.data()), -1);
  testing::internal::GetCapturedStdout();
}

}  // namespace
