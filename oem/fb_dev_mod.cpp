// Module job blocks: serial-line jobs added to and cleared from the job table (which is saved to
// its file at once), their error state, and the trigger job of each serial port (index 0-3).
#include "common/module.h"
#include "init/param_defaults.h"
#include "oem/fb_dev.h"

using namespace devfb;

// Station 248 or more, and every job add_module refuses (it checks each value at its full 16
// bits), give 128 and add nothing.
u8 mod_block_add_fb() {
  const u16 station = InUint(14);
  u16 result = kModTableNum;
  if (station < 248) {
    result = u16(add_module(InUint(12), station, InUint(16), InUint(18), InUint(20), InUint(22), InUint(24)));
    if (result < kModTableNum) mod_block_save_fb();
  }
  OutUint(8, result);
  return kIecOK;
}

u8 mod_block_clear_fb() {
  clear_all_module();
  mod_block_save_fb();
  return kIecOK;
}

u8 mod_all_err_clear_fb() {
  clear_all_module_err();
  return kIecOK;
}

u8 mod_err_clear_fb() {
  const u8 index = InByte(12);
  return Ok(index < kModTableNum && clear_module_err(index) == 1);
}

u8 mod_err_get_fb() {
  u8 state = 0;
  u16 count = 0;
  const u16 index = InUint(16);
  const bool ok = index < kModTableNum && get_module_err(index, &state, &count) == 1;
  if (!ok) state = 0, count = 0;
  OutUint(8, state);
  OutUint(10, count);
  OutBool(12, ok);
  return kIecOK;
}

// OK only when the trigger was armed: a setting the trigger refuses leaves it FALSE.
u8 mod_trig_cfg_fb() {
  const u16 port = InUint(12);
  const bool ok =
      port < 4 && mod_trig_cfg(port, InUint(14), InUint(16), InUint(18), InUint(20), InUint(22)) == 255;
  return Ok(ok);
}

u8 mod_trig_state_fb() {
  const u16 port = InUint(12);
  const bool ok = port < 4;
  OutUint(8, ok ? mod_trig_status(port) : 0);
  OutBool(10, ok);
  return kIecOK;
}
