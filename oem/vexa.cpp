#include "oem/vexa.h"

#include <sys/select.h>

#include <cstring>

#include "lzs/gen_profile.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_init.h"
#include "oem/lzs_env_pace.h"
#include "oem/lzs_env_pers.h"
#include "oem/lzs_env_state.h"
#include "oem/lzs_env_tick.h"
#include "oem/nvmem.h"

u8 vexa_led_state = 1;
void (*vexa_led_out)(u8 level) = nullptr;

void init_vexa() {
  // The empty arena header in front of the retentive process image (the earlier kernel leaves
  // those bytes as they are).
  if (kVexaClearsArenaHeader && NvMemIsMapped()) std::memset(LzsPtr(FM_ADDR), 0, kNvFmSize);
  LzsEnvInitialize();
  u8 r = LzsPlcHooks_g.restoreSystem ? LzsPlcHooks_g.restoreSystem(LzsEnvGetStorageName()) : u8(kLzsInvalidPgm);
  if (r == kLzsSuccess) LzsColdStart();
  LzsIpTriggerInterruptString("RESET");
}

void vexa_timer() { LzsIpOnSystemTick(LzsEnvGetTickCount()); }

void vexa_pass() {
  // The earlier board's tick reaches the scheduler from its 10 ms cycle only.
  if constexpr (kVexaPassFeedsTick) vexa_timer();
  LzsIpMainLoop();
  LzsCmdMainLoop();
}

// The passes start on a fixed 10 ms grid of the monotonic clock: a pause of 10 ms after each pass
// would stretch the period by the pass's own work, and timer tasks, which start at most once per
// pass, would fall behind their grid for good.
void* vexa_start(void*) {
  tLzsEnvPacer pace(10);
  for (;;) {
    vexa_pass();
    pace.Wait();
  }
}

void msSleep(u32 ms) {
  fd_set none;
  FD_ZERO(&none);
  timeval tv{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
  select(0, &none, nullptr, nullptr, &tv);
}

void vexa_state_led() {
  vexa_led_state = Vexa_State.load() == 1 ? u8(vexa_led_state ^ 1) : u8(1);
  if (vexa_led_out) vexa_led_out(vexa_led_state);
}
