// The earlier board's policy routes: tables 10 and 20 as on the current board, their default
// routes by gateway alone; then the main table's default route: through eth0's gateway when both
// addresses share their first three bytes, else one through each interface's gateway.
#include <cstdio>
#include <cstring>

#include "drivers/cmd_run.h"
#include "drivers/net_driver.h"
#include "drivers/net_tools.h"

int config_route(const char* dev0, const u8* net0_ip, const u8* net0_gw, const char* dev1, const u8* net1_ip,
                 const u8* net1_gw, const u8* net0_mask, const u8* net1_mask) {
  std::fputs("Route Config! ", stdout);
  const NetRoutePair p{{dev0, dev1}, {net0_ip, net1_ip}, {net0_gw, net1_gw}, {net0_mask, net1_mask}};
  if (!net_route_pair_ok(p)) {
    std::puts("");
    return -1;
  }
  const bool same = std::memcmp(net0_ip, net1_ip, 3) == 0;
  std::puts(same ? " same Network segment" : " different Network segment");
  std::fflush(stdout);
  if (!net_config_allowed()) return -1;
  int failures = 0;
  net_route_tables(p, false, failures);
  NetDotted g0, g1;
  net_dotted(g0, net0_gw);
  net_dotted(g1, net1_gw);
  // The main table's default routes are made anew: those the interfaces' gateways made go first.
  for (int i = 0; i < 16 && cmd_run(kIpTool, {"route", "del", "default"}) == 0; ++i) {
  }
  if (same) {
    net_ip_step({"route", "add", "default", "via", g0}, failures);
  } else {
    // Two default routes, eth0's first.
    net_ip_step({"route", "add", "default", "via", g0, "dev", dev0}, failures);
    net_ip_step({"route", "append", "default", "via", g1, "dev", dev1}, failures);
  }
  net_route_rules(p, failures);
  return failures ? -1 : 1;
}
