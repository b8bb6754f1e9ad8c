// The receive task of the earlier board's serial ports 1-3 (thread body us_rx_task, task/us_rx_task.h).
// The port's protocol and role are read once, when the task starts; only the DNP3 channel can
// still take the port over (its port byte names the port). Every wait for input lasts at most
// 30 ms, and 30 ms without input empty the frame assembly buffer. By protocol:
//   0 free: each read raises the interrupt event "US<port - 1>_RX"; the bytes are not kept;
//   1 Modbus RTU: frames of at least 7 bytes to the slave (rtu_slave_rx: the configuration service,
//     the online protocol, the lenient slave handler, pass-through to an extension module), or,
//     as a master, replies of at least 5 bytes for the exchange of the port's transmit task;
//   2 Modbus ASCII: slave only, frames of at least 6 characters;
//   3 DNP3: the bytes go to the DNP3 receive ring;
//   any other: what arrives is read and dropped.
#pragma once
#include "init/sys_para.h"
#include "lzs/lzs_types.h"
#include "task/us_rx_task.h"

constexpr int kUsGapMs = 30;           // silence that ends a frame
constexpr int kUsSlaveMinBytes = 7;    // a slave request is not looked at with fewer bytes
constexpr int kUsMasterMinBytes = 5;   // nor a master reply (a reply to a read of up to 8 bits has 6)
constexpr int kUsAsciiMinChars = 6;

// A port's receive task: its frame assembly and the settings read at its start.
struct UsRxPort {
  UsRxState rx;
  u8 protocol = 0;
  u8 state = 0;           // 0 slave, any other value master
  i64 gap_end_ns = 0;     // monotonic time at which the bytes gathered so far are dropped
};

// Takes the port's descriptor and reads its settings once. False (with "US(<port>) OPEN err") when
// the port is not open or the settings cannot be read.
bool us_rx_begin(UsRxPort& st, int port);
// One pass: one wait for input and what the port's protocol does with it (a UsPass value).
int us_rx_port_pass(UsRxPort& st);
// What the `n` bytes of one read do on a Modbus RTU port: appended to the assembly buffer (one
// that would overflow is emptied instead: kUsPassDropped), then, as a slave, a whole frame for the
// port's station (`cfg`) answered, or, as a master, a whole reply handed to the port's exchange
// (kUsPassJobDone when taken). A UsPass value.
int us_rx_rtu(UsRxPort& st, const u8* data, int n, const UsartConfig& cfg);
