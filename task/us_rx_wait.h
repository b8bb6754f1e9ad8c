// The waits, the frame assembly buffer and the protocol of a serial port's receive task.
#pragma once
#include "lzs/lzs_types.h"
#include "task/us_rx_task.h"

enum : int { kUsReady = 1, kUsWoken = 2 };

// Waits up to `ms` (-1: without limit) for input on `fd` (none when negative), a wake-up of the
// port or, with `out`, room on the line for waiting output. Returns kUsReady and kUsWoken bits; a
// hang-up or error of the line counts as input, so that the read reports it, and room counts as a
// wake-up. An interrupted wait returns 0, as a time-out does.
int us_rx_wait(int port, int fd, int ms, bool out = false);

// Appends a read to the assembly buffer; a buffer that would overflow is emptied instead (false).
bool us_rx_append(UsRxState& st, const u8* data, int n);

// Protocols of a port's settings: 0 free, 1 Modbus RTU, 2 Modbus ASCII, 3 DNP3, 4 idle.
enum : u8 { kUsProtoFree = 0, kUsProtoRtu = 1, kUsProtoAscii = 2, kUsProtoDnp3 = 3 };
// The protocol port `port` runs: DNP3 when the DNP3 channel record's port byte names the port
// (port + 2), else `protocol`.
u8 us_rx_protocol(int port, u8 protocol);
