// A network namespace of the test's own with veth interfaces eth0 and eth1 (peers lan0 and lan1),
// recorded as the board's namespace so that the driver may change it (root only; the test cannot
// run otherwise), and iproute2's view of what the driver did.
#pragma once
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "drivers/cmd_run.h"
#include "drivers/net_driver.h"
#include "tests/oem/temp_dir.h"
#include "tools/testkit/cannot_run.h"

namespace netns_test {

using Ip4 = std::array<u8, 4>;

inline std::string Ip(std::initializer_list<const char*> args) {
  std::string out;
  cmd_run("/bin/ip", args, &out);
  return out;
}

// The rules of a table without their priorities, which the kernel picks.
inline std::string Rules(const char* table) {
  std::string out;
  std::istringstream lines(Ip({"rule", "show", "table", table}));
  for (std::string line; std::getline(lines, line);) out += line.substr(line.find('\t') + 1) + "\n";
  return out;
}

struct NetNamespace : ::testing::Test {
  TempDir dir{true};
  void SetUp() override {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) CANNOT_RUN_HERE("needs root for a network namespace");
    struct stat st;
    ASSERT_EQ(stat("/proc/self/ns/net", &st), 0);
    std::filesystem::create_directory("board");
    // Before the record exists, nothing may be changed.
    ASSERT_EQ(cmd_run("/bin/ip", {"link", "add", "eth0", "type", "veth", "peer", "name", "lan0"}), 0);
    ASSERT_EQ(cmd_run("/bin/ip", {"link", "add", "eth1", "type", "veth", "peer", "name", "lan1"}), 0);
    for (const char* dev : {"lo", "eth0", "eth1", "lan0", "lan1"}) ASSERT_EQ(cmd_run("/bin/ip", {"link", "set", dev, "up"}), 0);
#if !RTU_BOARD_at91  // the host board's guard; the board itself owns its interfaces
    EXPECT_FALSE(net_config_allowed());
    EXPECT_EQ(config_ip("eth0", Ip4{10, 1, 2, 3}.data()), -1);
    EXPECT_EQ(Ip({"-4", "-o", "addr", "show", "eth0"}), "");
#endif
    std::ofstream("board/netns") << st.st_ino << "\n";
    ASSERT_TRUE(net_config_allowed());
  }
};

}  // namespace netns_test
