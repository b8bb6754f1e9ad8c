// The rule every change of an interface's settings must pass, whoever makes it (the configuration
// service, the device function blocks).
#pragma once
#include "lzs/lzs_types.h"

// An interface's address, mask and gateway (network order) fit together: a unicast address that
// is neither the subnet's own address nor its broadcast address, and a gateway of the same subnet
// other than the address. The mask itself must be valid (mask_check) beside this.
bool net_cfg_fits(const u8* ip, const u8* mask, const u8* gw);
