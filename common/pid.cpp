#include "common/pid.h"

#include <syslog.h>

#include <bit>
#include <cmath>
#include <span>

#include "common/regspace.h"
#include "common/shared_bytes.h"
#include "lzs/safe_file.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

using Adr = PIDAdrConfig;
using Cfg = PIDConfig;

// One loop's two records and field access by member.
struct Loop {
  Adr* adr;
  Cfg* cfg;

  u16 Ref(u8 (Adr::*f)[2]) const { return SharedGet16(adr->*f); }
  bool Enabled() const { return SharedGet16(adr->enable) != 0; }

  u16 W(u8 (Cfg::*f)[2]) const { return SharedGet16(cfg->*f); }
  void W(u8 (Cfg::*f)[2], u16 v) const { SharedSet16(cfg->*f, v); }
  float F(u8 (Cfg::*f)[4]) const { return SharedGetF(cfg->*f); }
  void F(u8 (Cfg::*f)[4], float v) const { SharedSetF(cfg->*f, v); }

  float Reg(u8 (Adr::*f)[2]) const { return float(read_reg_n(Ref(f))); }
  float RegF(u8 (Adr::*f)[2]) const { return read_reg_f(Ref(f), 0); }
};

bool GetLoop(int n, Loop* l) {
  l->adr = pid_adr_config(n);
  l->cfg = pid_config(n);
  return l->adr && l->cfg;
}

// The twelve references, in record order.
constexpr u8 (Adr::*kRefs[])[2] = {&Adr::St_adr, &Adr::Sk_adr,   &Adr::Uk_adr,   &Adr::Ek_adr,
                                   &Adr::Sp_adr, &Adr::Er_adr,   &Adr::Umax_adr, &Adr::Umin_adr,
                                   &Adr::Kp_adr, &Adr::Ti_adr,   &Adr::Td_adr,   &Adr::Tt_adr};

// The factors of the step for gain Kp, integral time Ti and derivative time Td at period T.
struct Factors {
  float a, q0, q1;
};
Factors FactorsOf(float kp, float ti, float td, u16 t) {
  const float T = float(t);
  const float a = kp * td / T;
  const float q0 = ti == 0.0f ? kp + a : kp + kp * T / ti + a;
  return {a, q0, kp + 2.0f * a};
}

bool Finite(float kp, float ti, float td) { return std::isfinite(kp) && std::isfinite(ti) && std::isfinite(td); }

// Reads the gains and the period into the working values; the period is at least 1.
void ReadGains(const Loop& l) {
  l.F(&Cfg::Kp, l.RegF(&Adr::Kp_adr));
  l.F(&Cfg::Ti, l.RegF(&Adr::Ti_adr));
  l.F(&Cfg::Td, l.RegF(&Adr::Td_adr));
  if (l.W(&Cfg::Tt) == 0) l.W(&Cfg::Tt, 1);
}

// The start pass: the loop takes the output it finds and writes nothing (bumpless start). Gains
// that are not finite numbers keep it from starting.
void Start(const Loop& l, float ek) {
  const float uk = l.Reg(&Adr::Uk_adr);
  l.F(&Cfg::Uk, uk);
  l.W(&Cfg::Tt, u16(l.Reg(&Adr::Tt_adr)));
  ReadGains(l);
  const float kp = l.F(&Cfg::Kp), ti = l.F(&Cfg::Ti), td = l.F(&Cfg::Td);
  const Factors f = FactorsOf(kp, ti, td, l.W(&Cfg::Tt));
  const float pidk = uk - f.q1 * ek + f.a * ek;
  if (!Finite(kp, ti, td) || !std::isfinite(pidk)) return;
  l.F(&Cfg::Ek_1, ek);
  l.F(&Cfg::PIDk, pidk);
  l.W(&Cfg::Tc, l.W(&Cfg::Tt));
  l.W(&Cfg::Old_St, 1);
}

