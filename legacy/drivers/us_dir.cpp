/*
 * Any nonzero model counts as transmit: port 1's pin then gets 1, port 2's 0.
 */
#include "legacy/drivers/us_dir.h"

#include "drivers/board_dev.h"
#include "drivers/board_io.h"

void com_set_rs485_model(int id, int model) {
  const u8 level = model ? 1 : 0;
  if (id == 1)
    io_write(Io_Portfd, RS485_CTRL_DEF.pio, level);
  else if (id == 2)
    io_write(Io_Portfd, COM1_RS485_CTRL_DEF.pio, u8(level ^ 1));
}
