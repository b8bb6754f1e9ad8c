// The end of a resource in the earlier kernel: program 0's globals are linked first, then the
// configuration is checked and the resource marked valid; the process image was made with the
// first program. Completion is preset, or run at once while restoring; the completion itself
// reports the completed download.
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl.h"
#include "oem/lzs_env_state.h"

u8 LzsDwlFinishResource() {
  LzsDwlAttachResourceGlobalSegments();
  u8 r = LzsCheckConfiguration();
  if (!r) {
    LzsSysSetStatus(kLzsSysValidResource, 1);
    if (LzsSysGetStatus(kLzsSysRestoring)) {
      r = LzsDwlDownloadCompletion();
    } else {
      LzsEnvRegisterSysState(0, kLzsStateDwlLastSeg);
      LzsCsvPresetCmd(0, tLzsPSCmd{kLzsCmdDwlCompletion, 0, nullptr, 0}, 255);
    }
  }
  if (r) {
    LzsSysSetStatus(kLzsSysError, 1);
    LzsSysSetStatus(kLzsSysValidResource, 0);
  }
  return r;
}
