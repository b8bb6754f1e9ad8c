// The rules every change of an interface's settings must pass, whoever makes it (the configuration
// service of either board, the device function blocks). A setting that breaks one of them would
// cut the controller off its network, or leave it without listeners, until someone at the board
// mends it; it is refused and nothing of it is stored.
#pragma once
#include "lzs/lzs_types.h"

// The highest offset of a port derived from a base port: the channels listen on the base port and
// on base + 1, + 2, + 4 and + 5 (the current board uses base, + 1, + 2 and + 5; the earlier one
// + 1, + 2, + 4 and + 5).
constexpr unsigned kNetPortSpan = 5;

// A network mask (network order): contiguous ones, and not 0.0.0.0, which would put every address
// on the interface's own link.
bool net_mask_ok(const u8* mask);
// An address a host can have (network order): not in 0.0.0.0/8, not loopback, not multicast and
// nothing above it (broadcast included).
bool net_ip_ok(const u8* ip);
// A base port whose derived ports all lie within 1-65535.
bool net_port_ok(u16 base);

// An interface's address, mask and gateway (network order) fit together: a valid mask, an address
// and a gateway that hosts can have, the address neither the subnet's own address nor its
// broadcast address, and a gateway of the same subnet other than the address.
bool net_cfg_fits(const u8* ip, const u8* mask, const u8* gw);
