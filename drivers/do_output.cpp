// The digital outputs from their coils.
#include "common/regspace.h"
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"

void do_output() {
  // The outputs are active low.
  for (const DoDefine& d : Do_Define) io_write(Io_Portfd, d.pio.pio, read_coil(d.reg_adr, 1) ? 0 : 1);
}
