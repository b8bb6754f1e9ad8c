/*
 * Each function copies bytes under its port's mutex and lets go of it before us_tx or the wake-up,
 * so a slow line never blocks the other users of the buffer. A transmission leaves in the caller's
 * thread, or through a one-entry slot per port that us_rtx_queue fills and us_rtx_flush empties.
 * The slot keeps its own copy, so tx_buf may be rewritten while it waits.
 */
#include "task/us_rtx_buf.h"

#include <algorithm>
#include <cstring>

#include "task/us_reopen.h"
#include "task/us_tx.h"

UsRTxBuf us_rtx_buf[4];

namespace {

std::mutex rtxLock_l[4];

// A transmission handed to the port's receive task, under the port's lock.
struct Queued {
  bool waiting;
  u16 num;
  u8 frame[kUsRtxSize];
};
Queued queued_l[4];

bool ValidId(int id) { return id >= 1 && id <= 4; }

}  // namespace

// A bad id yields port 1's mutex. The mutex is not recursive: a holder must not call the functions
// below for that port.
std::mutex& us_rtx_lock(int id) { return rtxLock_l[ValidId(id) ? id - 1 : 0]; }

void us_rtx_store(int id, const u8* data, u16 count) {
  if (!ValidId(id)) return;
  count = std::min(count, kUsRtxSize);
  std::lock_guard<std::mutex> lk(rtxLock_l[id - 1]);
  UsRTxBuf& b = us_rtx_buf[id - 1];
  if (count) std::memcpy(b.rx_buf, data, count);
  // Bytes past `count` stay from earlier reads; only rx_num marks what is current.
  b.rx_num = count;
}

bool us_rtx_read(int id, u16 index, u8* data, u16* count) {
  if (!ValidId(id) || index >= kUsRtxSize) return false;
  std::lock_guard<std::mutex> lk(rtxLock_l[id - 1]);
  const UsRTxBuf& b = us_rtx_buf[id - 1];
  if (data) *data = b.rx_buf[index];
  if (count) *count = b.rx_num;
  return true;
}

bool us_rtx_write(int id, u16 index, u8 data) {
  if (!ValidId(id) || index >= kUsRtxSize) return false;
  std::lock_guard<std::mutex> lk(rtxLock_l[id - 1]);
  us_rtx_buf[id - 1].tx_buf[index] = data;
  return true;
}

int us_rtx_send(int id, u16 len) {
  if (!ValidId(id)) return 0;
  u8 frame[kUsRtxSize];
  const u16 n = std::min(len, kUsRtxSize);
  {
    std::lock_guard<std::mutex> lk(rtxLock_l[id - 1]);
    us_rtx_buf[id - 1].tx_num = n;
    std::memcpy(frame, us_rtx_buf[id - 1].tx_buf, n);
  }
  // The transmission may wait for its delay and handshake: the buffer is free meanwhile.
  return us_tx(id, frame, n);
}

bool us_rtx_queue(int id, u16 len) {
  if (!ValidId(id) || len == 0 || len > kUsRtxSize) return false;
  {
    std::lock_guard<std::mutex> lk(rtxLock_l[id - 1]);
    Queued& q = queued_l[id - 1];
    if (q.waiting) return false;
    UsRTxBuf& b = us_rtx_buf[id - 1];
    b.tx_num = len;
    std::memcpy(q.frame, b.tx_buf, len);
    q.num = len;
    q.waiting = true;
  }
  // The slot is filled before the wake-up, so the woken pass finds it.
  us_rx_wake(id);
  return true;
}

int us_rtx_flush(int id) {
  if (!ValidId(id)) return 0;
  u8 frame[kUsRtxSize];
  u16 n = 0;
  {
    std::lock_guard<std::mutex> lk(rtxLock_l[id - 1]);
    Queued& q = queued_l[id - 1];
    if (!q.waiting) return 0;
    n = q.num;
    std::memcpy(frame, q.frame, n);
    // Freed before sending, so the next transmission can queue during us_tx; a failed send is not
    // retried.
    q.waiting = false;
  }
  return us_tx(id, frame, n);
}
