// The steps of the policy routes and the address announcement, through the command runner.
#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "drivers/cmd_run.h"
#include "drivers/net_driver.h"
#include "drivers/net_tools.h"

void net_dotted(NetDotted out, const u8* ip) { std::snprintf(out, sizeof(NetDotted), "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]); }

bool net_dev_name_ok(const char* dev) {
  const std::size_t n = dev ? std::strlen(dev) : 0;
  if (n == 0 || n > 15) return false;
  // The cast keeps isalnum defined for bytes above 127, which are negative where char is signed.
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(dev[i]))) return false;
  return true;
}

bool net_ip_step(std::initializer_list<const char*> args, int& failures) {
  if (cmd_step("Route Config", kIpTool, args) == 0) return true;
  ++failures;
  return false;
}

void net_route_subnet(const char* dev, const u8* ip, const u8* mask, const char* table, int& failures) {
  int prefix = mask_prefix(mask);
  if (prefix < 0) prefix = 24;
  const u32 bits = prefix ? ~0u << (32 - prefix) : 0;
  u8 net[4];
  for (int i = 0; i < 4; ++i) net[i] = u8(ip[i] & (bits >> (24 - 8 * i)));
  NetDotted a, n;
  net_dotted(a, ip);
  net_dotted(n, net);
  char subnet[32];
  std::snprintf(subnet, sizeof subnet, "%s/%d", n, prefix);
  cmd_run(kIpTool, {"route", "flush", "table", table});  // a table not made yet cannot be flushed: no failure
  net_ip_step({"route", "replace", subnet, "dev", dev, "src", a, "table", table}, failures);
}

void net_route_rule(const u8* ip, const char* table, int& failures) {
  // Each delete removes one rule, so it is repeated until ip finds none left. That last failure is
  // expected, hence cmd_run and no count; the bound of 64 ends the loop should deletes keep
  // succeeding.
  for (int i = 0; i < 64 && cmd_run(kIpTool, {"rule", "del", "table", table}) == 0; ++i) {
  }
  NetDotted a;
  net_dotted(a, ip);
  net_ip_step({"rule", "add", "from", a, "table", table}, failures);
}

bool net_route_pair_ok(const NetRoutePair& p) {
  for (int n = 0; n < 2; ++n) {
    if (!net_dev_name_ok(p.dev[n]) || !p.ip[n] || !p.gw[n]) {
      syslog(LOG_USER | LOG_ERR, "Route Config: parameter error.\r\n");
      return false;
    }
  }
  return true;
}

void net_route_tables(const NetRoutePair& p, bool by_device, int& failures) {
  const char* table[2] = {"10", "20"};
  for (int n = 0; n < 2; ++n) {
    NetDotted g;
    net_dotted(g, p.gw[n]);
    // This empties the table first, so the default route has to be added after it or it would be
    // wiped.
    net_route_subnet(p.dev[n], p.ip[n], p.mask[n], table[n], failures);
    if (by_device)
      net_ip_step({"route", "replace", "default", "dev", p.dev[n], "via", g, "table", table[n]}, failures);
    else
      net_ip_step({"route", "replace", "default", "via", g, "table", table[n]}, failures);
  }
}

void net_route_rules(const NetRoutePair& p, int& failures) {
  net_route_rule(p.ip[0], "10", failures);
  net_route_rule(p.ip[1], "20", failures);
  // Comes last, so that routes cached under the old rules are dropped once the new ones stand.
  net_ip_step({"route", "flush", "cache"}, failures);
}

int net_announce(const char* dev, const u8* net_ip) {
  if (!net_dev_name_ok(dev) || !net_ip || !net_config_allowed()) return -1;
  NetDotted a;
  net_dotted(a, net_ip);
  char what[32];
  std::snprintf(what, sizeof what, "%s address announcement", dev);
  return cmd_step(what, kArpingTool, {"-U", "-c", "2", "-I", dev, a}) == 0 ? 1 : -1;
}

int net_conflict_test(const char* dev, const u8* net_ip) {
  if (!net_dev_name_ok(dev) || !net_ip || !net_config_allowed()) return -1;
  NetDotted a;
  net_dotted(a, net_ip);
  std::string out;
  // Status 1 is an ordinary result here, so this goes through cmd_run and not as a logged step,
  // and the output is kept for the search below.
  const int rc = cmd_run(kArpingTool, {"-D", "-I", dev, "-c", "1", a}, &out);
  if (rc < 0 || rc > 1) return -1;  // arping's status: 0 no answer, 1 answered
  return out.find("Unicast reply from") != std::string::npos ? 1 : 0;
}
