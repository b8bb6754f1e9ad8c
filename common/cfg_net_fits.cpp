/*
 * Range and mask tests on network-order bytes; net_cfg_fits first applies the single checks, then
 * compares the three as integers.
 */
#include "common/cfg_net.h"

#include "drivers/net_driver.h"
#include "lzs/mem/lzs_byteorder.h"

bool net_mask_ok(const u8* mask) { return mask_check(mask) && BeGet32(mask) != 0; }

bool net_ip_ok(const u8* ip) { return ip[0] != 0 && ip[0] != 127 && ip[0] < 224; }

bool net_port_ok(u16 base) { return base >= 1 && base <= 0xFFFF - kNetPortSpan; }

bool net_cfg_fits(const u8* ip, const u8* mask, const u8* gw) {
  if (!net_mask_ok(mask) || !net_ip_ok(ip) || !net_ip_ok(gw)) return false;
  const u32 a = BeGet32(ip), m = BeGet32(mask), g = BeGet32(gw);
  const bool hosts = (~m) > 1;  // a subnet with a network and a broadcast address
  auto host_ok = [&](u32 x) { return !hosts || ((x & ~m) != 0 && (x & ~m) != ~m); };
  return host_ok(a) && host_ok(g) && (g & m) == (a & m) && g != a;
}
