// The earlier board's PID records: 32 address records in the map, set by device function blocks and
// the configuration service. No loop runs and no working values are kept; the records only name
// the registers that set_pid_para and set_pid_state write. A loop number outside 0-31 changes
// nothing.
#include "common/pid.h"

#include <bit>

#include "common/regspace.h"
#include "common/shared_bytes.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

using Adr = PIDAdrConfig;
constexpr u8 (Adr::*kRefs[])[2] = {&Adr::St_adr, &Adr::Sk_adr,   &Adr::Uk_adr,   &Adr::Ek_adr,
                                   &Adr::Sp_adr, &Adr::Er_adr,   &Adr::Umax_adr, &Adr::Umin_adr,
                                   &Adr::Kp_adr, &Adr::Ti_adr,   &Adr::Td_adr,   &Adr::Tt_adr};

u16 Ref(const Adr* a, u8 (Adr::*ref)[2]) { return SharedGet16(a->*ref); }

void WriteFloat(u16 ref, const u8 (&value)[4]) { write_reg_f(ref, std::bit_cast<float>(LeGet32(value)), 0); }

}  // namespace

PIDAdrConfig* pid_adr_config(int loop) {
  if (!PID_PARA_ADDR || loop < 0 || loop >= kPidLoops) return nullptr;
  return reinterpret_cast<PIDAdrConfig*>(PID_PARA_ADDR + sizeof(PIDAdrConfig) * std::size_t(loop));
}

int close_pid(int pid_num) {
  Adr* a = pid_adr_config(pid_num);
  if (!a) return 0;
  for (auto ref : kRefs) SharedSet16(a->*ref, 0);
  return 1;
}

void close_all_pid() {
  for (int i = 0; i < kPidLoops; ++i) close_pid(i);
}

int open_pid(int pid_num, const PIDAdrConfig* cfg) {
  Adr* a = pid_adr_config(pid_num);
  if (!a || !cfg) return 0;
  write_reg_n(LeGet16(cfg->St_adr), 0);
  for (auto ref : kRefs) SharedSet16(a->*ref, LeGet16(cfg->*ref));
  return 1;
}

int set_pid_state(int pid_num, u8 pid_st) {
  const Adr* a = pid_adr_config(pid_num);
  if (!a || Ref(a, &Adr::St_adr) == 0) return 0;
  write_reg_n(Ref(a, &Adr::St_adr), pid_st);
  return 1;
}

// Sp, Er, Umax and Umin as 16-bit values (the float truncated), Kp, Ti and Td as floats (low word
// first), then Tt.
int set_pid_para(int pid_num, const PIDConfig* cfg) {
  const Adr* a = pid_adr_config(pid_num);
  if (!a || !cfg || Ref(a, &Adr::St_adr) == 0) return 0;
  const struct {
    const u8 (&value)[4];
    u8 (Adr::*ref)[2];
  } words[] = {{cfg->Sp, &Adr::Sp_adr}, {cfg->Er, &Adr::Er_adr}, {cfg->Umax, &Adr::Umax_adr}, {cfg->Umin, &Adr::Umin_adr}};
  for (const auto& w : words) write_reg_n(Ref(a, w.ref), pid_to_u16(std::bit_cast<float>(LeGet32(w.value))));
  WriteFloat(Ref(a, &Adr::Kp_adr), cfg->Kp);
  WriteFloat(Ref(a, &Adr::Ti_adr), cfg->Ti);
  WriteFloat(Ref(a, &Adr::Td_adr), cfg->Td);
  write_reg_n(Ref(a, &Adr::Tt_adr), LeGet16(cfg->Tt));
  return 1;
}

// The earlier board keeps no working values: nothing to write back.
void pid_fill_data() {}
