/*
 * Builds and decodes bus frames and moves them through one device descriptor held in an atomic,
 * which fc_open fills and fc_close empties. The transfer calls do not consult that atomic: a
 * caller fetches the descriptor with get_fc_fd and passes it in, so fc_open must come first. fc_tx
 * pauses and then hands over to fc_write, while fc_read uses fc_wait_readable between the pieces
 * of a frame.
 */
#include "legacy/drivers/fc_dev.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/shared_bytes.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr u32 kIdMask = 0x7FF;
constexpr u32 kRtrBit = 0x80000000;
constexpr u32 kDlcShift = 2, kDlcMask = 0xF;
constexpr int kPieceWaitMs = 20;  // the rest of a frame that arrives in parts

std::atomic<int> fc_fd{-1};

void Pause(int ms) {
  timespec t{ms / 1000, long(ms % 1000) * 1000000L};
  // nanosleep puts the unslept time back into t, so a signal resumes the pause instead of
  // restarting it.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

FcFrame fc_frame_make(u32 id, bool rtr, std::span<const u8> data) {
  FcFrame f{};
  const std::size_t n = std::min<std::size_t>(data.size(), 8);
  LeSet32(f.head, (id & kIdMask) | (rtr ? kRtrBit : 0));
  // Eight data bytes give 8 << 2 = 0x20; the two bits below the length stay 0.
  LeSet32(f.ctrl, u32(n) << kDlcShift);
  if (n) std::memcpy(f.data, data.data(), n);
  return f;
}

u32 fc_frame_id(const FcFrame& f) { return LeGet32(f.head) & kIdMask; }
bool fc_frame_rtr(const FcFrame& f) { return (LeGet32(f.head) & kRtrBit) != 0; }
std::size_t fc_frame_len(const FcFrame& f) {
  return std::min<std::size_t>((LeGet32(f.ctrl) >> kDlcShift) & kDlcMask, 8);
}

int fc_open() {
  const int fd = open(kFcDevPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::printf("Can't Open /dev/can device: %s\n", std::strerror(errno));
    std::fflush(stdout);
    return 0;
  }
#if !RTU_BOARD_at91
  // The host board's device is a pseudo-terminal: raw, so that every byte passes unchanged.
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
#endif
  // The new descriptor is published before the old one is closed; a copy fetched before a reopen
  // is stale afterwards.
  const int old = fc_fd.exchange(fd);
  if (old >= 0) close(old);
  return 1;
}

int get_fc_fd() { return fc_fd.load(); }

void fc_close() {
  const int fd = fc_fd.exchange(-1);
  if (fd >= 0) close(fd);
}

int fc_wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  if (r > 0 && !(p.revents & POLLIN)) return -1;  // hung up or invalid
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int fc_read(int fd, FcFrame* frame) {
  if (fd < 1 || !frame) return 0;
  auto* out = reinterpret_cast<u8*>(frame);
  std::size_t got = 0;
  while (got < sizeof *frame) {
    const ssize_t n = read(fd, out + got, sizeof *frame - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error after some bytes gives the short count, so callers must compare the
    // result with 16.
    if (n <= 0) return got ? int(got) : -1;
    got += std::size_t(n);
    // The limit applies to each gap between pieces, not to the whole frame.
    if (got < sizeof *frame && fc_wait_readable(fd, kPieceWaitMs) != 1) break;
  }
  return int(got);
}

int fc_write(int fd, const FcFrame* frame) {
  if (fd < 1 || !frame) return 0;
  const auto* in = reinterpret_cast<const u8*>(frame);
  std::size_t put = 0;
  while (put < sizeof *frame) {
    const ssize_t n = write(fd, in + put, sizeof *frame - put);
    if (n < 0 && errno == EINTR) continue;
    // Unlike fc_read, a failure midway gives -1 even when some bytes already went out.
    if (n <= 0) return -1;
    put += std::size_t(n);
  }
  return int(put);
}

int fc_tx(int fd, const FcFrame* frame) {
  if (fd < 1) return 0;
  const u16 delay = SYS_PARA_ADDR ? SharedGet16(SYS_PARA_ADDR->fc.time_delay) : 0;
  // A setting of 5 blocks the calling thread for 50 ms.
  if (delay) Pause(int(delay) * 10);
  return fc_write(fd, frame);
}
