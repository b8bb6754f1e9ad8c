// PID blocks both boards share: all loops closed, a loop started or stopped, and a loop's values
// taken from a frame.
#include <bit>

#include "common/pid.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/fb_dev.h"

using namespace devfb;

u8 pid_clear_all_fb() {
  close_all_pid();
  return kIecOK;
}

PIDConfig devfb::InPidValues() {
  PIDConfig cfg{};
  LeSet16(cfg.Tt, InUint(36));
  auto real = [](u8(&field)[4], float v) { LeSet32(field, std::bit_cast<u32>(v)); };
  real(cfg.Sp, float(InUint(14)));
  real(cfg.Er, float(InUint(16)));
  real(cfg.Umax, float(InUint(18)));
  real(cfg.Umin, float(InUint(20)));
  real(cfg.Kp, InReal(24));
  real(cfg.Ti, InReal(28));
  real(cfg.Td, InReal(32));
  return cfg;
}

// OK: the loop exists and its run state was written.
u8 pid_auto() {
  const u16 loop = InUint(12);
  const bool ok = loop < kPidLoops && set_pid_state(loop, InBool(14) ? 1 : 0) != 0;
  return Ok(ok);
}
