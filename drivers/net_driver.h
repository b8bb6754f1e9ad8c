// The network driver: addresses, masks, gateways and policy routes of the two Ethernet interfaces,
// and the sockets of the network channel tasks. Addresses, masks and ports are in network byte
// order (first octet first) wherever they are passed as bytes. Failures are logged at user
// facility, error level.
//
// On the host board an interface is only ever changed inside the board's own network namespace,
// the one the harness records in "./board/netns" (net_config_allowed); anywhere else every
// changing operation fails without touching anything, so the program can never reconfigure the
// machine it is built on.
#pragma once
#include <netinet/in.h>

#include <cstddef>

#include "init/sys_para.h"
#include "lzs/lzs_types.h"

// A MAC address for config_hw.
struct HWConfig {
  u8 net_id[6];
};
static_assert(sizeof(HWConfig) == 6);

// Writes "eth<id - 1>" into `dev` (at least 5 bytes; 1 gives "eth0"). 1, or 0 for an id outside
// 1-2 or a null `dev`.
int make_net_dev(int id, char* dev);

// Interface ioctls on device `dev` ("eth0", "eth1"). 1, or -1 after logging the failure.
int config_ip(const char* dev, const u8* net_ip);      // SIOCSIFADDR: the interface's address
int config_mask(const char* dev, const u8* net_mask);  // SIOCSIFNETMASK
// The interface's gateway: the default route of the main table via `net_gw` on `dev`, replacing
// the one `dev` had before. `net_ip` is the interface's own address (a gateway equal to it is
// refused). A route the kernel refuses is a failure.
int config_gw(const char* dev, const u8* net_gw, const u8* net_ip);
int config_hw(const char* dev, const HWConfig& cfg);  // SIOCSIFHWADDR, family Ethernet

// Policy routing of both interfaces: table 10 for traffic from eth0's address and table 20 for
// traffic from eth1's, each with the interface's subnet (source its own address) and a default
// route via its gateway. Tables and rules are replaced, not added to, so applying changed
// addresses or gateways again takes effect and leaves no rule of an old address behind. The
// subnet follows the interface's mask when one is given and valid, else it is the /24 of the
// address. 1 when every step succeeded, -1 when one failed (each failure is logged).
int config_route(const char* dev0, const u8* net0_ip, const u8* net0_gw, const char* dev1, const u8* net1_ip,
                 const u8* net1_gw, const u8* net0_mask = nullptr, const u8* net1_mask = nullptr);

// Announces `net_ip` on `dev` with two unsolicited ARP packets ("arping -U -c 2 -I dev a.b.c.d").
// 1, or -1 when the tool failed or could not be run.
int net_announce(const char* dev, const u8* net_ip);

// Asks whether another host on the link of `dev` already uses `net_ip`, with one duplicate-address
// probe (sender address 0.0.0.0: "arping -D -I dev -c 1 a.b.c.d", which waits about a second for
// an answer). A host that holds the address answers such a probe even when it is the address `dev`
// has itself, which a probe sent from that address would not get. 1 another host answered
// ("Unicast reply from"), 0 none did, -1 the tool could not be run. It waits for the tool: the
// timer task never calls it itself.
int net_conflict_test(const char* dev, const u8* net_ip);

// A netmask (network order) of contiguous ones: 1 valid, 0 not. 0.0.0.0 and 255.255.255.255
// are valid.
int mask_check(const u8* mask);
// Prefix length of a valid mask, -1 for an invalid one.
int mask_prefix(const u8* mask);

// A TCP socket with address reuse, bound to `net_addr` (not yet listening), or a UDP socket bound
// to it. Both are close-on-exec. The descriptor, or -1 after logging the failure.
int create_socket(const sockaddr_in* net_addr);
int create_udp_socket(const sockaddr_in* net_addr);
// A raw ICMP socket; -1 (logged at debug level) when it cannot be had.
int create_icmp_socket();

// The Internet checksum (RFC 1071) of `sz` bytes.
u16 in_cksum(const u8* buf, std::size_t sz);
// Sends one 64-byte ICMP echo request to the broadcast address of `dev`. 1 sent, 0 when the
// address cannot be had, -1 when the socket or the send failed.
int SendICMP(const char* dev);
// The address of `szDevName` as the 32-bit value of its bytes in network order, or 0.
u32 DispNetInfo(const char* szDevName);

// Whether this process may change interfaces and routes: on the host board only inside the
// namespace recorded in "./board/netns"; always on the real board.
bool net_config_allowed();

// Interface settings saved into the system parameter file ("./data_flash/.sys_para.cfg", same
// offsets as the block), crash-safe: the 16-byte NetConfig of interface `id` (0 eth0, 1 eth1) at
// offset 64 + 16 * id, or its mask and gateway (8 bytes, mask first) at 128 + 16 * id. 1 when
// written; 0 for another id, a null record, or a file that could not be opened or written (logged).
int net_save_ip_config(int id, const NetConfig* config);
int net_save_gw_config(int id, const IPConfig* config);  // two records: mask, gateway
