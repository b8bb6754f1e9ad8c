/*
 * Judges a proposed interface setting against the one before it and returns the reason for a
 * refusal as text, empty when it passes. CheckNetValues looks at single values, CheckNetFit at
 * address, mask and gateway together, so a caller needs both.
 */
#include <cstdio>
#include <cstring>

#include "common/cfg_core.h"
#include "common/cfg_net.h"
#include "lzs/mem/lzs_byteorder.h"

namespace cfgcore {

namespace {

bool Same(const u8* a, const u8* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

std::string Why(const char* name, const char* what, const u8* ip) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %s %u.%u.%u.%u", name, what, ip[0], ip[1], ip[2], ip[3]);
  return text;
}

}  // namespace

std::string CheckNetValues(const char* name, const NetView& now, const NetView& was) {
  if (!Same(now.cfg.net_id, was.cfg.net_id, sizeof now.cfg.net_id))
    return std::string(name) + " MAC address: not changed here";
  // Only a changed value is judged, so an odd one already stored does not block a save that leaves
  // it alone.
  if (!Same(now.cfg.net_ip, was.cfg.net_ip, 4) && !net_ip_ok(now.cfg.net_ip))
    return Why(name, "address not a host's:", now.cfg.net_ip);
  if (!Same(now.mask.net_ip, was.mask.net_ip, 4) && !net_mask_ok(now.mask.net_ip))
    return Why(name, "mask not a network mask:", now.mask.net_ip);
  if (!Same(now.gw.net_ip, was.gw.net_ip, 4) && !net_ip_ok(now.gw.net_ip))
    return Why(name, "gateway not a host's:", now.gw.net_ip);
  const u16 port = BeGet16(now.cfg.net_port);
  if (!Same(now.cfg.net_port, was.cfg.net_port, 2) && !net_port_ok(port)) {
    char text[96];
    std::snprintf(text, sizeof text, "%s base port %u: its ports do not all lie in 1-65535", name, unsigned(port));
    return text;
  }
  return {};
}

std::string CheckNetFit(const char* name, const NetView& now, const NetView& was) {
  const bool changed = !Same(now.cfg.net_ip, was.cfg.net_ip, 4) || !Same(now.mask.net_ip, was.mask.net_ip, 4) ||
                       !Same(now.gw.net_ip, was.gw.net_ip, 4);
  if (!changed || net_cfg_fits(now.cfg.net_ip, now.mask.net_ip, now.gw.net_ip)) return {};
  return std::string(name) + " address, mask and gateway do not fit together";
}

}  // namespace cfgcore
