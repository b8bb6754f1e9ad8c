// The earlier board's online replies on a serial port: an RS-485 port (`duplex` 1) is switched to
// transmit for them and back to receive after its hold, as for every other transmission, so that
// the replies reach the line; the write then takes all of the bytes.
#include "drivers/us_driver.h"
#include "legacy/task/us_send.h"
#include "task/us_online.h"

int us_online_put(int port, const u8* buf, int len) {
  UsartConfig c{};
  if (!us_get_config(port, &c)) return -1;
  if (c.duplex != 1) return us_write_now(port, buf, len);
  return get_us_fd(port) < 0 ? -1 : us_send_switched(port, buf, len, c, 0, 2);
}
