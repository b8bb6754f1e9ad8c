// The kernel's byte channel: reads the online receive ring and hands raw bytes to the link that
// owns the session, through the session's output queue (vexa_ring.h). The device id is accepted
// and ignored throughout.
#pragma once
#include "lzs/lzs_types.h"

struct ComStat {
  u8 status;
  u16 cbInQue;
  u16 cbOutQue;
};

u16 SerOpenComm();
u8 SerCloseComm(u16 id);
u8 SerFlushComm();
u8 SerSetTimeout(u32 interval, u32 total);
u8 SerGetCommError(u16 id, ComStat* stat);
// Unread bytes of the current session, up to n; 0 when there are none. Never waits.
int SerReadComm(u16 id, void* buf, int n);
// Queues the bytes for the owner's link without waiting: `n`, or a negative value when no link
// owns the session or the session was dropped because its peer does not read.
int SerWriteComm(u16 id, const void* buf, int n);
