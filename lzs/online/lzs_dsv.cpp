/*
 * Queues one-shot callbacks by handle and packs their records back to back into one buffer, lowest
 * handle first.
 */
#include "lzs/online/lzs_dsv.h"

static tLzsDsvCallback slots_l[kLzsDsvSlots];
static u8 handles_l = 0;

void LzsDsvInitDataServer() {
  for (auto& s : slots_l) s = nullptr;
  handles_l = 0;
}

u8 LzsDsvGetEventHandle() { return handles_l < kLzsDsvSlots ? handles_l++ : kLzsDsvNoHandle; }

u8 LzsDsvSignalEvent(u8 conn, tLzsDsvCallback callback, u8 handle) {
  if (!callback || handle >= handles_l) return 0;
  slots_l[handle] = callback;
  return 255;
}

u16 LzsDsvExecEventHdlr(u8 conn, u8* buf, u16 room, u8 mode) {
  u16 total = 0;
  for (u8 h = 0; h < handles_l && room; ++h) {
    tLzsDsvCallback cb = slots_l[h];
    if (!cb) continue;
    // Emptied before the call, so that a callback signalling its own handle again stays queued for
    // the next pass.
    slots_l[h] = nullptr;
    u16 n = cb(conn, buf + total, room, mode);
    if (n == kLzsDsvNoRoom) {
      slots_l[h] = cb;
      // A smaller record from a later slot may still fit.
      continue;
    }
    if (n > room) n = room;  // a callback never writes more than the room it was given
    total = u16(total + n);
    room = u16(room - n);
  }
  return total;
}
