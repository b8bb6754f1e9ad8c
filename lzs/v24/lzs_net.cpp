#include "lzs/v24/lzs_net.h"

#include "lzs/gen_profile.h"

#include <algorithm>
#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_tick.h"
#include "oem/v24/ser_comm.h"
#include "oem/v24/vexa_ring.h"

u8* pRecDataBuff_g = nullptr;  // where the next data byte goes
u32 dwRecBuffSize_g = 0;       // armed size
u16 iComDev_g = 0;
u8* pResponseDataBuffer_g = nullptr;
u8 fUsedStaticSendMemory = 0;
u8 staticSendMemory[kNetStaticSendSize];

static_assert(kNetMaxSendSize + kNetFrameHeader <= u32(kVexaTxFrameMax), "every frame fits the output queue");

namespace {

constexpr u32 kHeaderLen = 7;

// Where the receive stands in the byte stream.
enum class Rx : u8 { kHeader, kExtra, kData, kSkip };

struct RxState {
  Rx state = Rx::kHeader;
  u8 hdr[kHeaderLen]{};
  u32 hdrLen = 0;
  u32 remaining = 0;        // data bytes (or skipped bytes) of the block still to come
  bool last = false;        // the block in progress ends its message
  bool skipMsg = false;     // skip blocks until one that ends its message has been skipped
  bool msgStarted = false;  // blocks of an unfinished message have been taken
  // Armed target.
  u8* start = nullptr;
  u32 used = 0;
  u8 type = 0;
  u32 timeout = 0;
  u32 lastProgress = 0;
  bool phaseLost = false;       // the session changed under an armed data phase
  bool sessionChanged = false;  // not yet reported by NetCheckSession
  int leftCommand = -1;         // NetLeftCommand
};
RxState rx_l;

// The message in progress is given up: what is left of it is skipped. A header begun after the
// end of a message belongs to the next one and is kept, unless the peer stalled in it (`stalled`).
void Abandon(bool stalled) {
  switch (rx_l.state) {
    case Rx::kData:
    case Rx::kExtra:
      rx_l.remaining += rx_l.state == Rx::kExtra;
      rx_l.state = Rx::kSkip;
      rx_l.skipMsg = true;  // until the block that ends the message has gone by
      break;
    case Rx::kHeader:
      if (rx_l.msgStarted || (stalled && rx_l.hdrLen)) rx_l.skipMsg = true;
      break;
    case Rx::kSkip:
      break;
  }
  rx_l.msgStarted = false;
}

// A transport error inside the block whose header has just been read: skip the block's `rest`
// bytes and, unless it ended its message, the blocks after it up to the one that does.
u8 Fail(u32 rest) {
  rx_l.state = Rx::kSkip;
  rx_l.remaining = rest;
  rx_l.skipMsg = true;
  rx_l.msgStarted = false;
  return kNetRxError;
}

// The command code of the last whole message in `n` unread bytes that begin with a block header;
// -1 when there is none.
int LastCommand(const u8* b, int n) {
  int last = -1, first = -1;
  bool start = true;
  for (int at = 0; at + int(kHeaderLen) <= n;) {
    const int len = LeGet16(b + at + 4);
    const u8 flags = b[at + 6];
    const int extra = (flags & 0xF0) != 0;
    if (len < extra || at + int(kHeaderLen) + len > n) break;
    if (start) first = len > extra ? b[at + kHeaderLen + extra] : -1;
    start = (flags & 0x0F) == 0x0F;
    if (start) last = first;
    at += int(kHeaderLen) + len;
  }
  return last;
}

// Adopts a new session: nothing of the one before is kept. Only NetCheckSession adopts, at the
// start of a command-server pass, so that a pass never mixes the bytes of two sessions: until
// then the ring reads nothing of the new one. What the session before left unread is only looked
// at: its last whole message, when the kernel stood between messages.
void Sync() {
  u8 tail[kVexaRxSize];
  int n = 0;
  if (!vexa_sync(tail, int(sizeof tail), &n)) return;
  const bool between = rx_l.state == Rx::kHeader && rx_l.hdrLen == 0 && !rx_l.msgStarted && !rx_l.skipMsg;
  rx_l.leftCommand = between ? LastCommand(tail, n) : -1;
  bool armed = rx_l.start != nullptr;
  rx_l.state = Rx::kHeader;
  rx_l.hdrLen = 0;
  rx_l.remaining = 0;
  rx_l.skipMsg = rx_l.msgStarted = false;
  rx_l.used = 0;
  pRecDataBuff_g = rx_l.start;
  rx_l.phaseLost = armed && rx_l.type == kNetTypeData;
  rx_l.sessionChanged = true;
}

// Nothing more to read now: a data phase without a byte for its time-out has failed.
u8 Idle(u32 now) {
  if (rx_l.start && rx_l.timeout && now - rx_l.lastProgress > rx_l.timeout) {
    Abandon(true);
    rx_l.lastProgress = now;
    return kNetRxError;
  }
  return kNetRxPending;
}

}  // namespace

