// Who sent the configuration request that the calling thread handles: the channel tasks name the
// requester before they hand a frame to the Modbus codec, and the configuration service names it
// in the system log with every change it makes. Each thread has its own.
#pragma once
#include <netinet/in.h>

#include <string>

// A serial port (1-4).
void cfg_origin_serial(int port);
// A datagram from `from` on interface `iface` (0, 1).
void cfg_origin_udp(int iface, const sockaddr_in& from);
// A TCP client on interface `iface`, by its connected socket (its address is looked up only when
// it is named).
void cfg_origin_tcp(int iface, int fd);

// "serial port 2", "eth0 UDP 192.168.100.10:40000", "eth1 TCP 192.168.100.11:51234", or
// "unknown requester".
std::string cfg_origin_text();
