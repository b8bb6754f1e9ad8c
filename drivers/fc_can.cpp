/*
 * Packs identifiers and data into 16-byte tCanWire records and unpacks them again, on a socket
 * that the caller opened and still owns. Plain write and read carry the records, so the same code
 * serves both backends. Opening and closing the bus are separate from the socket: they check the
 * device name and pass the work to the backend's fc_link.
 */
#include "drivers/fc_can.h"

#include <errno.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "init/trace.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

void Pause(int ms) { poll(nullptr, 0, ms); }

}  // namespace

int make_can_dev(int id, char* dev, std::size_t size) {
  if (id < 1 || !dev || size < 2) return 0;
  // snprintf returns the length of the whole name even when it was cut, so "can0" needs a size of
  // at least 5.
  const int n = std::snprintf(dev, size, "can%d", id - 1);
  return n > 0 && std::size_t(n) < size ? 1 : 0;
}

int fc_write_frame(int sock, u32 id, int rtr, const u8* data, int len) {
  if (len < 0 || len > 8) {
    std::fprintf(stderr, "FC_CAN: frame buffer len err\n");
    return -1;
  }
  tCanWire f{};
  LeSet32(f.can_id, (id & kCanSffMask) | (rtr ? kCanRtrFlag : 0));
  f.len = u8(len);
  if (len && data) std::memcpy(f.data, data, std::size_t(len));
  for (;;) {
    const ssize_t n = write(sock, &f, sizeof f);
    if (n == ssize_t(sizeof f)) return len;
    std::printf("write id(%x) dlc[%d] err %d\n", id, len, n < 0 ? errno : 0);
    std::fflush(stdout);
    if (n < 0 && errno == EINTR) {
      Pause(500);
      continue;
    }
    if (n < 0 && errno == ENOBUFS) {
      pollfd p{sock, POLLOUT, 0};
      poll(&p, 1, 1000);
    }
    return -1;
  }
}

int fc_read_frame(int sock, u32* id, u8* data, int max) {
  tCanWire f{};
  ssize_t n;
  do {
    n = read(sock, &f, sizeof f);
  } while (n < 0 && errno == EINTR);
  if (n != ssize_t(sizeof f)) return -1;  // an error, the end, or a record of another size
  const u32 word = LeGet32(f.can_id);
  // The flag is tested before the mask removes it: the word 0x20000004 would otherwise pass as a
  // data frame with identifier 0x004.
  if (word & kCanErrFlag) return -2;
  if (id) *id = word & kCanSffMask;
  // The length byte comes from the record, so it is capped to the 8 bytes that f.data holds.
  int len = f.len > 8 ? 8 : f.len;
  if (len > max) {
    std::printf("FC_CAN: read frame len>8 err\n");
    std::fflush(stdout);
    len = max < 0 ? 0 : max;
  }
  if (len && data) std::memcpy(data, f.data, std::size_t(len));
  return len;
}

int fc_wait_frame(int sock, int ms) {
  pollfd p{sock, POLLIN, 0};
  int r;
  do {
    // poll also counts a hang-up or a socket error as ready, so after a 1 the read can still give
    // -1.
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

namespace {

// The name checks of fc_open and fc_close: "can" in any case, then the digit 0. True, or false
// after the trace of the failing check with `verb` ("open" or "close").
bool DevOk(const char* dev, const char* verb) {
  if (!dev || std::strlen(dev) != 4) {
    trace("can: %s dev name len err\n", verb);
    return false;
  }
  if (strncasecmp(dev, "can", 3) != 0) {
    trace("can: %s dev name err\n", verb);
    return false;
  }
  if (dev[3] != '0') {
    trace("can: %s id err\n", verb);
    return false;
  }
  return true;
}

}  // namespace

int fc_open(const char* dev, const FcConfig* config) {
  if (!DevOk(dev, "open")) return 0;
  if (config && fc_link(dev, true, LeGet32(config->baud))) return 1;
  trace("can: open system err\n");
  return 0;
}

int fc_close(const char* dev) {
  if (!DevOk(dev, "close")) return 0;
  if (fc_link(dev, false, 0)) return 1;
  trace("can: close system err\n");
  return 0;
}