u8 NetInitialize(u8 mode) {
  if (mode > 2) return 0;
  iComDev_g = SerOpenComm();
  if (mode == 0) {
    rx_l = RxState{};
    vexa_sync();
  } else {
    Abandon(false);
  }
  rx_l.start = pRecDataBuff_g = nullptr;
  dwRecBuffSize_g = rx_l.used = rx_l.timeout = 0;
  rx_l.type = 0;
  rx_l.phaseLost = false;
  return 0;
}

u8 NetShutDown(u8) {
  SerCloseComm(iComDev_g);
  return 0;
}

u8 NetRecData(u8* buf, u32 size, u8 type, u32 timeout) {
  Abandon(false);
  rx_l.start = pRecDataBuff_g = buf;
  dwRecBuffSize_g = buf ? size : 0;
  rx_l.used = 0;
  rx_l.type = type;
  rx_l.timeout = timeout;
  rx_l.phaseLost = false;
  rx_l.lastProgress = LzsEnvMonotonicMs();
  return 0;
}

u32 NetGetRxCount() { return rx_l.used; }

u8 NetCheckSession() {
  Sync();
  bool changed = rx_l.sessionChanged;
  rx_l.sessionChanged = false;
  return changed ? 255 : 0;
}

int NetLeftCommand() { return rx_l.leftCommand; }

u8 NetGetRxStatus() {
  u32 now = LzsEnvMonotonicMs();  // time-outs never run on the smoothed tick
  if (rx_l.phaseLost) {
    rx_l.lastProgress = now;
    rx_l.phaseLost = false;
    return kNetRxError;
  }
  u8 scratch[256];
  for (;;) {
    switch (rx_l.state) {
      case Rx::kHeader: {
        int n = vexa_read(rx_l.hdr + rx_l.hdrLen, int(kHeaderLen - rx_l.hdrLen));
        if (n <= 0) return Idle(now);
        rx_l.lastProgress = now;
        rx_l.hdrLen += u32(n);
        if (rx_l.hdrLen < kHeaderLen) continue;
        rx_l.hdrLen = 0;
        u32 len = LeGet16(rx_l.hdr + 4);
        u8 flags = rx_l.hdr[6];
        rx_l.last = (flags & 0x0F) == 0x0F;
        if (rx_l.skipMsg) {
          rx_l.state = Rx::kSkip;
          rx_l.remaining = len;
          continue;
        }
        bool extra = (flags & 0xF0) != 0;
        // The extra byte is counted in the length, so a block announcing it needs a length of 1 at least.
        if (extra && len == 0) return Fail(0);
        u32 data = len - extra;
        if (data > dwRecBuffSize_g - rx_l.used) return Fail(len);
        rx_l.remaining = data;
        rx_l.state = extra ? Rx::kExtra : Rx::kData;
        continue;
      }
      case Rx::kExtra: {
        int n = vexa_read(scratch, 1);
        if (n <= 0) return Idle(now);
        rx_l.lastProgress = now;
        rx_l.state = Rx::kData;
        continue;
      }
      case Rx::kData: {
        if (rx_l.remaining) {
          int n = vexa_read(pRecDataBuff_g, int(std::min<u32>(rx_l.remaining, 0x7FFF)));
          if (n <= 0) return Idle(now);
          rx_l.lastProgress = now;
          pRecDataBuff_g += n;
          rx_l.used += u32(n);
          rx_l.remaining -= u32(n);
          continue;
        }
        rx_l.state = Rx::kHeader;
        rx_l.msgStarted = !rx_l.last;
        if (NetSendAck() != 0) {
          if (!rx_l.last) rx_l.skipMsg = true;
          rx_l.msgStarted = false;
          return kNetRxError;
        }
        return rx_l.last ? kNetRxComplete : kNetRxPending;
      }
      case Rx::kSkip: {
        if (rx_l.remaining) {
          int n = vexa_read(scratch, int(std::min<u32>(rx_l.remaining, sizeof scratch)));
          if (n <= 0) return Idle(now);
          rx_l.lastProgress = now;
          rx_l.remaining -= u32(n);
          continue;
        }
        rx_l.state = Rx::kHeader;
        if (rx_l.last) rx_l.skipMsg = false;
        continue;
      }
    }
  }
}

u8 NetSendAck() {
  u8 ack = kNetAck;
  return SerWriteComm(iComDev_g, &ack, 1) == 1 ? 0 : kNetRxError;
}

u8 NetSendData(const u8* data, u32 size, u8 type, u32) {
  if (size > kNetMaxSendSize) return kNetRxError;
  u32 total = size + kNetFrameHeader;
  tPlcMemPtr block = LzsEnvMemAlloc(total);
  if (block) {
    pResponseDataBuffer_g = LzsPtr(block);
  } else if (kNetStaticSendFallback && total <= kNetStaticSendSize) {
    pResponseDataBuffer_g = staticSendMemory;
    fUsedStaticSendMemory = 255;
  } else {
    return kNetRxError;
  }
  u8* f = pResponseDataBuffer_g;
  LeSet16(f, u16(size + 1));
  f[2] = f[3] = 0;
  f[4] = type;
  if (size) std::memcpy(f + kNetFrameHeader, data, size);
  int written = SerWriteComm(iComDev_g, f, int(total));
  if (block) LzsEnvMemFree(block);
  pResponseDataBuffer_g = nullptr;
  fUsedStaticSendMemory = 0;
  return written == int(total) ? 0 : kNetRxError;
}
