// The pin device with the LEDs and the handshake lines of the serial ports.
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"

namespace {

void Configure(const IoDefine& pio) { io_config(Io_Portfd, pio); }

}  // namespace

void io_device_init() {
  Io_Portfd = io_open();
  for (const IoDefine& led : {ERR_LED_DEF, RUN_LED_DEF, STAT_LED_DEF}) Configure(led);
  for (const UsartDefine* us : {&US0_DEF, &US1_DEF}) {
    Configure(us->rts);
    io_write(Io_Portfd, us->rts.pio, 0);
  }
  for (const UsartDefine* us : {&US2_DEF, &US3_DEF}) {
    Configure(us->rts);
    Configure(us->cts);
    io_write(Io_Portfd, us->rts.pio, 1);
  }
}
