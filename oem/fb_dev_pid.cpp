// PID blocks of the current board (loops 0-15) that set up a loop: a change of a loop is saved to
// its file at once; OK is FALSE when the save failed. The earlier board has its own
// (legacy/oem/fb_dev_pid.cpp).
#include "common/pid.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/fb_dev.h"

using namespace devfb;

namespace {

bool ValidLoop(u16 loop) { return loop < kPidLoops; }

bool Holding(u16 ref) { return ref >= 40001 && ref <= 49999; }
bool Input(u16 ref) { return ref >= 30001 && ref <= 39999; }

}  // namespace

u8 pid_enable_fb() {
  const u16 loop = InUint(12);
  bool ok = ValidLoop(loop);
  if (ok) ok = enable_pid(loop, InBool(14) ? 1 : 0) == 1 && save_pid_adr(loop) == 1;
  return Ok(ok);
}

// Twelve references from 14 in record order St, Sk, Uk, Ek, Sp, Er, Umax, Umin, Kp, Ti, Td, Tt:
// St a coil number up to 9999 or a holding register, Sk an input or holding register, the other
// ten holding registers.
u8 pid_addr_cfg_fb() {
  const u16 loop = InUint(12);
  u16 ref[12];
  for (u16 i = 0; i < 12; ++i) ref[i] = InUint(u16(14 + 2 * i));
  bool ok = ValidLoop(loop) && (ref[0] <= 9999 || Holding(ref[0])) && (Input(ref[1]) || Holding(ref[1]));
  for (u16 i = 2; i < 12; ++i) ok = ok && Holding(ref[i]);
  if (ok) {
    PIDAdrConfig cfg{};
    u8(*const fields[12])[2] = {&cfg.St_adr, &cfg.Sk_adr, &cfg.Uk_adr,   &cfg.Ek_adr, &cfg.Sp_adr, &cfg.Er_adr,
                               &cfg.Umax_adr, &cfg.Umin_adr, &cfg.Kp_adr, &cfg.Ti_adr, &cfg.Td_adr, &cfg.Tt_adr};
    for (u16 i = 0; i < 12; ++i) LeSet16(*fields[i], ref[i]);
    ok = open_pid(loop, &cfg) == 1 && save_pid_adr(loop) == 1;
  }
  return Ok(ok);
}

u8 pid_para_set_fb() {
  const u16 loop = InUint(12);
  bool ok = ValidLoop(loop);
  if (ok) {
    const PIDConfig cfg = InPidValues();
    ok = set_pid_para(loop, &cfg) == 1 && save_pid_value(loop) == 1;
  }
  return Ok(ok);
}
