// Event tasks: interrupt tasks named "STARTUP", "STOP", "ERROR" and "WINSHUTDOWN" that the
// kernel loop runs when the state machine or the scheduler signals a change of the controller's
// state, before any scheduler pass, once or for as long as the task asks through ETRC.
#pragma once
#include "lzs/lzs_types.h"

enum tEventTaskType : u8 {
  kEventTaskUnknown = 0,
  kEventTaskColdStart = 1,
  kEventTaskWarmStart = 2,
  kEventTaskHotStart = 3,
  kEventTaskSingleCycleStart = 4,
  kEventTaskHardStop = 5,
  kEventTaskSoftStop = 6,
  kEventTaskSingleCycleStop = 7,
  kEventTaskProgExecError = 8,
  kEventTaskDivByZeroError = 9,
  kEventTaskArrayIndexError = 10,
  kEventTaskFwFbExecError = 11,
  kEventTaskWinShutdown = 12,
  kEventTaskBlueScreen = 13,
  kEventTaskIecCycleError = 14,
  kEventTaskRtxBaseTimerError = 15,
};

enum tEventTaskErrorCode : u8 { kEventTaskSuccess = 0, kEventTaskNoEventTask = 1 };

extern u16 wStartTaskNum_g, wStopTaskNum_g, wErrorTaskNum_g, wWinShutdownTaskNum_g;  // 0xFFFF none
extern u16 wSignaledEventTaskNum_g;  // task of the signalled event, 0xFFFF none
extern u8 SignaledEventTaskType_g;   // tEventTaskType
extern u32 dwEventTaskStartTime_g;   // tick of the first cycle of the current event
extern u32 dwEventTaskCycles_g;      // cycles run for it

// Forgets the event tasks and the signalled event.
void LzsIpEventTaskReset();
// The resource goes away (a new download): an event still signalled is reported finished, so
// that a stop under way ends, then the event tasks are forgotten.
void LzsIpEventTaskAbandon();
// After a download: finds the event tasks by name (the last of a name wins; program 0 never
// counts). 0, or 238 without a task definition table.
u8 LzsIpEventTaskSearch();
// Signals an event. 253 while the kernel runs, and 253 when a stop event still waits or runs (the
// stop event stays, the new event is not started). Without a task for the event the finish report
// is given at once and its result returned; else 0 and the event-task flag is set.
u8 LzsIpEventTaskSignal(u8 type);
// True while the stop event is signalled and not finished.
bool LzsIpEventTaskStopPending();
// One cycle of the signalled task (kernel loop, single-cycle command).
u8 LzsIpEventTaskRunCycle();
// Reports the state reached after the signalled event to the environment.
u8 LzsIpEventTaskFinished();
// The service behind the ETRC block; always 0.
u8 LzsIpEventTaskRunCtrl(u8 runRequest, u8* runState, u8* eventCode, u32* elapsed, u32* cycles, u8* errorCode);