// A period has elapsed: a new output from the error, the dead band and the limits. Reaching a
// limit restarts the loop from the limited output. Gains that are not finite numbers, or a result
// that is no number, leave the output as it was read and restart the loop.
void Compute(const Loop& l, float ek) {
  const float uk_read = l.Reg(&Adr::Uk_adr);
  float uk = uk_read;
  const float er = l.Reg(&Adr::Er_adr), umax = l.Reg(&Adr::Umax_adr), umin = l.Reg(&Adr::Umin_adr);
  l.F(&Cfg::Er, er);
  l.F(&Cfg::Umax, umax);
  l.F(&Cfg::Umin, umin);
  ReadGains(l);
  const float kp = l.F(&Cfg::Kp), ti = l.F(&Cfg::Ti), td = l.F(&Cfg::Td);
  const Factors f = FactorsOf(kp, ti, td, l.W(&Cfg::Tt));
  bool restart = !Finite(kp, ti, td);
  if (!restart) {
    if (ek <= -er || ek >= er) uk = f.q0 * ek + l.F(&Cfg::PIDk);
    if (uk >= umax) {
      uk = umax;
      restart = true;
    } else if (uk <= umin) {
      uk = umin;
      restart = true;
    } else if (std::isnan(uk)) {
      uk = uk_read;
      restart = true;
    }
  }
  const float pidk = uk - f.q1 * ek + f.a * ek;
  l.F(&Cfg::Uk, uk);
  l.F(&Cfg::Ek_1, ek);
  l.F(&Cfg::PIDk, pidk);
  l.W(&Cfg::Tc, l.W(&Cfg::Tt));
  if (restart || !std::isfinite(pidk)) l.W(&Cfg::Old_St, 0);
}

void Running(const Loop& l, float ek) {
  const u16 tt = u16(l.Reg(&Adr::Tt_adr));
  l.W(&Cfg::Tt, tt);
  const u16 tc = l.W(&Cfg::Tc);
  if (tc == 0)
    Compute(l, ek);
  else
    l.W(&Cfg::Tc, tt < tc ? tt : u16(tc - 1));  // a shorter period takes effect at once
  write_reg_n(l.Ref(&Adr::Uk_adr), pid_to_u16(l.F(&Cfg::Uk)));
}

// A working value into the register `ref` names, as a 16-bit value or as a float.
void Put16(const Loop& l, u8 (Adr::*ref)[2], float v) { write_reg_n(l.Ref(ref), pid_to_u16(v)); }
void PutF(const Loop& l, u8 (Adr::*ref)[2], float v) { write_reg_f(l.Ref(ref), v, 0); }

int SaveRecord(const char* path, std::size_t offset, const void* record, std::size_t size, const char* msg) {
  u8 copy[64];
  SharedCopy(copy, static_cast<const u8*>(record), size);
  if (file_save_at(path, offset, std::span<const u8>(copy, size))) return 1;
  syslog(LOG_USER | LOG_ERR, "%s", msg);
  return 0;
}

}  // namespace

PIDAdrConfig* pid_adr_config(int loop) {
  if (!PID_PARA_ADDR || loop < 0 || loop >= kPidLoops) return nullptr;
  return reinterpret_cast<PIDAdrConfig*>(PID_PARA_ADDR + sizeof(PIDAdrConfig) * std::size_t(loop));
}

PIDConfig* pid_config(int loop) {
  if (!PID_PARA_ADDR || loop < 0 || loop >= kPidLoops) return nullptr;
  return reinterpret_cast<PIDConfig*>(PID_PARA_ADDR + kPidValueOffset + sizeof(PIDConfig) * std::size_t(loop));
}

void User_Program_10ms() {
  // A save of the working values is under way: this pass is left out, so that it cannot copy the
  // registers over the values being saved before they reach the registers.
  std::unique_lock<std::mutex> lk(pid_values_lock, std::try_to_lock);
  if (!lk.owns_lock()) return;
  for (int i = 0; i < kPidLoops; ++i) {
    Loop l;
    if (!GetLoop(i, &l)) return;
    const u16 st = u16(l.Reg(&Adr::St_adr));
    l.W(&Cfg::St, st);
    if (!l.Enabled()) continue;
    if (st == 1) {
      cal_reg_pid(i);
    } else {
      // Stopped: no register is read or written, and the next start is bumpless again.
      l.W(&Cfg::Old_St, 0);
      l.W(&Cfg::Tc, l.W(&Cfg::Tt));
    }
  }
}

int cal_reg_pid(int pid_num) {
  Loop l;
  if (!GetLoop(pid_num, &l) || !l.Enabled() || l.Ref(&Adr::St_adr) == 0) return 0;
  const u16 st = u16(l.Reg(&Adr::St_adr));
  const float sk = l.Reg(&Adr::Sk_adr), sp = l.Reg(&Adr::Sp_adr);
  const float ek = sp - sk;
  l.W(&Cfg::St, st);
  l.F(&Cfg::Sk, sk);
  l.F(&Cfg::Sp, sp);
  l.F(&Cfg::Ek, ek);
  if (st != 1) {
    l.W(&Cfg::Old_St, 0);
    l.W(&Cfg::Tc, l.W(&Cfg::Tt));
  } else if (l.W(&Cfg::Old_St) == 0) {
    Start(l, ek);
  } else {
    Running(l, ek);
  }
  write_reg_n(l.Ref(&Adr::Ek_adr), pid_to_u16(std::fabs(ek)));
  return 1;
}

