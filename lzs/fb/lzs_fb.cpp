#include "lzs/fb/lzs_fb.h"

#include "oem/lzs_env_fbtab.h"

u32 LzsIecSetFBTable(u32 argument) {
  LzsIecSetFBTable(0, StandardFBTab_g.data(), kStandardFBEntrys, StandardFBFrame_g.data());
  LzsIecSetFBTable(1, MorvalenFBTab_g.data(), kMorvalenFBEntrys, MorvalenFBFrame_g.data());
  return LzsSetOEMFBTable(argument);
}

u32 LzsIecInitFrmwBlcks(u32 argument) { return argument; }

void LzsIecCloseFrmwBlcks() {}
