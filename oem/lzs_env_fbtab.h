// The environment's firmware tables: table 2 holds the device function blocks (oem/fb_dev.h; the
// earlier board has a table of its own with fewer entries), table 3 one empty entry. Beside
// table 2 stands the end of the frame each entry works on, which the dispatcher checks against
// the called instance's data segment before it calls the entry.
#pragma once
#include <array>

#include "lzs/ip/lzs_exec.h"
#include "oem/generation.h"

constexpr u16 kOem1FBEntrys = kLegacyGeneration ? 55 : 67;
constexpr u16 kOem2FBEntrys = 1;
extern const std::array<tLzsIecFB, kOem1FBEntrys> Oem1FBTab_g;
extern const std::array<u16, kOem1FBEntrys> Oem1FBFrame_g;
extern const std::array<tLzsIecFB, kOem2FBEntrys> Oem2FBTab_g;

// Registers tables 2 and 3 with their counts; returns its argument.
u32 LzsSetOEMFBTable(u32 argument);
