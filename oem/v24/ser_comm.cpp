/*
 * Forwards reads and writes to the session ring; the other calls are stubs returning 0.
 */
#include "oem/v24/ser_comm.h"

#include "oem/v24/vexa_ring.h"

u16 SerOpenComm() { return 0; }
u8 SerCloseComm(u16) { return 0; }
u8 SerFlushComm() { return 0; }
u8 SerSetTimeout(u32, u32) { return 0; }

u8 SerGetCommError(u16, ComStat* stat) {
  // Both queue counts read 0 even while bytes wait.
  if (stat) *stat = {};
  return 0;
}

int SerReadComm(u16, void* buf, int n) { return vexa_read(buf, n); }

int SerWriteComm(u16, const void* buf, int n) { return vexa_send(static_cast<const u8*>(buf), n); }
