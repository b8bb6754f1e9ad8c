// The kernel services that live in their own files install their hooks (lzs_plc.h) and command
// handlers (LzsCsvSetCmdHandler, lzs_csv.h) here, one call per service.
#include "lzs/lzs_dwl.h"
#include "lzs/lzs_plc.h"

void LzsPlcInstallServices() { LzsDwlInstallServices(); }
