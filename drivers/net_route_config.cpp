// Policy routes of both interfaces: traffic from each interface's address goes by a table of its
// own (10 for eth0, 20 for eth1) holding its subnet and its default route.
#include <syslog.h>

#include "drivers/net_driver.h"
#include "drivers/net_tools.h"

int config_route(const char* dev0, const u8* net0_ip, const u8* net0_gw, const char* dev1, const u8* net1_ip,
                 const u8* net1_gw, const u8* net0_mask, const u8* net1_mask) {
  syslog(LOG_USER | LOG_DEBUG, "Route Config.\r\n");
  const NetRoutePair p{{dev0, dev1}, {net0_ip, net1_ip}, {net0_gw, net1_gw}, {net0_mask, net1_mask}};
  if (!net_route_pair_ok(p) || !net_config_allowed()) return -1;
  int failures = 0;
  net_route_tables(p, true, failures);
  net_route_rules(p, failures);
  return failures ? -1 : 1;
}
