// The earlier board's device start-up: its pins and LEDs, serial ports 1 to 3, the extension bus,
// and both interfaces from the set of settings that byte 4 of the block chooses. No address is
// announced; new settings take effect at the next start.
#include "init/init_device.h"

#include "drivers/board_def.h"
#include "drivers/board_io.h"
#include "drivers/net_driver.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "legacy/drivers/fc_dev.h"
#include "task/us_device.h"

int NET_PORT[2] = {0, 0};

const NetConfig& net_config_in_force(int id) {
  const SysParaConfig& b = *SYS_PARA_ADDR;
  return b.net_select == 1 ? b.net[id] : b.net_b[id];
}

void net_device_init() {
  if (!SYS_PARA_ADDR) return;
  const SysParaConfig& b = *SYS_PARA_ADDR;
  const NetDefine* defs[2] = {&NET0_DEF, &NET1_DEF};
  const IPConfig* masks[2] = {&b.net0_mask, &b.net1_mask};
  const IPConfig* gws[2] = {&b.net0_gw, &b.net1_gw};
  char dev[2][8] = {};
  for (int n = 0; n < 2; ++n) {
    const NetConfig& cfg = net_config_in_force(n);
    NET_PORT[n] = BeGet16(cfg.net_port);
    // The settings in force, where the online listener takes its address and base port; they stay
    // as they are until the next start.
    (n ? net1_cfg_old : net0_cfg_old) = cfg;
    (n ? net1_mask_old : net0_mask_old) = *masks[n];
    (n ? net1_gw_old : net0_gw_old) = *gws[n];
    if (defs[n]->state != 1 || !net_config_allowed()) continue;
    make_net_dev(n + 1, dev[n]);
    if (config_ip(dev[n], cfg.net_ip) > 0) {
      // The mask before the gateway: the kernel takes a gateway only inside the interface's subnet.
      config_mask(dev[n], masks[n]->net_ip);
      config_gw(dev[n], gws[n]->net_ip, cfg.net_ip);
    }
  }
  if (NET0_DEF.state == 1 && NET1_DEF.state == 1 && net_config_allowed())
    config_route(dev[0], net_config_in_force(0).net_ip, b.net0_gw.net_ip, dev[1], net_config_in_force(1).net_ip,
                 b.net1_gw.net_ip, b.net0_mask.net_ip, b.net1_mask.net_ip);
}

void init_device() {
  io_device_init();
  us_device_init();
  if (FC_DEF.state == 1) fc_open();
  net_device_init();
}
