// Register blocks: 16-bit, 32-bit integer and float values of the register space by Modbus
// reference number, and register moves; swap TRUE puts the high word in the first register.
#include "common/regspace.h"
#include "oem/fb_dev.h"

using namespace devfb;

u8 reg_r_uint_fb() {
  OutUint(8, read_reg_n(InUint(12)));
  return kIecOK;
}

u8 reg_w_uint_fb() {
  write_reg_n(InUint(8), InUint(10));
  return kIecOK;
}

u8 reg_r_real_fb() {
  OutReal(8, read_reg_f(InUint(12), InBool(14)));
  return kIecOK;
}

u8 reg_w_real_fb() {
  write_reg_f(InUint(8), InReal(12), InBool(10));
  return kIecOK;
}

u8 reg_r_udint_fb() {
  OutUdint(8, read_reg_ln(InUint(12), InBool(14)));
  return kIecOK;
}

u8 reg_w_udint_fb() {
  write_reg_ln(InUint(8), InUdint(12), InBool(10));
  return kIecOK;
}

u8 reg_move_fb() {
  move_reg(InUint(8), InUint(10), InUint(14), InBool(12));
  return kIecOK;
}
