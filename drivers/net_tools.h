// The network tools the driver runs through the command runner (their absolute paths), and the
// steps of the policy routes that both boards' route set-ups share.
#pragma once
#include <initializer_list>

#include "lzs/lzs_types.h"

#if RTU_BOARD_at91
inline constexpr const char* kIpTool = "/sbin/ip";
inline constexpr const char* kArpingTool = "/usr/sbin/arping";
#else
inline constexpr const char* kIpTool = "/bin/ip";            // iproute2
inline constexpr const char* kArpingTool = "/usr/bin/arping";  // iputils-arping
#endif

// An address as dotted text.
using NetDotted = char[16];
void net_dotted(NetDotted out, const u8* ip);

// An interface name as the driver makes them: 1 to 15 letters and digits.
bool net_dev_name_ok(const char* dev);

// Runs ip with `args` as a step of the route set-up; a failure is logged with the command and the
// tool's message, and counted in `failures`.
bool net_ip_step(std::initializer_list<const char*> args, int& failures);

// Table `table` (emptied first, so that nothing of an earlier address stays) gets the subnet of
// `ip` on `dev` with source `ip`; the subnet follows `mask` when one is given and valid, else it
// is the /24 of the address.
void net_route_subnet(const char* dev, const u8* ip, const u8* mask, const char* table, int& failures);

// The one rule that sends traffic from `ip` to `table`: earlier rules of the table go first.
void net_route_rule(const u8* ip, const char* table, int& failures);

// Both interfaces' settings for their policy routes.
struct NetRoutePair {
  const char* dev[2];
  const u8* ip[2];
  const u8* gw[2];
  const u8* mask[2];  // null: the /24 of the address
};
// Names that are interface names and addresses present; false (logged) otherwise.
bool net_route_pair_ok(const NetRoutePair& p);
// Tables 10 (eth0) and 20 (eth1): each interface's subnet and its default route via its gateway,
// through its device when `by_device`, else by the gateway alone.
void net_route_tables(const NetRoutePair& p, bool by_device, int& failures);
// The rules that send traffic from each address to its table, and the flush of the route cache.
void net_route_rules(const NetRoutePair& p, int& failures);
