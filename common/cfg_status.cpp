#include <atomic>
#include <bit>
#include <cstring>

#include "common/cfg_core.h"
#include "common/cfg_data.h"
#include "common/rtc_event.h"
#include "common/rtc_time.h"
#include "common/shared_bytes.h"
#include "common/sys_err.h"
#include "drivers/board_io.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/lzs_env_state.h"
#include "oem/nvmem.h"

namespace cfgcore {

std::size_t StatusRead(const Request& r, std::span<u8> ack) {
  SysInfo s{};
  TIMER c;
  get_clock(&c);
  static_assert(sizeof c == 7);
  std::memcpy(&s.hour, &c, sizeof c);  // hour, minute, second, year, month, day, weekday
  const SysAdBuffer& b = sys_ad_buf;
  const u16 raw[4] = {b.ad0_p, b.ad1_p, b.ad2_p, b.ad3_p};
  const float value[4] = {b.ad0_f, b.ad1_f, b.ad2_f, b.ad3_f};
  for (int i = 0; i < 4; ++i) {
    LeSet16(s.ad_p[i], raw[i]);
    LeSet32(s.ad_f[i], std::bit_cast<u32>(value[i]));
  }
  LeSet16(s.sys_err, u16(Sys_Err.load()));
  LeSet16(s.sys_err_save, Sys_Err_Save.load());
  s.vexa_state = u8(Vexa_State.load());
  if (kLegacyGeneration) {
    // The earlier board: the network set select (byte 4 of the block) and the process image's
    // first byte.
    s.sys_state = SharedGet8(reinterpret_cast<const u8*>(SYS_PARA_ADDR) + 4);
    s.init_state = *static_cast<const u8*>(LzsPtr(FM_ADDR));
  } else {
    s.sys_state = 1;
    s.init_state = init_state_code(Init_State);
  }
  Header(r, ack);
  ack[7] = sizeof s;
  std::memcpy(&ack[kHeader], &s, sizeof s);
  return kHeader + sizeof s;
}

std::size_t StatusWrite(const Request& r, std::span<u8> ack) {
  SysInfo s;
  std::memcpy(&s, &r.cmd[kHeader], sizeof s);
  if (s.t_state == 1) {
    // A date or time that does not exist is refused (no reply, the clock unchanged) on both
    // boards: the earlier board would set its clock to whatever the fields come to.
    TIMER c{s.hour, s.minute, s.second, s.year, s.month, s.day, 0};
    if (!filt_date(&c)) return 0;
    const int week = (diff_day(s.year, s.month, s.day) + 6) % 7;  // Monday 1 ... Sunday 7
    // The earlier board takes the weekday as sent.
    c.week = kLegacyGeneration ? s.week : u8(week == 0 ? 7 : week);
    Log(r, "clock set");
    set_clock(&c);
  } else if (s.t_state == 2 && kLegacyGeneration) {  // the earlier board sets the saved word only
    Log(r, "saved error word set");
    Sys_Err_Save.store(LeGet16(s.sys_err_save));
  } else if (s.t_state == 2) {
    const u32 err = Sys_Err.load();
    if (err & kSysErrNet0)
      std::atomic_ref<u8>(*sys_para_net0_lab).store(1);
    else if (err & kSysErrNet1)
      std::atomic_ref<u8>(*sys_para_net1_lab).store(1);
    Log(r, "error word set");
    Sys_Err_Save.store(LeGet16(s.sys_err_save));
    Sys_Err.store(LeGet16(s.sys_err));
  }
  return Header(r, ack);
}

}  // namespace cfgcore
