#include "oem/lzs_env_fbtab.h"

// Entry 0 and the only entry of table 3 stay empty; the device function blocks fill table 2.
const std::array<tLzsIecFB, kOem1FBEntrys> Oem1FBTab_g{};
const std::array<tLzsIecFB, kOem2FBEntrys> Oem2FBTab_g{};

u32 LzsSetOEMFBTable(u32 argument) {
  LzsIecSetFBTable(2, Oem1FBTab_g.data(), kOem1FBEntrys);
  LzsIecSetFBTable(3, Oem2FBTab_g.data(), kOem2FBEntrys);
  return argument;
}
