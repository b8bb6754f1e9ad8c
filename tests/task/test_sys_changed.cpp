// The supervision step with its tools replaced: the pass counts (41st pass, every 22nd pass, 50
// passes for a serial reopen), link changes, the address test and change run beside the timer
// task, the conflict bits, and what reaches the settings in force.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/sys_err.h"
#include "init/param_map.h"
#include "task/ip_check.h"
#include "task/net_iface.h"
#include "task/sys_changed.h"
#include "task/us_reopen.h"
#include "tools/testkit/wait_for.h"

namespace {

using namespace std::chrono_literals;

// What the replaced tools see and answer. Link states per interface (255: cannot be queried), a
// conflict per interface, which parts of a change succeed; the jobs the worker ran. The probe can
// be held, to see the timer task go on while a test runs.
struct Tools {
  std::atomic<int> link[2] = {255, 255};
  std::atomic<bool> conflict[2] = {false, false};
  std::atomic<bool> hold{false};
  std::atomic<int> held{0};
  bool ip_ok = true, mask_ok = true, gw_ok = true;
  std::mutex m;
  std::vector<std::string> probes;
  std::vector<tNetChange> changes;
} tools_l;

int Link(const char* dev) { return tools_l.link[dev[3] - '0'].load(); }

int Probe(const char* dev, const u8* ip) {
  char text[40];
  std::snprintf(text, sizeof text, "%s %u.%u.%u.%u", dev, ip[0], ip[1], ip[2], ip[3]);
  {
    std::lock_guard lk(tools_l.m);
    tools_l.probes.push_back(text);
  }
  tools_l.held.fetch_add(1);
  while (tools_l.hold.load()) std::this_thread::sleep_for(1ms);
  return tools_l.conflict[dev[3] - '0'].load() ? 1 : 0;
}

void Change(const tNetChange& c, tNetChangeResult* r) {
  std::lock_guard lk(tools_l.m);
  tools_l.changes.push_back(c);
  r->ip = tools_l.ip_ok;
  r->mask = r->ip && tools_l.mask_ok;
  r->gw = r->ip && tools_l.gw_ok;
}

using Ip = std::array<u8, 4>;

struct Supervision : ::testing::Test {
  std::array<u8, kParaMapSize> map{};
  tSupervisionOps old_ops = sys_ops;

  Supervision() {
    sys_ops = {Link, Probe, Change};
    tools_l.link[0] = tools_l.link[1] = 255;
    tools_l.conflict[0] = tools_l.conflict[1] = false;
    tools_l.ip_ok = tools_l.mask_ok = tools_l.gw_ok = true;
    Point();
    SetBlock(0, {192, 168, 100, 75}, 500);
    SetBlock(1, {192, 168, 100, 76}, 500);
    sys_para_keep_net();
    Sys_Err.store(0);
    Sys_Err_Save.store(0);
    for (int id = 1; id <= 4; ++id) us_reopen_take(id);
    sys_changed_reset();
    // Start-up: on the 41st pass both addresses are tested and applied once.
    for (int i = 0; i < 41; ++i) sys_changed();
    Settle();
    Forget();
  }
  ~Supervision() override {
    tools_l.hold = false;
    Settle();
    sys_ops = old_ops;
    SYS_PARA_ADDR = nullptr;
    sys_para_net0_lab = sys_para_net1_lab = nullptr;
    sys_para_us0_lab = sys_para_us1_lab = sys_para_us2_lab = sys_para_us3_lab = nullptr;
  }

  void Point() {
    SYS_PARA_ADDR = reinterpret_cast<SysParaConfig*>(map.data() + kMapSysPara);
    sys_para_us0_lab = map.data() + kMapUs0Lab;
    sys_para_us1_lab = map.data() + kMapUs1Lab;
    sys_para_us2_lab = map.data() + kMapUs2Lab;
    sys_para_us3_lab = map.data() + kMapUs3Lab;
    sys_para_net0_lab = map.data() + kMapNet0Lab;
    sys_para_net1_lab = map.data() + kMapNet1Lab;
  }
  void SetBlock(int net, Ip ip, u16 port) {
    NetConfig& c = SYS_PARA_ADDR->net[net];
    std::memcpy(c.net_ip, ip.data(), 4);
    c.net_port[0] = u8(port >> 8);
    c.net_port[1] = u8(port);
    IPConfig& mask = net ? SYS_PARA_ADDR->net1_mask : SYS_PARA_ADDR->net0_mask;
    IPConfig& gw = net ? SYS_PARA_ADDR->net1_gw : SYS_PARA_ADDR->net0_gw;
    mask = IPConfig{{255, 255, 255, 0}};
    gw = IPConfig{{192, 168, 100, 1}};
  }
  u8& Lab(int net) { return map[net ? kMapNet1Lab : kMapNet0Lab]; }

