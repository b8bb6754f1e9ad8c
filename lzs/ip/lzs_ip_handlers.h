// The instruction handlers that work on the register set in memory (kind G and P of the opcode
// map): calls and returns, TYPECAST, BREAK and the extension prefixes, declared from the map; and
// the handlers of invalid and unassigned codes.
#pragma once
#include "lzs/ip/lzs_ip_ops.h"

#define IP_DECLARE_I(...)
#define IP_DECLARE_J(...)
#define IP_DECLARE_G(handler) u8 handler();
#define IP_DECLARE_P IP_DECLARE_G
#define IP_DECLARE(kind, code, mnemonic, form, ...) IP_DECLARE_##kind(__VA_ARGS__)
LZS_IP_MAIN(IP_DECLARE)
LZS_IP_EXT1(IP_DECLARE)
LZS_IP_EXT2(IP_DECLARE)
#undef IP_DECLARE

// Set Error_g to 254 (main table) or 252 (extension sets) for invalid and unassigned codes.
u8 IpIP_OP_Invalid();
u8 IpIP_EX_Invalid();
