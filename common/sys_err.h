// The controller's error word and error counter. `Sys_Err` holds one bit per failing channel and
// drives the error LED; `Sys_Err_Save` counts error reports and wraps at 65536. Several threads
// report and clear (extension bus, serial masters, the supervision, the configuration service,
// device function blocks): bits change with atomic OR and AND, the counter with an atomic add, and
// a whole-word write is one atomic store, so no change is lost.
#pragma once
#include <atomic>

#include "lzs/lzs_types.h"

extern std::atomic<u32> Sys_Err;
extern std::atomic<u16> Sys_Err_Save;

enum : u32 {
  kSysErrCan = 0x10,    // extension-bus module error
  kSysErrUs1 = 0x100,   // serial port 1 master error
  kSysErrUs2 = 0x200,   // serial port 2 master error
  kSysErrUs3 = 0x400,   // serial port 3 master error
  kSysErrNet0 = 0x1000,  // address conflict on eth0
  kSysErrNet1 = 0x2000,  // address conflict on eth1
};

// A channel failed: sets its bit and counts one error.
void sys_err_report(u32 bit);
// The channel works again: clears its bit.
void sys_err_clear(u32 bit);
