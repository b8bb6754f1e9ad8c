/*
 * Saves the system parameter block and tells the owning threads what to apply. SysSave holds
 * mutex_syspara from the check to the last flag: SysApply checks and stores, cfg_dnp_from_sys
 * follows under the DNP3 lock, then the network and serial flags go up. The flags come last, so a
 * thread that sees one finds the new block already in memory.
 */
#include <atomic>
#include <cstring>
#include <mutex>

#include "common/cfg_core.h"
#include "common/cfg_data.h"
#include "common/shared_bytes.h"
#include "dnp3/sdnp_cfg.h"
#include "init/dnp_port.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "task/net_iface.h"

namespace cfgcore {

namespace {

// Each interface's values, then its address, mask and gateway together.
std::string CheckNet(const SysParaConfig& b, const SysParaConfig& old) {
  // eth0 is judged before eth1 and the first reason found is returned; the fit test runs only once
  // the single values have passed.
  for (int n = 0; n < 2; ++n) {
    const char* name = n ? "eth1" : "eth0";
    const NetView now{b.net[n], n ? b.net1_mask : b.net0_mask, n ? b.net1_gw : b.net0_gw};
    const NetView was{old.net[n], n ? old.net1_mask : old.net0_mask, n ? old.net1_gw : old.net0_gw};
    std::string why = CheckNetValues(name, now, was);
    if (why.empty()) why = CheckNetFit(name, now, was);
    if (!why.empty()) return why;
  }
  return {};
}

}  // namespace

std::size_t SysSave(const Request& r, std::span<u8> ack) {
  std::unique_lock<std::mutex> lk(mutex_syspara, std::try_to_lock);
  if (!lk.owns_lock()) return 0;  // the supervision is applying the block: no reply
  if (!SysApply(r, CheckNet, "Cfg_data open SYS_PARA_FILE error.\r\n")) return Error(r, ack, kErrorRefused);
  {
    std::lock_guard<std::mutex> dnp(sdnp_cfg_lock);
    cfg_dnp_from_sys();
  }
  // The OR keeps bits of an earlier save that are still pending; a plain store of 0 would lose
  // them.
  std::atomic_ref<u8>(*sys_para_net0_lab).fetch_or(u8(IsNetCfgChange(0)));
  std::atomic_ref<u8>(*sys_para_net1_lab).fetch_or(u8(IsNetCfgChange(1)));
  for (u8* lab : {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab, sys_para_us3_lab}) std::atomic_ref<u8>(*lab).store(1);
  return Header(r, ack);
}

}  // namespace cfgcore

int IsNetCfgChange(int net) {
  if (net < 0 || net > 1 || !SYS_PARA_ADDR) return 0;
  SysParaConfig b;
  // The comparisons use a private copy of the block against the settings in force: a changed
  // address and gateway give 1 + 4 = 5.
  SharedCopy(reinterpret_cast<u8*>(&b), reinterpret_cast<const u8*>(SYS_PARA_ADDR), sizeof b);
  std::lock_guard<std::mutex> lk(net_cfg_lock);
  const NetConfig& old = net ? net1_cfg_old : net0_cfg_old;
  const IPConfig& mask = net ? net1_mask_old : net0_mask_old;
  const IPConfig& gw = net ? net1_gw_old : net0_gw_old;
  const IPConfig& new_mask = net ? b.net1_mask : b.net0_mask;
  const IPConfig& new_gw = net ? b.net1_gw : b.net0_gw;
  int change = 0;
  if (std::memcmp(b.net[net].net_ip, old.net_ip, 4) != 0) change |= 1;
  if (std::memcmp(new_mask.net_ip, mask.net_ip, 4) != 0) change |= 2;
  if (std::memcmp(new_gw.net_ip, gw.net_ip, 4) != 0) change |= 4;
  if (std::memcmp(b.net[net].net_port, old.net_port, 2) != 0) change |= 8;
  return change;
}
