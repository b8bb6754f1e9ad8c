// The end of a resource: configuration check, process image, program 0's globals linked into the
// other programs, the valid flag, and the completion preset (run at once while restoring).
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl.h"
#include "oem/lzs_env_state.h"

u8 LzsDwlFinishResource() {
  u8 r = LzsCheckConfiguration();
  if (!r) r = LzsCreatePISegment();
  if (!r) {
    LzsDwlAttachResourceGlobalSegments();
    LzsSysSetStatus(kLzsSysValidResource, 1);
    if (LzsSysGetStatus(kLzsSysRestoring)) {
      r = LzsDwlDownloadCompletion();
    } else {
      LzsEnvRegisterSysState(0, kLzsStateDwlLastSeg);
      LzsCsvPresetCmd(0, tLzsPSCmd{kLzsCmdDwlCompletion, 0, nullptr, 0}, 255);
    }
  }
  if (r) {
    LzsEnvRegisterSysState(0, kLzsStateDwlFailed);
    LzsSysSetStatus(kLzsSysError, 1);
    LzsSysSetStatus(kLzsSysValidResource, 0);
  } else {
    LzsEnvRegisterSysState(0, kLzsStateDwlComplete);
  }
  return r;
}
