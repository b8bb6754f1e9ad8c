#include "common/cfg_net.h"

#include "lzs/mem/lzs_byteorder.h"

bool net_cfg_fits(const u8* ip, const u8* mask, const u8* gw) {
  const u32 a = BeGet32(ip), m = BeGet32(mask), g = BeGet32(gw);
  if (ip[0] == 0 || ip[0] == 127 || ip[0] >= 224) return false;
  const bool hosts = (~m) > 1;  // a subnet with a network and a broadcast address
  auto host_ok = [&](u32 x) { return !hosts || ((x & ~m) != 0 && (x & ~m) != ~m); };
  return host_ok(a) && host_ok(g) && (g & m) == (a & m) && g != a;
}
