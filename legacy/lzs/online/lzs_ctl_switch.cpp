// The earlier kernel's entry point for a hardware run/stop switch (the platform does not call
// it). STOP leaves the task schedule as it is; RUN cold-starts at once, without waiting for the
// stop to have taken effect (a start while the stop's event task still runs is refused, as any
// start then is).
#include "lzs/online/lzs_ctl.h"

#include "lzs/sched/lzs_event.h"
#include "oem/lzs_env_nop.h"
#include "oem/lzs_env_state.h"

u8 LzsCtlRunStopSwitch(u8 state) {
  u8 r = kLzsSuccess;
  if (state == 0) {
    LzsSysSetStatus(kLzsSysHwStop, 1);
    if (LzsSysGetStatus(kLzsSysRun)) {
      LzsCtlSetRun(false);
      LzsEnvRegisterSysState(0, kLzsStateHardStopReq);
      LzsEnvDisableAllOutputs(1);
      r = LzsIpEventTaskSignal(kEventTaskHardStop);
    }
  } else if (state == 1) {
    LzsSysSetStatus(kLzsSysHwStop, 0);
    r = LzsColdStart();
  }
  LzsSysUpdateMode();
  return r;
}
