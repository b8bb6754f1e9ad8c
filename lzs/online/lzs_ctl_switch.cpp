// The entry point for a hardware run/stop switch (the platform does not call it).
#include "lzs/online/lzs_ctl.h"

#include "lzs/sched/lzs_event.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_nop.h"
#include "oem/lzs_env_state.h"

u8 LzsCtlRunStopSwitch(u8 state) {
  u8 r = kLzsSuccess;
  if (state == 0) {
    LzsSysSetStatus(kLzsSysHwStop, 1);
    // Cleared so that a RUN arriving before the stop has taken effect gets kLzsModeConflict and
    // leaves the stop flag set.
    fHwStopFinished_g = 0;
    LzsIpResetTaskSchedule();
    if (LzsSysGetStatus(kLzsSysRun)) {
      LzsCtlSetRun(false);
      LzsEnvRegisterSysState(0, kLzsStateHardStopReq);
      LzsEnvDisableAllOutputs(1);
      r = LzsIpEventTaskSignal(kEventTaskHardStop);
    }
  } else if (state == 1) {
    if (fHwStopFinished_g == 255) {
      LzsSysSetStatus(kLzsSysHwStop, 0);
      r = LzsCtlSetState(LzsEnvHardwareRun());
    } else {
      r = kLzsModeConflict;
    }
  }
  // Runs on all paths; a state above 1 changes no flag here and returns success.
  LzsSysUpdateMode();
  return r;
}