int open_pid(int pid_num, const PIDAdrConfig* cfg) {
  Loop l;
  if (!GetLoop(pid_num, &l) || !cfg) return 0;
  write_reg_n(LeGet16(cfg->St_adr), 0);
  l.W(&Cfg::St, 0);
  l.W(&Cfg::Old_St, 0);
  for (auto ref : kRefs) SharedSet16(l.adr->*ref, LeGet16(cfg->*ref));
  return 1;
}

int enable_pid(int pid_num, int en) {
  Loop l;
  if (!GetLoop(pid_num, &l)) return 0;
  SharedSet16(l.adr->enable, en ? 1 : 0);
  if (!en)
    for (auto ref : kRefs) SharedSet16(l.adr->*ref, 0);
  return 1;
}

void close_all_pid() {
  for (int i = 0; i < kPidLoops; ++i) enable_pid(i, 0);
}

int set_pid_state(int pid_num, u8 pid_st) {
  Loop l;
  if (!GetLoop(pid_num, &l) || !l.Enabled() || l.Ref(&Adr::St_adr) == 0) return 0;
  write_reg_n(l.Ref(&Adr::St_adr), pid_st);
  return 1;
}

int set_pid_para(int pid_num, const PIDConfig* cfg) {
  Loop l;
  if (!GetLoop(pid_num, &l) || !cfg || !l.Enabled() || l.Ref(&Adr::St_adr) == 0) return 0;
  struct Field {
    u8 (Cfg::*value)[4];
    u8 (Adr::*ref)[2];
    bool as_float;
  };
  const Field fields[] = {{&Cfg::Sp, &Adr::Sp_adr, false},     {&Cfg::Er, &Adr::Er_adr, false},
                          {&Cfg::Umax, &Adr::Umax_adr, false}, {&Cfg::Umin, &Adr::Umin_adr, false},
                          {&Cfg::Kp, &Adr::Kp_adr, true},      {&Cfg::Ti, &Adr::Ti_adr, true},
                          {&Cfg::Td, &Adr::Td_adr, true}};
  for (const Field& f : fields) {
    const float v = std::bit_cast<float>(LeGet32(cfg->*f.value));
    (f.as_float ? PutF : Put16)(l, f.ref, v);
    l.F(f.value, v);
  }
  const u16 tt = LeGet16(cfg->Tt);
  write_reg_n(l.Ref(&Adr::Tt_adr), tt);
  l.W(&Cfg::Tt, tt);
  return 1;
}

void pid_fill_data() {
  for (int i = 0; i < kPidLoops; ++i) {
    Loop l;
    if (!GetLoop(i, &l)) return;
    if (!l.Enabled()) continue;
    write_reg_n(l.Ref(&Adr::Tt_adr), l.W(&Cfg::Tt));
    Put16(l, &Adr::Sp_adr, l.F(&Cfg::Sp));
    PutF(l, &Adr::Kp_adr, l.F(&Cfg::Kp));
    PutF(l, &Adr::Ti_adr, l.F(&Cfg::Ti));
    PutF(l, &Adr::Td_adr, l.F(&Cfg::Td));
    Put16(l, &Adr::Er_adr, l.F(&Cfg::Er));
    Put16(l, &Adr::Umax_adr, l.F(&Cfg::Umax));
    Put16(l, &Adr::Umin_adr, l.F(&Cfg::Umin));
    write_reg_n(l.Ref(&Adr::St_adr), l.W(&Cfg::St));
  }
}

int save_pid_adr(int loop) {
  const PIDAdrConfig* a = pid_adr_config(loop);
  if (!a) return 0;
  return SaveRecord(SYS_PID_FILE, sizeof *a * std::size_t(loop), a, sizeof *a, "Pid open SYS_PID_FILE error.\r\n");
}

int save_pid_value(int loop) {
  const PIDConfig* c = pid_config(loop);
  if (!c) return 0;
  return SaveRecord(SYS_PID_VALUE_FILE, sizeof *c * std::size_t(loop), c, sizeof *c,
                    "Pid open SYS_PID_VALUE_FILE error.\r\n");
}
