// The link state of an Ethernet interface as its driver reports it (the ethtool link request). On
// the host board the interfaces are veth ends, whose link follows the up state of their peer in
// the LAN namespace.
#pragma once

// 1 link up, 0 link down, 255 when the state cannot be queried (no such interface, no socket).
int get_netlink_status(const char* if_name);
