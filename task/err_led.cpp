#include "task/err_led.h"

#include "common/sys_err.h"
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "oem/vexa.h"
#include "task/us_online.h"

u8 state_led1 = 0;
u8 err_led_state = 0;
u8 icount = 0;

namespace {

constexpr u8 kLedPasses = 25;  // 250 ms

void Drive(const IoDefine& led, u8 level) { io_write(Io_Portfd, led.pio, level); }

}  // namespace

void err_led_task() {
  if (icount == 0) Drive(RUN_LED_DEF, state_led1 ? 0 : 1);
  if (++icount >= kLedPasses) {
    icount = 0;
    // The LED's level as read back; when it cannot be read, the level it was last driven to.
    const int level = io_read(Io_Portfd, RUN_LED_DEF.pio);
    state_led1 = level >= 0 ? u8(level) : u8(state_led1 ^ 1);
    Drive(RUN_LED_DEF, state_led1 ? 0 : 1);
    tmp_input();
    adc_input();
    if (Sys_Err.load() != 0) {
      err_led_state ^= 1;
      Drive(ERR_LED_DEF, err_led_state ? 0 : 1);
    } else {
      err_led_state = 0;
      Drive(ERR_LED_DEF, 1);
    }
    vexa_state_led();
  }
  us_online_idle_pass();
}
