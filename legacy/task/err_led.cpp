// The earlier board's LEDs, on every pass of the 10 ms cycle: the status LED toggles every 50th
// pass (a 1 s heartbeat); the error LED is lit steadily for a new error bit and blinks while a bit
// of 0x1 or 0x2 stays set. Every other bit is moved into Sys_Err_Save on the pass that shows it.
#include "task/err_led.h"

#include "common/sys_err.h"
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"

u8 state_led1 = 0;
u8 err_led_state = 0;
u8 icount = 0;

namespace {

constexpr u8 kHeartbeatPasses = 50;
constexpr u32 kKeptBits = 0x1 | 0x2;  // these stay set (and keep the LED blinking) until cleared

void Drive(const IoDefine& led, u8 level) { io_write(Io_Portfd, led.pio, level); }

}  // namespace

void err_led_task() {
  if (++icount >= kHeartbeatPasses) {
    icount = 0;
    // The LED's level as read back; when it cannot be read, the level it was last driven to.
    const int level = io_read(Io_Portfd, STAT_LED_DEF.pio);
    state_led1 = level >= 0 ? u8(level) : state_led1;
    state_led1 ^= 1;
    Drive(STAT_LED_DEF, state_led1);
  }
  const u32 err = Sys_Err.load();
  if (err == 0) {
    err_led_state = 0;
    Drive(ERR_LED_DEF, 1);
    return;
  }
  err_led_state = (err & kKeptBits) ? u8(err_led_state ^ 1) : u8(1);
  Drive(ERR_LED_DEF, err_led_state ? 0 : 1);
  // One atomic step takes the bits and leaves 0x1 and 0x2: a bit another thread sets meanwhile
  // stays in Sys_Err for the next pass instead of being lost.
  const u32 taken = Sys_Err.fetch_and(kKeptBits);
  Sys_Err_Save.fetch_or(u16(taken));
}
