// The default system parameter block of either board, from the generation's default values
// (kSysParaDefaults, init/gen_profile.h): the serial ports the block has, the interface settings
// (one set, or the two sets of the earlier board), masks and gateways, and the extension bus.
#include <cstring>

#include "init/identity.h"
#include "init/param_map.h"
#include "init/sys_para.h"
#include "init/usart_default.h"

namespace {

// Address, base port and station of an interface; its protocol byte keeps its value.
void SetNet(NetConfig& n, const u8* mac, const NetDefault& d) {
  std::memcpy(n.net_id, mac, 6);
  std::memcpy(n.net_ip, d.ip, 4);
  BeSet16(n.net_port, d.port);
  n.station = d.station;
}

// Interface `n`'s record of set 0 (A) or 1 (B) in block `b`; null for a set the block has not.
template <class Block>
NetConfig* NetSet(Block& b, int set, int n) {
  if (set == 0) return &b.net[n];
  if constexpr (requires { b.net_b; }) return &b.net_b[n];
  return nullptr;
}

}  // namespace

void sys_para_init() {
  const SysParaDefaults& d = kSysParaDefaults;
  SysParaConfig& b = *SYS_PARA_ADDR;
  for (int port = 1; port <= 4; ++port)
    if (UsartConfig* us = sys_para_usart(b, port)) set_usart_default(*us, d.us[port - 1]);
  for (int set = 0; set < 2; ++set)
    for (int n = 0; n < 2; ++n)
      if (NetConfig* net = NetSet(b, set, n)) SetNet(*net, d.mac[n], d.net[set][n]);
  std::memcpy(b.net0_mask.net_ip, d.mask[0], 4);
  std::memcpy(b.net0_gw.net_ip, d.gw[0], 4);
  std::memcpy(b.net1_mask.net_ip, d.mask[1], 4);
  std::memcpy(b.net1_gw.net_ip, d.gw[1], 4);
  b.fc.station = d.fc.station;
  b.fc.protocol = d.fc.protocol;
  b.fc.state = d.fc.state;
  LeSet32(b.fc.baud, d.fc.baud);
  LeSet16(b.fc.time_out, d.fc.time_out);
  b.fc.control_module = d.fc.control_module;
  if (d.identity_macs) identity_take_macs();
}
