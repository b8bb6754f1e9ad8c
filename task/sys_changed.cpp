#include "task/sys_changed.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/shared_bytes.h"
#include "common/sys_err.h"
#include "drivers/eth_link.h"
#include "drivers/net_driver.h"
#include "init/param_map.h"
#include "task/ip_check.h"
#include "task/net_iface.h"
#include "task/us_reopen.h"

NET_LINK eth0_st, eth1_st;
tSupervisionOps sys_ops = {get_netlink_status, net_conflict_test, ChangeNetConfig};

namespace {

constexpr u32 kInitialTestPass = 41;  // both addresses tested and applied once after start-up
constexpr u32 kLinkPasses = 22;       // link states queried every 22nd pass
constexpr u8 kReopenPasses = 50;      // a reopen request waits 50 passes

u32 init_ip_check = 0;
u32 netlink_check = 0;
u8 reopen_n = 0;

u8* NetLab(int net) { return net == 0 ? sys_para_net0_lab : sys_para_net1_lab; }
u32 ConflictBit(int net) { return net == 0 ? kSysErrNet0 : kSysErrNet1; }

void RaiseNetLab(int net) {
  if (u8* lab = NetLab(net)) std::atomic_ref<u8>(*lab).fetch_or(1);
}

// Takes a request: clears its flag if it still holds the value read. A request raised after
// that (while its work runs, or between the read and the clearing) stays set and is served on a
// later pass.
bool TakeLab(u8* lab, u8 seen) { return lab && std::atomic_ref<u8>(*lab).compare_exchange_strong(seen, 0); }

// A link state query: a link that came up (0 to 1) has its address tested again; one that went
// down (1 to 0) clears its conflict bit. A state that cannot be queried leaves the last known one.
void WatchLink(int net, NET_LINK& st) {
  char dev[8] = {};
  make_net_dev(net + 1, dev);
  const int now = sys_ops.link_status(dev);
  if (now != 0 && now != 1) return;
  st.old_st = st.new_st;
  st.new_st = u8(now);
  if (st.old_st == 0 && st.new_st == 1) RaiseNetLab(net);
  if (st.old_st == 1 && st.new_st == 0) sys_err_clear(ConflictBit(net));
}

// Serial ports whose reopen flag is set are reopened by their receive tasks 50 passes later.
void ReopenPorts() {
  u8* const labs[4] = {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab, sys_para_us3_lab};
  bool any = false;
  for (u8* lab : labs) any = any || (lab && SharedGet8(lab) != 0);
  if (!any || ++reopen_n < kReopenPasses) return;
  reopen_n = 0;
  for (int id = 1; id <= 4; ++id) {
    u8* lab = labs[id - 1];
    const u8 v = lab ? SharedGet8(lab) : 0;
    if (v != 0 && TakeLab(lab, v)) us_reopen_request(id);
  }
}

// The result of a finished test and change: the conflict bit; the settings in force take the base
// port (and the block's other fields) always, the address, mask and gateway only where they were
// set on the interface, so a refused change is tried again when the block differs again.
void TakeResult() {
  tNetChange c;
  tNetChangeResult r;
  if (!ip_check_take(&c, &r)) return;
  if (r.conflict)
    sys_err_report(ConflictBit(c.net));
  else
    sys_err_clear(ConflictBit(c.net));
  NetConfig cfg = c.cfg;
  if (!r.ip) std::memcpy(cfg.net_ip, c.old_cfg.net_ip, sizeof cfg.net_ip);
  net_set_in_force(c.net, cfg, r.mask ? c.mask : c.old_mask, r.gw ? c.gw : c.old_gw);
}

// Hands the first interface with a change flag to the worker, with the block's settings; the flag
// is taken with it.
void StartChange() {
  if (!SYS_PARA_ADDR || ip_check_busy()) return;
  for (int net = 0; net < 2; ++net) {
    u8* lab = NetLab(net);
    const u8 v = lab ? SharedGet8(lab) : 0;
    if (v == 0) continue;
    u8* other_lab = NetLab(1 - net);
    tNetChange c{};
    c.net = net;
    c.lab = v;
    c.routes = !other_lab || SharedGet8(other_lab) == 0;
    const SysParaConfig& b = *SYS_PARA_ADDR;
    auto copy = [](auto& dst, const auto& src) {
      SharedCopy(reinterpret_cast<u8*>(&dst), reinterpret_cast<const u8*>(&src), sizeof dst);
    };
    copy(c.cfg, b.net[net]);
    copy(c.mask, net == 0 ? b.net0_mask : b.net1_mask);
    copy(c.gw, net == 0 ? b.net0_gw : b.net1_gw);
    {
      std::lock_guard lk(net_cfg_lock);
      c.old_cfg = net == 0 ? net0_cfg_old : net1_cfg_old;
      c.old_mask = net == 0 ? net0_mask_old : net1_mask_old;
      c.old_gw = net == 0 ? net0_gw_old : net1_gw_old;
      c.other_cfg = net == 0 ? net1_cfg_old : net0_cfg_old;
      c.other_mask = net == 0 ? net1_mask_old : net0_mask_old;
      c.other_gw = net == 0 ? net1_gw_old : net0_gw_old;
    }
    if (TakeLab(lab, v) && !ip_check_start(c)) std::atomic_ref<u8>(*lab).fetch_or(v);  // not handed over: asked again
    return;
  }
}

}  // namespace

