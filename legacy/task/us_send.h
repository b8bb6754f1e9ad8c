// Transmission on the earlier board's serial ports with the RS-485 direction switching: a port
// whose `duplex` is 1 is switched to transmit for the write and held there for `time_out` / 2 x
// 10 ms after it, then switched back to receive. One sender at a time per port: the slave's
// replies, the master's requests and the extension modules' answers never cut into each other's
// direction switching.
#pragma once
#include "init/sys_para.h"
#include "lzs/lzs_types.h"

// Sends `num` bytes on port `id` with the settings `config`: waits `delay_ms`, switches to
// transmit (`duplex` 1), writes, pauses `pause_us` microseconds, then holds and switches back to
// receive (`duplex` 1). What the write returned; 0 when nothing was sent (`num` 0 or less, no
// buffer, the port not open).
int us_send_switched(int id, const u8* buf, int num, const UsartConfig& config, unsigned delay_ms, unsigned pause_us);
