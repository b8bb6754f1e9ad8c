// Blocks the earlier board has in name only: they answer kIecOK, change nothing on the board and
// at most write fixed outputs.
#include "legacy/oem/fb_dev_early.h"
#include "oem/fb_dev.h"

using namespace devfb;

// Network settings, free-mode buffers, trigger modules, the error reset, the battery-backed
// memory copies and mail sending.
u8 dev_fb_nothing() { return kIecOK; }

// Register copies to and from flash, battery-backed and user memory: out 8 BOOL FALSE (in 12, 14,
// 16 UINT not used).
u8 dev_fb_copy_refused() { return Ok(false); }

// Out 8 UINT, 12 32-bit value of the channel at 16: both 0.
u8 Sys_Ad_Get_Function() {
  OutUint(8, 0);
  OutUdint(12, 0);
  return kIecOK;
}

// Out 8 UINT 0, whatever the error word holds.
u8 Sys_Err_Get_Function() {
  OutUint(8, 0);
  return kIecOK;
}

// Out 8 .. 28 eleven UINT 0.
u8 Net_Get_Function() {
  for (u16 off = 8; off <= 28; off += 2) OutUint(off, 0);
  return kIecOK;
}

// Out 8 UINT 0 when the BOOL at 12 is FALSE; with TRUE nothing is sent and the output is left.
u8 Smtp_Enter_Function() {
  if (!InBool(12)) OutUint(8, 0);
  return kIecOK;
}
