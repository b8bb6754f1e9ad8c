/*
 * Keeps the controller's status flags in one atomic word and passes each change to the environment
 * layer.
 */
#include "lzs/sched/lzs_sys.h"

#include "oem/lzs_env_nop.h"

std::atomic<u16> wLzsSysFlags_g{0};

void LzsSysSetStatus(u16 flag, u8 set) {
  if (set == 1)
    wLzsSysFlags_g.fetch_or(flag);
  else
    wLzsSysFlags_g.fetch_and(u16(~flag));
  LzsEnvSysSetStatus(flag, set);
}

u8 LzsSysGetStatus(u16 flag) { return (wLzsSysFlags_g & flag) ? 255 : 0; }
