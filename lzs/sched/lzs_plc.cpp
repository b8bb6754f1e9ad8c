// Kernel initialisation and the interpreter pass of the kernel loop.
#include "lzs/gen_profile.h"
#include "lzs/sched/lzs_plc.h"

#include <cstring>

#include "lzs/online/lzs_brkpt.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/ip/lzs_ip.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/sched/lzs_sched.h"
#include "lzs/mem/lzs_segtab.h"
#include "oem/lzs_env_tick.h"

tLzsPlcHooks LzsPlcHooks_g{};
u8 eCurrentStartMode = 7;
u32 dwStartCycleTime_g = 0;
u32 dwCycleTime_g = 0;

void LzsGlobalsInit(u8 initMode) {
  wLastBreakPointPrg_g = kSchedBreakPointRest;  // the earlier kernel's rests at 0, as its scheduler has it
  // The earlier kernel keeps no interrupted cyclic task and has no power-flow permission.
  if constexpr (kSchedResumesInterruptedCyclic) wInterruptedCyclicTask_g = kLzsNoTask;
  if constexpr (kPflowUCodePermission) fPflowAllowUCode_g = 255;
  fSingleStep_g = 0;
  wCurrTask_g = 0;
  sTaskInfos_g = nullptr;
  LzsIpEventTaskReset();
  std::memset(DumpBuffer_g, 0, sizeof DumpBuffer_g);
  eCurrentStartMode = 7;
  dwStartCycleTime_g = dwCycleTime_g = 0;
  dwLockedTime_g = 0;
  std::memset(dwLZSCapabilities, 0, sizeof dwLZSCapabilities);
  dwLZSCapabilities[0] = kLzsGlobalsCapWord0;
  bProgramModeSet = 255;
  if constexpr (kLzsHwStopFinishedFlag) fHwStopFinished_g = 255;
  if (LzsPlcHooks_g.globalsInit) LzsPlcHooks_g.globalsInit(initMode);
}

// Starts a service that takes an event handle; while it is absent its handle stays free.
static void StartWithHandle(void (*init)()) {
  if (init)
    init();
  else
    LzsDsvGetEventHandle();
}

void LzsPlcStart(u8 initMode) {
  LzsGlobalsInit(initMode);
  LzsDsvInitDataServer();
  LzsSysSetStatus(0xFFFF, 0);
  LzsSysInitStatus();  // handles 0 (mode) and 1 (capabilities)
  LzsCsvInitCmdServer(0);
  LzsInfInitInfoSrv();  // handle 2 (error)
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    LzsSegInitSegTab();
    LzsTdtInitTaskDefTab();
  }
  const tLzsPlcHooks& h = LzsPlcHooks_g;
  if (h.initDownload) h.initDownload();
  StartWithHandle(h.initWatch);  // handle 3 (watch data)
  if (h.initForce) h.initForce();
  if (h.initBreakPoints) h.initBreakPoints();
  LzsIpInitIpControl();  // handles 4 (interpreter error, breakpoint) and 5 (dump)
  LzsExecInitFrmwBlcks();
  StartWithHandle(h.initPflow);  // handle 6 (power flow)
  LzsDsvGetEventHandle();        // handle 7, kept for the kernel
}

u8 LzsIpMainLoop() {
  if (LzsSysGetStatus(kLzsSysEventTask)) {
    if (LzsIpEventTaskRunCycle() != kLzsSuccess) return 0;
  } else if (LzsSysGetStatus(kLzsSysRun)) {
    dwStartCycleTime_g = LzsEnvGetTickCount();
    if (LzsIpRunCycle() != kLzsSuccess) return 0;
    dwCycleTime_g = LzsEnvGetTickCount() - dwStartCycleTime_g;
  } else if (kLzsHwStopFinishedFlag && LzsSysGetStatus(kLzsSysHwStop) && fHwStopFinished_g == 0) {
    fHwStopFinished_g = 255;
  }
  if (LzsSysGetStatus(kLzsSysValidResource) && LzsPlcHooks_g.watchMarkDataValid) LzsPlcHooks_g.watchMarkDataValid(0);
  return 255;
}
