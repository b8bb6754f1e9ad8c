// The earlier board's save of the system parameter block: the serial ports take their settings at
// the next pass of the cycle, the interfaces at the next start. Its interface settings are checked
// as the current board checks its one set: every value of both sets that changes must pass its
// rule, and the set that byte 4 puts in force must fit together with the masks and gateways that
// both sets share.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/cfg_core.h"
#include "common/shared_bytes.h"
#include "init/param_files.h"
#include "init/param_map.h"

namespace cfgcore {

namespace {

const NetConfig& InForce(const SysParaConfig& b, int n) { return b.net_select == 1 ? b.net[n] : b.net_b[n]; }

std::string CheckNet(const SysParaConfig& b, const SysParaConfig& old) {
  for (int n = 0; n < 2; ++n) {
    const IPConfig& mask = n ? b.net1_mask : b.net0_mask;
    const IPConfig& gw = n ? b.net1_gw : b.net0_gw;
    const IPConfig& old_mask = n ? old.net1_mask : old.net0_mask;
    const IPConfig& old_gw = n ? old.net1_gw : old.net0_gw;
    const char* names[2][2] = {{"eth0 set A", "eth0 set B"}, {"eth1 set A", "eth1 set B"}};
    std::string why = CheckNetValues(names[n][0], {b.net[n], mask, gw}, {old.net[n], old_mask, old_gw});
    if (why.empty()) why = CheckNetValues(names[n][1], {b.net_b[n], mask, gw}, {old.net_b[n], old_mask, old_gw});
    const char* in_force = names[n][b.net_select == 1 ? 0 : 1];
    if (why.empty()) why = CheckNetFit(in_force, {InForce(b, n), mask, gw}, {InForce(old, n), old_mask, old_gw});
    if (!why.empty()) return why;
  }
  return {};
}

}  // namespace

std::size_t SysSave(const Request& r, std::span<u8> ack) {
  std::printf("System para Config.\n");
  std::fflush(stdout);
  const std::optional<SysParaConfig> b = SysApply(r, CheckNet, "open SYS_PARA_FILE err.\n");
  if (!b) return Error(r, ack, kErrorRefused);
  std::printf("%x %x \n", unsigned(b->net[0].net_port[0]), unsigned(b->net[0].net_port[1]));
  std::fflush(stdout);
  for (u8* lab : {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab}) std::atomic_ref<u8>(*lab).store(1);
  return Header(r, ack);
}

}  // namespace cfgcore
