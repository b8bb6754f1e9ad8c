/*
 * Brings up the devices in a fixed order at start-up. The network step reads addresses, masks and
 * gateways straight from the system parameter block, so the parameter map must be loaded before;
 * without it that step does nothing.
 */
#include "init/init_device.h"

#include "drivers/board_def.h"
#include "drivers/board_io.h"
#include "drivers/net_driver.h"
#include "init/param_map.h"
#include "task/fc_task.h"
#include "task/sys_changed.h"
#include "task/us_device.h"

void net_device_init() {
  if (!SYS_PARA_ADDR || !net_config_allowed()) return;
  const SysParaConfig& b = *SYS_PARA_ADDR;
  const NetDefine* defs[2] = {&NET0_DEF, &NET1_DEF};
  const IPConfig* masks[2] = {&b.net0_mask, &b.net1_mask};
  const IPConfig* gws[2] = {&b.net0_gw, &b.net1_gw};
  char dev[2][8] = {};
  for (int n = 0; n < 2; ++n) {
    if (defs[n]->state != 1) continue;
    make_net_dev(n + 1, dev[n]);
    tNetChangeResult applied{};
    net_addr_apply(dev[n], b.net[n].net_ip, masks[n]->net_ip, gws[n]->net_ip, &applied);
  }
  // The routes use both device names, and the loop above fills a name only for an interface whose
  // state is 1.
  if (NET0_DEF.state == 1 && NET1_DEF.state == 1)
    config_route(dev[0], b.net[0].net_ip, b.net0_gw.net_ip, dev[1], b.net[1].net_ip, b.net1_gw.net_ip,
                 b.net0_mask.net_ip, b.net1_mask.net_ip);
}

// Pins first, then serial ports, then the extension bus, then both interfaces.
void init_device() {
  io_device_init();
  us_device_init();
  fc_device_init();
  net_device_init();
}
