#include <cstdio>
#include <cstring>

#include "common/cfg_core.h"
#include "common/cfg_net.h"
#include "lzs/mem/lzs_byteorder.h"
#include "drivers/net_driver.h"

namespace cfgcore {

void CheckNetRecord(int n, NetConfig& net, IPConfig& mask, IPConfig& gw, const NetConfig& old_net,
                    const IPConfig& old_mask, const IPConfig& old_gw, const Request& r) {
  std::memcpy(net.net_id, old_net.net_id, sizeof net.net_id);
  if (!mask_check(mask.net_ip)) mask = old_mask;
  if (!net_cfg_fits(net.net_ip, mask.net_ip, gw.net_ip) &&
      (std::memcmp(net.net_ip, old_net.net_ip, 4) != 0 || std::memcmp(&mask, &old_mask, 4) != 0 ||
       std::memcmp(&gw, &old_gw, 4) != 0)) {
    std::memcpy(net.net_ip, old_net.net_ip, 4);
    mask = old_mask;
    gw = old_gw;
    char what[64];
    std::snprintf(what, sizeof what, "eth%d address, mask and gateway do not fit together, kept", n);
    Log(r, what);
  }
  if (BeGet16(net.net_port) == 0) std::memcpy(net.net_port, old_net.net_port, 2);
}

}  // namespace cfgcore
