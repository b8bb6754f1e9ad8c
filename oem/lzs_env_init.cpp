/*
 * Prepares memory, services and transport before the cold start; the breakpoint hook is optional,
 * so it is tested first.
 */
#include "oem/lzs_env_init.h"

#include "lzs/sched/lzs_plc.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_mem.h"

u8 LzsEnvInitialize() {
  LzsEnvMemInitialize();
  LzsPlcInstallServices();
  if (LzsPlcHooks_g.initBreakPoints) LzsPlcHooks_g.initBreakPoints();
  NetInitialize(0);
  LzsPlcStart(kLzsInitColdStart);
  return 0;
}
