#include "task/us_tx.h"

#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/us_driver.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/timer_task.h"

namespace {

// The handshake of port 3 or 4: true when the peer is ready (CTS 0). RTS stays driven after a
// success; a peer that does not get ready in time gets RTS back at 1.
bool Handshake(int id, u16 polls_max) {
  const UsartDefine& def = id == 3 ? US2_DEF : US3_DEF;
  io_write(Io_Portfd, def.rts.pio, 0);
  for (u32 polls = 0;; ++polls) {
    if (io_read(Io_Portfd, def.cts.pio) == 0) return true;
    if (polls >= polls_max) break;
    sleep_ms(10);
  }
  io_write(Io_Portfd, def.rts.pio, 1);
  return false;
}

}  // namespace

int us_tx(int id, const u8* tx_buf, int tx_num) {
  UsartConfig c{};
  if (tx_num <= 0 || !tx_buf || get_us_fd(id) < 0 || !us_get_config(id, &c)) return 0;
  const u16 delay = LeGet16(c.time_delay);
  if (delay) sleep_ms(delay * 10u);
  if (c.duplex == 1 && c.port_type == 0) {
    if (id <= 2 || !Handshake(id, LeGet16(c.time_out))) return 0;
  }
  return us_write(id, tx_buf, tx_num);
}
