#include "oem/lzs_env_fbtab.h"

// The only entry of table 3 stays empty.
const std::array<tLzsIecFB, kOem2FBEntrys> Oem2FBTab_g{};

u32 LzsSetOEMFBTable(u32 argument) {
  LzsIecSetFBTable(2, Oem1FBTab_g.data(), kOem1FBEntrys, Oem1FBFrame_g.data());
  LzsIecSetFBTable(3, Oem2FBTab_g.data(), kOem2FBEntrys);
  return argument;
}
