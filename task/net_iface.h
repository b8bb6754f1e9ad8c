// What the network channel tasks know of their interface: the address and base port in force,
// the station number and whether the DNP3 channel runs on it.
//
// The settings in force (net0_cfg_old ... net1_gw_old, init/sys_para.h) are written by start-up
// and by the supervision and read by the channel tasks while they run; after start-up every
// access holds net_cfg_lock.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <mutex>

#include "init/sys_para.h"
#include "lzs/lzs_types.h"

extern std::mutex net_cfg_lock;

// Address (bytes 6-9 of the NetConfig in force) and base port (bytes 10-11, big-endian).
struct tNetBind {
  u8 ip[4] = {};
  u16 port = 0;
  bool operator==(const tNetBind&) const = default;
};
tNetBind net_bind(int iface);
// Replaces the settings in force of interface `iface` (0 or 1) under net_cfg_lock.
void net_set_in_force(int iface, const NetConfig& cfg, const IPConfig& mask, const IPConfig& gw);

// The socket address of base port + `offset` on the bound address. False when that port is 0 or
// beyond 65535 (no socket is made for it).
bool net_sockaddr(const tNetBind& b, unsigned offset, sockaddr_in* out);

// Thread body of a channel task of one interface: the argument is the interface number (0 or 1)
// as a pointer value; any other value, or a task that cannot open, ends the thread at once.
template <class Task>
void* net_task_run(void* arg) {
  const auto n = reinterpret_cast<std::intptr_t>(arg);
  if (n != 0 && n != 1) return nullptr;
  Task task{int(n)};
  if (!task.Open()) return nullptr;
  for (;;) task.Pass();
}

// The interface's own Modbus station number (NetConfig.station of the system parameter block).
u8 net_station(int iface);
// The DNP3 channel's port byte (0 none, 1 eth0, 2 eth1, 3-5 serial ports 1-3).
u8 net_dnp3_port();

// The address of interface `id` in the system parameter block (bytes 6-9 of its NetConfig). 1, or
// 0 for another id or a null target.
int read_net_ip(int id, u8* ip_addr);
// A copy of the NetConfig of eth0 (0) or eth1 (1) in the system parameter block. 1, or 0 for other
// ids or a null target.
int net_get_config(int id, NetConfig* config);
