// The earlier board's pin device: only the error and status LEDs are set up (the board has no run
// LED, and its serial ports no handshake lines).
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"

void io_device_init() {
  Io_Portfd = io_open();
  for (const IoDefine& led : {ERR_LED_DEF, STAT_LED_DEF}) io_config(Io_Portfd, led);
}
