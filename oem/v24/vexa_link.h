// The link side of the online session's output: a link's own task takes the kernel's queued
// replies (vexa_tx_take, vexa_ring.h) and writes them to its socket or serial port without ever
// waiting; what the link does not take at once stays with the task until the link has room.
#pragma once
#include <array>

#include "lzs/lzs_types.h"
#include "oem/v24/vexa_ring.h"

// A link whose task waits on an eventfd: the wake-up function (tVexaWakeFn) adds one to it.
struct tVexaEventLink {
  int fd = -1;
};
void vexa_wake_event(void* link);

enum class VexaTx {
  kIdle,   // everything queued has gone out
  kBusy,   // the link took no more for now: drain again once it has room
  kEnded,  // the session is no longer current (ended or dropped): nothing more goes out for it
  kFailed  // the link failed
};

// Output of one session on its way out of one link; used by the link's task only.
struct VexaTxPipe {
  // Moves the queued output of `session` to the link: `put(buf, len)` writes what the link takes
  // now and returns that count (0 when it takes nothing now), or -1 when the link failed.
  template <class Put>
  VexaTx Drain(u32 session, Put put) {
    if (vexa_tx_take(session, nullptr, 0) < 0) {
      Reset();
      return VexaTx::kEnded;
    }
    for (;;) {
      if (at == end) {
        const int n = vexa_tx_take(session, buf.data(), int(buf.size()));
        if (n <= 0) return n < 0 ? Drop(VexaTx::kEnded) : VexaTx::kIdle;
        at = 0;
        end = n;
      }
      const int w = put(buf.data() + at, end - at);
      if (w < 0) return Drop(VexaTx::kFailed);
      if (w == 0) return VexaTx::kBusy;
      at += w;
    }
  }
  bool Busy() const { return at < end; }
  void Reset() { at = end = 0; }

  std::array<u8, 2048> buf{};
  int at = 0, end = 0;

 private:
  VexaTx Drop(VexaTx why) {
    Reset();
    return why;
  }
};
