// The free-mode buffers of serial ports 1-4: in free mode the port's receive task stores each
// read here, and the IEC program reads it and fills and sends the transmit side through the
// device function blocks (on the kernel thread). Each port's buffer is held under its own lock;
// the functions below take it.
#pragma once
#include <mutex>

#include "lzs/lzs_types.h"

constexpr u16 kUsRtxSize = 512;

struct UsRTxBuf {
  u16 rx_num;  // bytes of the last free-mode read
  u16 tx_num;  // bytes of the last transmission started
  u8 rx_buf[kUsRtxSize];
  u8 tx_buf[kUsRtxSize];
};
static_assert(sizeof(UsRTxBuf) == 1028);

// Ports 1-4 (index = port - 1), each under us_rtx_lock(port).
extern UsRTxBuf us_rtx_buf[4];
std::mutex& us_rtx_lock(int id);

// Receive task: the bytes of one read (`count` up to 512; 0 after a failed read) replace the
// receive side.
void us_rtx_store(int id, const u8* data, u16 count);

// Byte `index` of the receive side and the count of the last read. False for a bad port or an
// index outside the buffer (nothing is written then).
bool us_rtx_read(int id, u16 index, u8* data, u16* count);
// Stores `data` at `index` of the transmit side. False for a bad port or index.
bool us_rtx_write(int id, u16 index, u8 data);
// Sends the first `len` bytes of the transmit side (at most 512; `tx_num` becomes that count)
// with us_tx. The result of us_tx; 0 for a bad port or nothing to send.
int us_rtx_send(int id, u16 len);

// A transmission for the port's receive task, so that the caller never waits for the line: a copy
// of the first `len` bytes of the transmit side (`tx_num` becomes `len`), which the task sends
// with us_tx on its next pass (it is woken for it). False, and nothing queued, for a bad port, a
// length outside 1-512 or while the port's previous transmission still waits.
bool us_rtx_queue(int id, u16 len);
// The port's receive task: sends the transmission that waits, if any. The result of us_tx; 0
// when none waits.
int us_rtx_flush(int id);
