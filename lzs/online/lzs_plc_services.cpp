// The kernel services that live in their own files install their hooks (lzs_plc.h) and command
// handlers (LzsCsvSetCmdHandler, lzs_csv.h) here, one call per service.
#include "lzs/ip/lzs_ncc.h"
#include "lzs/online/lzs_brkpt.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_force.h"
#include "lzs/online/lzs_pflow_srv.h"
#include "lzs/online/lzs_upl.h"
#include "lzs/online/lzs_watch.h"
#include "lzs/sched/lzs_plc.h"

void LzsPlcInstallServices() {
  LzsDwlInstallServices();
  LzsWatchInstallServices();
  LzsForceInstallServices();
  LzsBreakPointInstallServices();
  LzsPflowInstallServices();
  LzsUplInstallServices();
  LzsNccInstallServices();
}
