// Supervision blocks: the board's measurement channels, the error word and its counter, and the
// answer of every entry the controller does not have.
#include "common/sys_err.h"
#include "drivers/board_io.h"
#include "oem/fb_dev.h"

using namespace devfb;

u8 sys_state_fb() {
  const SysAdBuffer& b = sys_ad_buf;
  float v = 0.0f;  // a channel the board does not measure reads 0.0
  switch (InUint(12)) {
    case 0: v = b.ad0_f.load(); break;
    case 1: v = b.ad1_f.load(); break;
    case 2: v = b.ad2_f.load(); break;
    case 3: v = b.ad3_f.load(); break;
    default: break;
  }
  OutReal(8, v);
  return kIecOK;
}

u8 sys_err_clear_fb() {
  Sys_Err.store(0);
  Sys_Err_Save.store(0);
  return kIecOK;
}

u8 sys_err_get_fb() {
  OutUint(8, u16(Sys_Err.load()));
  return kIecOK;
}

u8 dev_fb_not_supported() { return kIecFBNotSupported; }
