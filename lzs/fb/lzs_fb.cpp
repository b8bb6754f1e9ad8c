/*
 * Registers the kernel's two firmware tables by pointer and entry count, then hands over to the
 * environment's registration.
 */
#include "lzs/fb/lzs_fb.h"

#include "lzs/gen_profile.h"

#include "oem/lzs_env_fbtab.h"

// A larger count would register entries past the end of the routine and frame arrays.
static_assert(kStandardFBCount <= kStandardFBEntrys && kMorvalenFBCount <= kMorvalenFBEntrys);

// Each generation registers the leading entries it has (lzs/gen_profile.h).
u32 LzsIecSetFBTable(u32 argument) {
  LzsIecSetFBTable(0, StandardFBTab_g.data(), kStandardFBCount, StandardFBFrame_g.data());
  LzsIecSetFBTable(1, MorvalenFBTab_g.data(), kMorvalenFBCount, MorvalenFBFrame_g.data());
  return LzsSetOEMFBTable(argument);
}

u32 LzsIecInitFrmwBlcks(u32 argument) { return argument; }

void LzsIecCloseFrmwBlcks() {}
