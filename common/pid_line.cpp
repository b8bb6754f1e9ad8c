/*
 * Scales register counts to engineering values and back along a straight line; the way back
 * truncates, so 2.9 counts become 2.
 */
#include "common/pid.h"

u16 pid_to_u16(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 65535.0f) return 65535;
  return u16(v);
}

float cal_line_x(u16 n, u16 n1, u16 n0, float x1, float x0) {
  const int span = int(n1) - int(n0);
  if (span == 0) return x0;
  return x0 + (x1 - x0) * float(int(n) - int(n0)) / float(span);
}

u16 cal_line_n(float x, u16 n1, u16 n0, float x1, float x0) {
  if (x1 == x0) return n0;
  return pid_to_u16(float(n0) + (x - x0) * float(int(n1) - int(n0)) / (x1 - x0));
}
