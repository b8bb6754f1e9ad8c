// The earlier board's transmission: the delay of `time_delay` x 10 ms, then the write with the
// RS-485 direction switching of the port (legacy/task/us_send.h). There is no RTS/CTS handshake.
#include "task/us_tx.h"

#include <errno.h>
#include <time.h>

#include <mutex>

#include "drivers/us_driver.h"
#include "legacy/drivers/us_dir.h"
#include "legacy/task/us_send.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/timer_task.h"

namespace {

std::mutex sender_l[kUsPorts];

void PauseUs(unsigned us) {
  timespec t{0, long(us) * 1000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

int us_send_switched(int id, const u8* buf, int num, const UsartConfig& config, unsigned delay_ms, unsigned pause_us) {
  if (num <= 0 || !buf || id < 1 || id > kUsPorts || get_us_fd(id) < 0) return 0;
  std::lock_guard<std::mutex> lk(sender_l[id - 1]);
  if (delay_ms) sleep_ms(delay_ms);
  const bool rs485 = config.duplex == 1;
  if (rs485) com_set_rs485_model(id, kUsModelTransmit);
  const int n = us_write(id, buf, num);
  PauseUs(pause_us);
  if (rs485) {
    sleep_ms(LeGet16(config.time_out) / 2 * 10u);
    com_set_rs485_model(id, kUsModelReceive);
  }
  return n;
}

int us_tx(int id, const u8* tx_buf, int tx_num) {
  UsartConfig c{};
  if (!us_get_config(id, &c)) return 0;
  return us_send_switched(id, tx_buf, tx_num, c, LeGet16(c.time_delay) * 10u, 2);
}
