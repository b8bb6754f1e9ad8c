/*
 * Reads interface settings from two sources: the configuration in force, guarded by net_cfg_lock,
 * and the shared parameter map, read with relaxed atomics and without that lock. Socket addresses
 * are built from a tNetBind copy, so building one needs no lock.
 */
#include "task/net_iface.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>

#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"

std::mutex net_cfg_lock;

namespace {

// Bytes of the shared parameter map are changed by the configuration threads while the channel
// tasks read them: each byte is read with one atomic access.
u8 MapByte(const u8* p) { return std::atomic_ref<u8>(*const_cast<u8*>(p)).load(std::memory_order_relaxed); }

// Single bytes are never torn, but the run is no snapshot: a concurrent writer can leave old and
// new bytes mixed in dst.
void MapCopy(u8* dst, const u8* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = MapByte(src + i);
}

}  // namespace

tNetBind net_bind(int iface) {
  tNetBind b;
  std::lock_guard<std::mutex> lk(net_cfg_lock);
  const NetConfig& c = iface == 0 ? net0_cfg_old : net1_cfg_old;
  std::memcpy(b.ip, c.net_ip, 4);
  b.port = BeGet16(c.net_port);
  return b;
}

void net_set_in_force(int iface, const NetConfig& cfg, const IPConfig& mask, const IPConfig& gw) {
  std::lock_guard<std::mutex> lk(net_cfg_lock);
  (iface == 0 ? net0_cfg_old : net1_cfg_old) = cfg;
  (iface == 0 ? net0_mask_old : net1_mask_old) = mask;
  (iface == 0 ? net0_gw_old : net1_gw_old) = gw;
}

bool net_sockaddr(const tNetBind& b, unsigned offset, sockaddr_in* out) {
  // Summed as unsigned so that overflow shows: 65535 + 2 gives 65537 and is refused, where a u16
  // would wrap to 1.
  const unsigned port = unsigned(b.port) + offset;
  if (port == 0 || port > 0xFFFF) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(u16(port));
  std::memcpy(&out->sin_addr, b.ip, 4);
  return true;
}

u8 net_station(int iface) {
  // The map takes precedence over the settings in force, which answer only while its pointer is
  // null.
  if (SYS_PARA_ADDR) return MapByte(&SYS_PARA_ADDR->net[iface & 1].station);
  std::lock_guard<std::mutex> lk(net_cfg_lock);
  return (iface == 0 ? net0_cfg_old : net1_cfg_old).station;
}

u8 net_dnp3_port() { return SDNP_CHNL0_ADDR ? MapByte(SDNP_CHNL0_ADDR) : 0; }

int read_net_ip(int id, u8* ip_addr) {
  if ((id != 0 && id != 1) || !ip_addr || !SYS_PARA_ADDR) return 0;
  MapCopy(ip_addr, SYS_PARA_ADDR->net[id].net_ip, 4);
  return 1;
}

int net_get_config(int id, NetConfig* config) {
  // On a 0 return the target is left untouched.
  if ((id != 0 && id != 1) || !config || !SYS_PARA_ADDR) return 0;
  MapCopy(reinterpret_cast<u8*>(config), reinterpret_cast<const u8*>(&SYS_PARA_ADDR->net[id]), sizeof(NetConfig));
  return 1;
}
