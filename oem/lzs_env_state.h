// The environment's state and command hooks: what the controller does on every state change of
// the kernel, before login, logout and reset, and when the online session goes silent or is lost.
#pragma once
#include <atomic>

#include "lzs/lzs_types.h"

// 1 from a start until the stop event task has finished, else 0. Read by the status LED and the
// configuration service on other threads.
extern std::atomic<u16> Vexa_State;

// The start command used when a hardware run/stop switch returns to RUN: 1, cold start.
u8 LzsEnvHardwareRun();

// Called on every state change (tLzsSysState); the result is registered as an error.
u8 LzsEnvRegisterSysState(u8 conn, u8 state);
// Watches the state changes, for tests and diagnostics; null for none.
extern void (*pLzsEnvStateObserver_g)(u8 conn, u8 state);

// Before login, logout and reset; the logout (2) removes the breakpoints (resuming a task that
// stands at one) and clears the force table.
void LzsEnvStartCmd(u8 conn, u8 command);
// Session watchdog: a programming system logged in and silent for more than this loses its
// session, with error 247 and a transport restart.
constexpr u32 kLzsEnvSessionTimeout = 15000;
void LzsEnvCommunicationInterrupted(u8 conn, u32 elapsed);
// The online session ended while a programming system was logged in (its link closed or another
// link took the session): the same as the watchdog, at once.
void LzsEnvSessionLost(u8 conn);
// Unless `status` is 238: communication-error flag and, while a programming system is logged in,
// error 247; then the transport restarts and the command buffer is re-armed.
void LzsRestartNetAndSetNetError(u8 conn, u8 status);
// Reset command: the stop, then a mode update.
void LzsEnvResetSystem();
// A hardware-configuration segment (type 36) is checked; a failure sets the error flag and queues
// the interpreter's error record. Other segments give 0.
u8 LzsEnvCheckSingleSegment(tPlcMemPtr seg);
