#include "oem/lzs_env_state.h"

#include "lzs/gen_profile.h"

#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sched.h"
#include "lzs/mem/lzs_seg.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_nop.h"

std::atomic<u16> Vexa_State{0};
void (*pLzsEnvStateObserver_g)(u8 conn, u8 state) = nullptr;

u8 LzsEnvHardwareRun() { return 1; }

u8 LzsEnvRegisterSysState(u8 conn, u8 state) {
  u8 r = 0;
  switch (state) {
    case kLzsStateHardStopped:
    case kLzsStateSoftStopped:
      r = SysNetIoStop();
      Vexa_State.store(0);
      break;
    case kLzsStateColdStart:
      r = SysNetIoStart(1);
      Vexa_State.store(1);
      if constexpr (kLzsEnvStartStateIsStartMode) eCurrentStartMode = state;
      break;
    case kLzsStateWarmStart:
    case kLzsStateHotStart:
      r = SysNetIoStart(2);
      Vexa_State.store(1);
      if constexpr (kLzsEnvStartStateIsStartMode) eCurrentStartMode = state;
      break;
    case kLzsStateSingleCycle:
      r = SysNetIoStart(2);
      break;
    case kLzsStateDwlPrepare:
      SysNetIoStop();
      SysNetIoDestroy();
      break;
    case kLzsStateDwlLastSeg:
      LzsCsvSendLockTime(0, 1000);
      break;
    case kLzsStateDwlFinished:
      r = SysNetReInitNodeCtrl();
      if (!r) r = SysNetIoCreate();
      if (!r) r = SysNetStartNodeConfig();
      break;
    default:
      break;
  }
  if (pLzsEnvStateObserver_g) pLzsEnvStateObserver_g(conn, state);
  LzsInfRegisterError(conn, r);
  return r;
}

// Breakpoints removed (a task standing at one resumes) and forces cleared.
static void SessionCleanup() {
  const tLzsPlcHooks& h = LzsPlcHooks_g;
  if (h.removeAllBreakPoints) h.removeAllBreakPoints();
  if (LzsCheckIpState(kIpExecBrkCmd) && h.breakPointGo) h.breakPointGo();
  if (h.clearForces) h.clearForces();
}

void LzsEnvStartCmd(u8 conn, u8 command) {
  if (conn == 0 && command == kLzsCmdLogout) SessionCleanup();
}

// Unless `status` is 238: the communication-error flag, and error 247 when `interrupted` (a
// logged-in session was lost); then the transport restarts and the command buffer is re-armed.
static void RestartNet(u8 conn, u8 status, bool interrupted) {
  if (status != kLzsInvalidPgm) {
    LzsSysSetStatus(kLzsSysComError, 1);
    if (interrupted) LzsInfRegisterError(conn, kLzsNetErrorLastSession);
  }
  NetShutDown(254);
  NetInitialize(2);
  LzsCsvUnlockCmdReceipt(conn);
  LzsCsvEnableCmdReceipt(conn);
}

void LzsEnvSessionLost(u8 conn) {
  SessionCleanup();
  LzsSysSetStatus(kLzsSysLoggedIn, 0);
  RestartNet(conn, kLzsNetRecSizeError, true);
}

void LzsEnvCommunicationInterrupted(u8 conn, u32 elapsed) {
  if (elapsed > kLzsEnvSessionTimeout) LzsEnvSessionLost(conn);
}

// A transport failure interrupts a session only while a programming system is logged in: the link
// of one that has logged out (its logout's receipt never sent because the link closed) or that
// never logged in loses nothing, and the error of the session before stays as it was.
void LzsRestartNetAndSetNetError(u8 conn, u8 status) { RestartNet(conn, status, LzsSysGetStatus(kLzsSysLoggedIn)); }

void LzsEnvResetSystem() {
  LzsStop();
  LzsSysUpdateMode();
}

u8 LzsEnvCheckSingleSegment(tPlcMemPtr seg) {
  if (!seg || !LzsSpaceContains(seg, kSegHeaderLen) || LzsGetSegType(seg) != kPlcSegHardwareConfig) return 0;
  u8 r = LzsEnvCheckConfiguration(seg);
  if (r) {
    LzsSysSetStatus(kLzsSysError, 1);
    LzsDsvSignalEvent(0, LzsIpErrCallback, bLzsIpEventHandle_g);
  }
  return r;
}
