// Controller state machine: the mode word reported to the programming system, login and logout,
// reset, the cold, warm and hot starts, the stop, the set-state command with its single cycle,
// and the entry points for a hardware run/stop switch and the program-mode flag. The status
// flags themselves are in lzs_sys.h. Every transition is reported to LzsEnvRegisterSysState.
#pragma once
#include "lzs/online/lzs_csv.h"
#include "lzs/sched/lzs_sys.h"

// State codes passed to LzsEnvRegisterSysState.
enum tLzsSysState : u8 {
  kLzsStateLogin = 1,
  kLzsStateLogout = 2,
  kLzsStateReset = 3,
  kLzsStateHardStopReq = 4,
  kLzsStateSoftStopReq = 5,
  kLzsStateHardStopped = 6,
  kLzsStateSoftStopped = 7,
  kLzsStateColdStart = 8,
  kLzsStateWarmStart = 9,
  kLzsStateHotStart = 16,
  kLzsStateSingleCycle = 17,
  kLzsStateWinShutdownReq = 18,
  kLzsStateBlueScreenReq = 19,
  kLzsStateIecCycleReq = 20,
  kLzsStateRtxBaseTimerReq = 21,
  kLzsStateColdRestart = 129,
  kLzsStateWarmRestart = 130,
  kLzsStateDwlPrepare = 131,
  kLzsStateDwlLastSeg = 132,
  kLzsStateDwlComplete = 133,
  kLzsStateDwlFinished = 134,
  kLzsStateOnlChangePrepare = 135,
  kLzsStateOnlChangeComplete = 136,
  kLzsStateStartupTaskFinished = 137,
  kLzsStateDwlFailed = 138,
  kLzsStateRestoreDS = 255,
};

// Bits of the mode word above the flags: what the current state allows.
constexpr u32 kLzsModeLoggedIn = 0x10000;
constexpr u32 kLzsModeTables = 0x20000;
constexpr u32 kLzsModeRun = 0x40000;
constexpr u32 kLzsModeResource = 0x380000;

extern u32 LzsSysStatus_l;      // the mode word last reported
extern u8 bProgramModeSet;      // 255 program mode on, 0 off
extern u8 fHwStopFinished_g;    // 255 once a hardware stop has taken effect

// Sets the initialised flag, takes the initial mode word and event handles 0 and 1.
void LzsSysInitStatus();
// The mode word of the current flags and program mode.
u32 LzsSysCalcMode();
// Recomputes the mode word and queues the mode record when it changed.
void LzsSysUpdateMode();
void LzsSysSendMode();
u16 LzsSysCallback(u8 conn, u8* buf, u16 room, u8 mode);

u8 LzsCtlLogin(u8 conn);
u8 LzsCtlLogout(u8 conn);
u8 LzsCtlReset(tLzsPSCmd& cmd);

// Starts: 0 when started or while already running; otherwise the reason the start was not
// performed (the task initialisation's code, or 253 while a stop event is still being handled).
u8 LzsColdStart();
u8 LzsWarmStart();
u8 LzsHotStart();
void LzsStop();
void LzsCtlStopNow();
// Sets or clears RUN under the scheduler lock, so that a trigger on another thread sees the kernel
// either running with its tables or stopped.
void LzsCtlSetRun(bool on);

// Command 7: the first parameter byte is the state command.
u8 LzsCtlSetStateCommand(u8 conn, tLzsPSCmd& cmd);
// 0 stop, 1 cold, 2 warm, 3 hot start, 4 single cycle, 255 restore the initial data.
u8 LzsCtlSetState(u8 state);
// Event-task cycles that one set-state command runs at most for its single cycle; an event task
// that asks for more goes on in the kernel loop.
constexpr u32 kLzsSingleCycleEventLimit = 100;
// Hardware run/stop switch: 0 STOP, 1 RUN.
u8 LzsCtlRunStopSwitch(u8 state);
void LzsSetProgramMode(u8 on);
