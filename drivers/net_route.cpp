// Policy routes of both interfaces and the address announcement, through the command runner.
#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "drivers/cmd_run.h"
#include "drivers/net_driver.h"
#include "drivers/net_tools.h"

namespace {

using Dotted = char[16];

void Dot(Dotted out, const u8* ip) { std::snprintf(out, sizeof(Dotted), "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]); }

// An interface name as the driver makes them: 1 to 15 letters and digits.
bool DevNameOk(const char* dev) {
  const std::size_t n = dev ? std::strlen(dev) : 0;
  if (n == 0 || n > 15) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(dev[i]))) return false;
  return true;
}

// Runs ip with `args`; a failure is logged with the command and the tool's message, and counted.
bool Ip(std::initializer_list<const char*> args, int& failures) {
  if (cmd_step("Route Config", kIpTool, args) == 0) return true;
  ++failures;
  return false;
}

// Table `table` for traffic from `ip` on `dev`: the subnet of `ip` with source `ip` and the
// default route via `gw`, in a table emptied first, so that nothing of an earlier address or
// gateway stays.
void Routes(const char* dev, const u8* ip, const u8* gw, const u8* mask, const char* table, int& failures) {
  int prefix = mask_prefix(mask);
  if (prefix < 0) prefix = 24;
  const u32 bits = prefix ? ~0u << (32 - prefix) : 0;
  u8 net[4];
  for (int i = 0; i < 4; ++i) net[i] = u8(ip[i] & (bits >> (24 - 8 * i)));
  Dotted a, g, n;
  Dot(a, ip);
  Dot(g, gw);
  Dot(n, net);
  char subnet[32];
  std::snprintf(subnet, sizeof subnet, "%s/%d", n, prefix);
  cmd_run(kIpTool, {"route", "flush", "table", table});  // a table not made yet cannot be flushed: no failure
  Ip({"route", "replace", subnet, "dev", dev, "src", a, "table", table}, failures);
  Ip({"route", "replace", "default", "dev", dev, "via", g, "table", table}, failures);
}

// The one rule that sends traffic from `ip` to `table`: earlier rules of the table go first.
void Rule(const u8* ip, const char* table, int& failures) {
  for (int i = 0; i < 64 && cmd_run(kIpTool, {"rule", "del", "table", table}) == 0; ++i) {
  }
  Dotted a;
  Dot(a, ip);
  Ip({"rule", "add", "from", a, "table", table}, failures);
}

}  // namespace

int config_route(const char* dev0, const u8* net0_ip, const u8* net0_gw, const char* dev1, const u8* net1_ip,
                 const u8* net1_gw, const u8* net0_mask, const u8* net1_mask) {
  syslog(LOG_USER | LOG_DEBUG, "Route Config.\r\n");
  if (!DevNameOk(dev0) || !DevNameOk(dev1) || !net0_ip || !net0_gw || !net1_ip || !net1_gw) {
    syslog(LOG_USER | LOG_ERR, "Route Config: parameter error.\r\n");
    return -1;
  }
  if (!net_config_allowed()) return -1;
  int failures = 0;
  Routes(dev0, net0_ip, net0_gw, net0_mask, "10", failures);
  Routes(dev1, net1_ip, net1_gw, net1_mask, "20", failures);
  Rule(net0_ip, "10", failures);
  Rule(net1_ip, "20", failures);
  Ip({"route", "flush", "cache"}, failures);
  return failures ? -1 : 1;
}

int net_announce(const char* dev, const u8* net_ip) {
  if (!DevNameOk(dev) || !net_ip || !net_config_allowed()) return -1;
  Dotted a;
  Dot(a, net_ip);
  char what[32];
  std::snprintf(what, sizeof what, "%s address announcement", dev);
  return cmd_step(what, kArpingTool, {"-U", "-c", "2", "-I", dev, a}) == 0 ? 1 : -1;
}

int net_conflict_test(const char* dev, const u8* net_ip) {
  if (!DevNameOk(dev) || !net_ip || !net_config_allowed()) return -1;
  Dotted a;
  Dot(a, net_ip);
  std::string out;
  const int rc = cmd_run(kArpingTool, {"-D", "-I", dev, "-c", "1", a}, &out);
  if (rc < 0 || rc > 1) return -1;  // arping's status: 0 no answer, 1 answered
  return out.find("Unicast reply from") != std::string::npos ? 1 : 0;
}
