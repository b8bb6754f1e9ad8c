// The earlier board's module job blocks: the job table is changed in memory only (a restart loads
// the stored table again), and a job is added without the station check of the current board.
#include "common/module.h"
#include "init/param_defaults.h"
#include "legacy/oem/fb_dev_early.h"
#include "oem/fb_dev.h"

using namespace devfb;

// Clears the job table and the extension-module table.
u8 Clear_All_Module_Function() {
  clear_all_module();
  return kIecOK;
}

// Result: the index of the new job, or 128 when the table is full or a byte field (module type,
// station, signal type, scan code) does not fit in 8 bits.
u8 Add_Module_Function() {
  const u16 type = InUint(12), station = InUint(14), signal = InUint(16), scan = InUint(18);
  u16 result = kModTableNum;
  if (type <= 0xFF && station <= 0xFF && signal <= 0xFF && scan <= 0xFF)
    result = u16(add_module(type, station, signal, scan, InUint(20), InUint(22), InUint(24)));
  OutUint(8, result);
  return kIecOK;
}

// A module index of 128 or more (which would reach the extension-module table behind the job
// table) clears nothing.
u8 Clear_Module_Err_Function() {
  clear_module_err(InByte(8));
  return kIecOK;
}

// Error state and count of a job; 0 and 0 for an index of 128 or more.
u8 Get_Module_Err_Function() {
  u8 state = 0;
  u16 count = 0;
  if (get_module_err(InByte(12), &state, &count) != 1) state = 0, count = 0;
  OutUint(8, state);
  OutUint(10, count);
  return kIecOK;
}