  // Passes until nothing is under way or asked for any more (bounded).
  void Settle() {
    for (int i = 0; i < 200; ++i) {
      WaitFor([] { return tools_l.hold.load() || !ip_check_busy() || ip_check_ready(); }, 60s);
      sys_changed();
      if (!ip_check_busy() && Lab(0) == 0 && Lab(1) == 0) return;
    }
  }
  void Forget() {
    std::lock_guard lk(tools_l.m);
    tools_l.probes.clear();
    tools_l.changes.clear();
  }
  std::vector<std::string> Probes() {
    std::lock_guard lk(tools_l.m);
    return tools_l.probes;
  }
  std::vector<tNetChange> Changes() {
    std::lock_guard lk(tools_l.m);
    return tools_l.changes;
  }
  static tNetBind InForce(int net) { return net_bind(net); }
  static Ip InForceMask(int net) {
    std::lock_guard lk(net_cfg_lock);
    const IPConfig& m = net ? net1_mask_old : net0_mask_old;
    return {m.net_ip[0], m.net_ip[1], m.net_ip[2], m.net_ip[3]};
  }
  // Runs passes up to the next link query (every 22nd pass).
  static void NextLinkQuery() {
    for (int i = 0; i < 22; ++i) sys_changed();
  }
};

Ip IpOf(const tNetBind& b) { return {b.ip[0], b.ip[1], b.ip[2], b.ip[3]}; }

TEST_F(Supervision, StartUpTestsAndAppliesBothAddressesOnce) {
  sys_changed_reset();
  for (int i = 0; i < 40; ++i) sys_changed();
  EXPECT_EQ(Lab(0), 0);
  EXPECT_EQ(Lab(1), 0);
  sys_changed();
  Settle();
  EXPECT_EQ(Probes(), (std::vector<std::string>{"eth0 192.168.100.75", "eth1 192.168.100.76"}));
  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 2u);
  // Both flags were set: the routes follow the second interface, after the first flag is cleared.
  EXPECT_EQ(changes[0].net, 0);
  EXPECT_FALSE(changes[0].routes);
  EXPECT_EQ(changes[1].net, 1);
  EXPECT_TRUE(changes[1].routes);
  Forget();
  for (int i = 0; i < 100; ++i) sys_changed();
  Settle();
  EXPECT_TRUE(Probes().empty());  // once only
}

TEST_F(Supervision, ConflictKeepsTheOldAddressUntilATestFindsNone) {
  SetBlock(0, {192, 168, 100, 77}, 500);
  tools_l.conflict[0] = true;
  Lab(0) = 1;
  Settle();
  EXPECT_EQ(Sys_Err.load(), kSysErrNet0);
  EXPECT_EQ(Sys_Err_Save.load(), 1);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(IpOf(InForce(0)), (Ip{192, 168, 100, 75}));
  EXPECT_EQ(Lab(0), 0);

  tools_l.conflict[0] = false;
  Lab(0) = 1;
  Settle();
  EXPECT_EQ(Sys_Err.load(), 0u);
  EXPECT_EQ(Sys_Err_Save.load(), 1);
  ASSERT_EQ(Changes().size(), 1u);
  EXPECT_TRUE(Changes()[0].routes);
  EXPECT_EQ(IpOf(InForce(0)), (Ip{192, 168, 100, 77}));
}

TEST_F(Supervision, LinksComingUpAreTestedAndLinksGoingDownClearTheirBits) {
  Sys_Err.store(kSysErrNet0 | kSysErrNet1 | kSysErrUs2);
  tools_l.link[0] = tools_l.link[1] = 1;  // both come up in the same query
  NextLinkQuery();
  Settle();
  EXPECT_EQ(Probes(), (std::vector<std::string>{"eth0 192.168.100.75", "eth1 192.168.100.76"}));
  EXPECT_EQ(Sys_Err.load(), kSysErrUs2);  // no conflict any more

  Sys_Err.store(kSysErrNet0 | kSysErrNet1 | kSysErrUs2);
  tools_l.link[0] = tools_l.link[1] = 0;  // both go down in the same query
  NextLinkQuery();
  EXPECT_EQ(Sys_Err.load(), kSysErrUs2);

  // A state that cannot be queried is no change: down, unknown, up is a link that came up.
  Forget();
  tools_l.link[0] = 255;
  NextLinkQuery();
  tools_l.link[0] = 1;
  NextLinkQuery();
  Settle();
  EXPECT_EQ(Probes(), std::vector<std::string>{"eth0 192.168.100.75"});
  Sys_Err.store(kSysErrNet0);
  tools_l.link[0] = 255;
  NextLinkQuery();
  EXPECT_EQ(Sys_Err.load(), kSysErrNet0);  // up, then unknown: not "went down"
  tools_l.link[0] = 0;
  NextLinkQuery();
  EXPECT_EQ(Sys_Err.load(), 0u);
}

