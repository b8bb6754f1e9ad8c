// The instruction handlers that work on the register set in memory, declared from the opcode map:
// those of kind G and P (calls and returns, TYPECAST, BREAK and the extension prefixes), and the
// single-step handlers of kind S, which the run loop calls (IpStep_<set>_<code>); and the
// handlers of invalid and unassigned codes.
#pragma once
#include "lzs/ip/lzs_ip_ops.h"

#define IP_DECLARE_I(...)
#define IP_DECLARE_J(...)
#define IP_DECLARE_B1(...)
#define IP_DECLARE_B2(...)
#define IP_DECLARE_B4(...)
#define IP_DECLARE_B8(...)
#define IP_DECLARE_G(SET, code, handler) u8 handler();
#define IP_DECLARE_P IP_DECLARE_G
#define IP_DECLARE_S(SET, code, ...) u8 IpStep_##SET##_##code();
#define IP_DECLARE_MAIN(kind, code, mnemonic, form, ...) IP_DECLARE_##kind(Main, code, __VA_ARGS__)
#define IP_DECLARE_EXT1(kind, code, mnemonic, form, ...) IP_DECLARE_##kind(Ext1, code, __VA_ARGS__)
#define IP_DECLARE_EXT2(kind, code, mnemonic, form, ...) IP_DECLARE_##kind(Ext2, code, __VA_ARGS__)
LZS_IP_MAIN(IP_DECLARE_MAIN)
LZS_IP_EXT1(IP_DECLARE_EXT1)
LZS_IP_EXT2(IP_DECLARE_EXT2)
#undef IP_DECLARE_MAIN
#undef IP_DECLARE_EXT1
#undef IP_DECLARE_EXT2

// Set Error_g to 254 (main table) or 252 (extension sets) for invalid and unassigned codes.
u8 IpIP_OP_Invalid();
u8 IpIP_EX_Invalid();
