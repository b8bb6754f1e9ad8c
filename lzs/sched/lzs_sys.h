// The controller state: one 16-bit word of status flags that every kernel service sets and tests.
#pragma once
#include <atomic>

#include "lzs/lzs_types.h"

enum tLzsSysFlag : u16 {
  kLzsSysInitialized = 0x0001,    // kernel initialised
  kLzsSysLoggedIn = 0x0002,       // a programming system is logged in
  kLzsSysDownload = 0x0004,       // download in progress
  kLzsSysTdt = 0x0008,            // task definition table received
  kLzsSysSegTabs = 0x0010,        // segment tables built
  kLzsSysValidResource = 0x0020,  // valid resource loaded
  kLzsSysCmdExecuted = 0x0040,    // a command has been executed
  kLzsSysHwStop = 0x0080,         // run/stop switch at STOP
  kLzsSysPreset = 0x0100,         // preset continuation pending
  kLzsSysRestoring = 0x0200,      // restore of the program image running
  kLzsSysEventTask = 0x1000,      // event task running
  kLzsSysRun = 0x2000,            // user tasks are scheduled
  kLzsSysComError = 0x4000,       // communication error
  kLzsSysError = 0x8000,          // error present
};

extern std::atomic<u16> wLzsSysFlags_g;  // read by other threads (the interrupt trigger)

// `set` 1 sets the bits of `flag`, any other value clears them. The mode word is not recomputed.
void LzsSysSetStatus(u16 flag, u8 set);
// 255 when any bit of `flag` is set, else 0.
u8 LzsSysGetStatus(u16 flag);
