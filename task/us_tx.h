// Transmission on a serial port with the port's turn-around delay and, on the RS-232 ports 3 and
// 4 with the handshake set, the RTS/CTS handshake on the board's pins. Any thread may send: the
// Modbus slave of the port's receive task, the device function blocks, the extension bus with a
// module's answer.
#pragma once
#include "lzs/lzs_types.h"

// Sends `tx_num` bytes on port `id` (1-4) after `time_delay` x 10 ms. With the handshake (`duplex`
// 1 on an RS-232 port) it drives RTS to 0 and polls CTS every 10 ms: the data goes out when CTS
// reads 0; after more than `time_out` polls RTS goes back to 1 and nothing is sent. Ports 1 and 2
// (RS-485) send nothing with that setting. Returns what the write returned; 0 when nothing was
// sent (nothing to send, the port is closed, the handshake timed out).
int us_tx(int id, const u8* tx_buf, int tx_num);
