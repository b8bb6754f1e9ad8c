// The earlier board's save of the system parameter block: both sets of interface settings are
// checked as the current board checks its one set; the serial ports take their settings at the
// next pass of the cycle, the interfaces at the next start.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/cfg_core.h"
#include "common/shared_bytes.h"
#include "init/param_files.h"
#include "init/param_map.h"

namespace cfgcore {

namespace {

// Both sets share the masks and gateways: set A is checked again when set B's check took back
// the old mask and gateway.
void CheckNet(SysParaConfig& b, const SysParaConfig& old, const Request& r) {
  for (int pass = 0; pass < 2; ++pass) {
    CheckNetRecord(0, b.net[0], b.net0_mask, b.net0_gw, old.net[0], old.net0_mask, old.net0_gw, r);
    CheckNetRecord(1, b.net[1], b.net1_mask, b.net1_gw, old.net[1], old.net1_mask, old.net1_gw, r);
    CheckNetRecord(0, b.net_b[0], b.net0_mask, b.net0_gw, old.net_b[0], old.net0_mask, old.net0_gw, r);
    CheckNetRecord(1, b.net_b[1], b.net1_mask, b.net1_gw, old.net_b[1], old.net1_mask, old.net1_gw, r);
  }
}

}  // namespace

std::size_t SysSave(const Request& r, std::span<u8> ack) {
  std::printf("System para Config.\n");
  const SysParaConfig b = SysApply(r, CheckNet, "open SYS_PARA_FILE err.\n");
  std::printf("%x %x \n", unsigned(b.net[0].net_port[0]), unsigned(b.net[0].net_port[1]));
  std::fflush(stdout);
  for (u8* lab : {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab}) std::atomic_ref<u8>(*lab).store(1);
  return Header(r, ack);
}

}  // namespace cfgcore
