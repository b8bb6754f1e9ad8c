#include "dnp3/sdnp_cfg.h"

SdnpDbCfgFrzPt freeze_time[kSdnpDbNum];
std::atomic<u8> DNPCfg_Replace_flag{0};
std::atomic<u8> PassWordReplaceFlag{0};
std::mutex sdnp_cfg_lock;
