// Straight-line scaling between raw counts and engineering values.
#include "common/pid.h"
#include "oem/fb_dev.h"

using namespace devfb;

// Raw count from an engineering value: saturated to 0-65535, NaN 0; equal values at A and B give
// raw point A.
u8 cal_line_n_fb() {
  OutUdint(8, cal_line_n(InReal(12), InUint(26), InUint(24), InReal(20), InReal(16)));
  return kIecOK;
}

// Engineering value from a raw count; equal raw points give the value at A.
u8 cal_line_x_fb() {
  OutReal(8, cal_line_x(InUint(12), InUint(16), InUint(14), InReal(24), InReal(20)));
  return kIecOK;
}