TEST_F(Supervision, BasePortIsAlwaysTakenOverAddressesOnlyWhenApplied) {
  SetBlock(1, {192, 168, 100, 76}, 600);
  Lab(1) = 8;
  Settle();
  EXPECT_EQ(Probes(), std::vector<std::string>{"eth1 192.168.100.76"});
  EXPECT_TRUE(Changes().empty());  // no address change
  EXPECT_EQ(InForce(1).port, 600);

  // A refused address change: the address in force stays, the port is taken over, and the same
  // change is tried again when asked again.
  tools_l.ip_ok = false;
  SetBlock(1, {192, 168, 100, 78}, 700);
  SYS_PARA_ADDR->net1_mask = IPConfig{{255, 255, 0, 0}};
  Lab(1) = 1;
  Settle();
  EXPECT_EQ(IpOf(InForce(1)), (Ip{192, 168, 100, 76}));
  EXPECT_EQ(InForce(1).port, 700);
  EXPECT_EQ(InForceMask(1), (Ip{255, 255, 255, 0}));
  tools_l.ip_ok = true;
  tools_l.gw_ok = false;
  Lab(1) = 1;
  Settle();
  EXPECT_EQ(Changes().size(), 2u);
  EXPECT_EQ(IpOf(InForce(1)), (Ip{192, 168, 100, 78}));
  EXPECT_EQ(InForceMask(1), (Ip{255, 255, 0, 0}));
  std::lock_guard lk(net_cfg_lock);
  EXPECT_EQ(net1_gw_old.net_ip[3], 1);
}

TEST_F(Supervision, TimerTaskGoesOnWhileATestRunsAndLaterRequestsStay) {
  tools_l.hold = true;
  tools_l.held = 0;
  Lab(0) = 1;
  sys_changed();
  ASSERT_TRUE(WaitFor([] { return tools_l.held.load() == 1; }, 60s));
  EXPECT_EQ(Lab(0), 0);                         // taken with the work
  for (int i = 0; i < 500; ++i) sys_changed();  // five seconds of passes, none of them waits
  Lab(0) = 2;                                   // asked again meanwhile
  tools_l.hold = false;
  ASSERT_TRUE(WaitFor([] { return ip_check_ready(); }, 60s));
  sys_changed();
  Settle();
  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 2u);  // served on a later pass
  EXPECT_EQ(changes[0].lab, 1);
  EXPECT_EQ(changes[1].lab, 2);
  EXPECT_EQ(Lab(0), 0);
}

TEST_F(Supervision, SerialPortsReopenFiftyPassesAfterTheirFlag) {
  map[kMapUs1Lab] = 1;  // port 2
  for (int i = 0; i < 49; ++i) sys_changed();
  EXPECT_FALSE(us_reopen_take(2));
  sys_changed();
  EXPECT_TRUE(us_reopen_take(2));
  for (int id : {1, 3, 4}) EXPECT_FALSE(us_reopen_take(id));
  EXPECT_EQ(map[kMapUs1Lab], 0);
  map[kMapUs3Lab] = 1;  // port 4
  for (int i = 0; i < 50; ++i) sys_changed();
  EXPECT_TRUE(us_reopen_take(4));
}

TEST_F(Supervision, BusyParameterLockPostponesAllButTheLinkWatch) {
  std::unique_lock lk(mutex_syspara);
  map[kMapUs0Lab] = 1;
  Lab(0) = 1;
  Sys_Err.store(kSysErrNet1);
  tools_l.link[1] = 1;
  NextLinkQuery();
  tools_l.link[1] = 0;
  NextLinkQuery();
  EXPECT_EQ(Sys_Err.load(), 0u);  // the link watch ran
  for (int i = 0; i < 60; ++i) sys_changed();
  EXPECT_FALSE(us_reopen_take(1));
  EXPECT_TRUE(Probes().empty());
  lk.unlock();
  Settle();
  // eth0 as asked, eth1 because its link came up in between.
  EXPECT_EQ(Probes(), (std::vector<std::string>{"eth0 192.168.100.75", "eth1 192.168.100.76"}));
}

}  // namespace
