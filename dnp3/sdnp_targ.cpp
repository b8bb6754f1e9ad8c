// The DNP3 target layer: what the stack needs of the controller. Bytes come from the DNP3 receive
// ring; frames go out on the TCP connection of their master or on the configured serial port,
// chosen by the channel record's port byte at every frame; the clocks; wire byte order.
#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dnp3/sdnp_clock.h"
#include "dnp3/sdnp_ring.h"
#include "dnp3/stack/tmwtarg.h"
#include "drivers/us_driver.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/generation.h"

namespace {

// Idle characters between frames on a serial line; the earlier board's target sets none.
constexpr u32 kCharTimesBetweenFrames = kLegacyGeneration ? 0 : 4;

}  // namespace

void tmwtarg_initConfig(TmwTargConfig* config) {
  config->numCharTimesBetweenFrames = kCharTimesBetweenFrames;
  config->interCharTimeout = 0;
}

void* tmwtarg_initChannel(const void* userConfig, TmwTargConfig*, DnpChannel*) {
  return const_cast<void*>(userConfig);
}
bool tmwtarg_openChannel(void*) { return true; }  // the sockets and ports belong to their own tasks
void tmwtarg_closeChannel(void*) {}
void tmwtarg_deleteChannel(void*) {}
const char* tmwtarg_getChannelName(void*) { return "Unknown"; }
u32 tmwtarg_getTransmitReady(void*) { return 0; }

// By the channel record's port byte: 1 and 2 the TCP connection of the frame's master on eth0 or
// eth1, 3 to 5 serial ports 1 to 3; a frame for no connection is dropped.
bool tmwtarg_transmit(void* context, const u8* frame, u16 numBytes) {
  const u8 port = std::atomic_ref<u8>(*static_cast<u8*>(context)).load(std::memory_order_relaxed);
  if (port == 1 || port == 2)
    sdnp_link_send(port - 1, frame, numBytes);
  else if (port >= 3 && port <= 5)
    us_write(port - 2, frame, numBytes);
  return true;
}

bool tmwtarg_transmitUDP(void*, u8, const u8*, u16) { return false; }

// Milliseconds on the monotonic clock from the first call: never stepped by a clock setting.
u32 tmwtarg_getMSTime() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const u64 ms = u64(ts.tv_sec) * 1000 + u64(ts.tv_nsec) / 1000000;
  static const u64 first = ms;
  return u32(ms - first);
}

void tmwtarg_getDateTime(DnpTime* time) {
  const bool genuine = time->genuineTime;
  *time = DnpTime{};
  time->genuineTime = genuine;
  SdnpClock c;
  if (!sdnp_clock_get(c)) {
    time->invalid = true;
    return;
  }
  time->hour = c.hour;
  time->minutes = c.minute;
  time->mSecsAndSecs = u16(c.second * 1000);
  time->year = u16(c.year + 2000);
  time->month = c.month;
  time->dayOfMonth = c.day;
  time->dayOfWeek = c.week;
}

void tmwtarg_startTimer(u32 timeout, TmwTimerCallback callback, void* param) {
  tmwpltmr_startTimer(timeout, callback, param);
}
void tmwtarg_cancelTimer(void* param) { tmwpltmr_cancelTimer(param); }

u8 tmwtarg_get8(const u8* src) { return src[0]; }
u16 tmwtarg_get16(const u8* src) { return LeGet16(src); }
u32 tmwtarg_get24(const u8* src) { return LeGet16(src) | u32(src[2]) << 16; }
u32 tmwtarg_get32(const u8* src) { return LeGet32(src); }
u64 tmwtarg_get64(const u8* src) { return LeGet64(src); }
float tmwtarg_getSFloat(const u8* src) {
  const u32 bits = LeGet32(src);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
void tmwtarg_store8(u8 val, u8* dst) { dst[0] = val; }
void tmwtarg_store16(u16 val, u8* dst) { LeSet16(dst, val); }
void tmwtarg_store24(u32 val, u8* dst) {
  LeSet16(dst, u16(val));
  dst[2] = u8(val >> 16);
}
void tmwtarg_store32(u32 val, u8* dst) { LeSet32(dst, val); }
void tmwtarg_store64(u64 val, u8* dst) { LeSet64(dst, val); }
void tmwtarg_storeSFloat(float val, u8* dst) {
  u32 bits;
  std::memcpy(&bits, &val, 4);
  LeSet32(dst, bits);
}

// No dynamic memory.
void* tmwtarg_alloc(u32) { return nullptr; }
void tmwtarg_free(void*) {}
char* tmwtarg_appendString(char*, const char*) { return nullptr; }

int tmwtarg_snprintf(char* buf, u32 count, const char* format, ...) {
  if (!buf || count == 0) return 0;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, count, format, ap);
  va_end(ap);
  if (n < 0) return 0;
  return n < int(count) ? n : int(count - 1);
}

u32 tmwtarg_random32() {
  u32 v = 0;
  while (v == 0)
    if (getrandom(&v, sizeof v, 0) != sizeof v) v = 0;
  return v;
}
