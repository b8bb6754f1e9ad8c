// The earlier board's digital outputs: each pin takes what read_coil gives for its coil, which on
// this board is the complement of the stored coil; so the outputs are active low, as on the
// current board.
#include "common/regspace.h"
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"

void do_output() {
  for (const DoDefine& d : Do_Define) io_write(Io_Portfd, d.pio.pio, u8(read_coil(d.reg_adr, 1)));
}
