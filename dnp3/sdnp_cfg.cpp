/*
 * Holds the shared DNP3 state; a flag is stored before the task wakes.
 */
#include "dnp3/sdnp_cfg.h"

#include "dnp3/sdnp_ring.h"

SdnpDbCfgFrzPt freeze_time[kSdnpDbNum];
std::atomic<u8> DNPCfg_Replace_flag{0};
std::atomic<u8> PassWordReplaceFlag{0};
std::mutex sdnp_cfg_lock;

void sdnp_raise(std::atomic<u8>& flag) {
  flag.store(1);
  sdnp_rx_event_raise();
}
