// The earlier board's serial blocks: ports by number (1-3); settings are put into the system
// parameter block with the driver's checks only (not the current board's limits) and are not
// stored, and applied to the line by Us_Set_Function. A port the board does not have changes
// nothing and reads as zeros.
#include "drivers/us_driver.h"
#include "legacy/oem/fb_dev_early.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/fb_dev.h"

using namespace devfb;

// In 8 port number, settings from 10 (station .. transmit delay at 32). A byte field whose value
// does not fit in 8 bits, or settings the driver cannot put on a line (a speed it does not set, a
// protocol or line code it has not), leave the port's settings as they were.
u8 Us_Config_Function() {
  const u16 port = InUint(8);
  const UsartIn u = InUsart(10);
  const UsartConfig c = UsartOf(u);
  if (FitsUsart(u) && us_config_ok(c)) us_set_config(port, &c);
  return kIecOK;
}

// In 8 port number: the port's settings applied to its line.
u8 Us_Set_Function() {
  com_us_set(InUint(8));
  return kIecOK;
}

// In 36 port number; out 8 station, 10 protocol, 12 state, 14 duplex, 16 port type, 20 baud rate,
// 24 parity, 26 data bits code, 28 stop bits code, 30 time-out, 32 transmit delay.
u8 Us_Get_Function() {
  UsartConfig c{};
  if (us_get_config(InUint(36), &c) != 1) c = UsartConfig{};
  OutUint(8, c.station);
  OutUint(10, c.protocol);
  OutUint(12, c.state);
  OutUint(14, c.duplex);
  OutUint(16, c.port_type);
  OutUdint(20, LeGet32(c.baud));
  OutUint(24, c.parity);
  OutUint(26, c.data_bits);
  OutUint(28, c.stop_bits);
  OutUint(30, LeGet16(c.time_out));
  OutUint(32, LeGet16(c.time_delay));
  return kIecOK;
}