void sys_changed() {
  if (init_ip_check < kInitialTestPass && ++init_ip_check == kInitialTestPass) {
    RaiseNetLab(0);
    RaiseNetLab(1);
  }
  if (++netlink_check >= kLinkPasses) {
    netlink_check = 0;
    WatchLink(0, eth0_st);
    WatchLink(1, eth1_st);
  }
  std::unique_lock lk(mutex_syspara, std::try_to_lock);
  if (!lk) return;  // the configuration service edits the block: next pass
  ReopenPorts();
  TakeResult();
  StartChange();
}

void net_addr_apply(const char* dev, const u8* ip, const u8* mask, const u8* gw, tNetChangeResult* r) {
  r->ip = config_ip(dev, ip) > 0;
  if (!r->ip) return;
  // The mask before the gateway: the kernel takes a gateway only inside the interface's subnet.
  r->mask = config_mask(dev, mask) > 0;
  r->gw = config_gw(dev, gw, ip) > 0;
  net_announce(dev, ip);
}

void ChangeNetConfig(const tNetChange& c, tNetChangeResult* r) {
  char dev[2][8] = {};
  make_net_dev(1, dev[0]);
  make_net_dev(2, dev[1]);
  net_addr_apply(dev[c.net], c.cfg.net_ip, c.mask.net_ip, c.gw.net_ip, r);
  if (!c.routes) return;
  // What is in force on this interface afterwards, and on the other one.
  const u8* ip = r->ip ? c.cfg.net_ip : c.old_cfg.net_ip;
  const u8* mask = r->mask ? c.mask.net_ip : c.old_mask.net_ip;
  const u8* gw = r->gw ? c.gw.net_ip : c.old_gw.net_ip;
  const u8* other_ip = c.other_cfg.net_ip;
  const u8* other_mask = c.other_mask.net_ip;
  const u8* other_gw = c.other_gw.net_ip;
  if (c.net == 0)
    config_route(dev[0], ip, gw, dev[1], other_ip, other_gw, mask, other_mask);
  else
    config_route(dev[0], other_ip, other_gw, dev[1], ip, gw, other_mask, mask);
}

bool sys_net_busy() { return ip_check_busy(); }

void sys_changed_reset() {
  init_ip_check = netlink_check = 0;
  reopen_n = 0;
  eth0_st = eth1_st = NET_LINK{};
}
