// Frame boundaries in the TCP byte streams of the online listener and the DNP3 listener. Each
// function looks only at the bytes it is given.
#pragma once
#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

// An online-protocol block: 7-byte header (4 bytes not evaluated, u16 little-endian length of what
// follows, flags), then `length` bytes. Its total size, or 0 while the header is incomplete.
std::size_t vexa_block_len(std::span<const u8> data);

// Blocks of at most this size are stored into the kernel's receive ring whole; a longer block
// cannot be whole in the ring and is passed on as it arrives.
constexpr std::size_t kVexaWholeBlock = 1023;

// Splits a connection's byte stream into what goes to the kernel's receive ring: each block up to
// kVexaWholeBlock bytes once it has arrived completely, a longer one piece by piece.
struct VexaFramer {
  std::size_t stream_left = 0;  // bytes of a long block still to pass on as they come
  // The next piece at the front of `data` to store (0 when more bytes are needed first).
  std::size_t next(std::span<const u8> data);
  void reset() { stream_left = 0; }
};

// A DNP3 link frame: 0x05 0x64, length L (control, addresses and user data), control, destination
// (2), source (2), header CRC (2), then L - 5 user data bytes in blocks of 16, each followed by its
// CRC. Returns the frame's total size once its 10-byte header is there and its CRC holds, 0 while
// the header is incomplete, -1 when the bytes do not begin a link frame (no 0x05 0x64 start, or a
// sound header with L below 5), and kSdnpBadHeader when the header's CRC does not hold: its length
// byte cannot be trusted.
int sdnp_frame_len(std::span<const u8> data);
constexpr int kSdnpFrameMax = 292;  // L = 255
constexpr int kSdnpBadHeader = -2;

// Cuts a DNP3 connection's byte stream into link frames. A stream that does not begin with a link
// frame, or goes on after one with something else, is not DNP3 (kClose). A header whose CRC does
// not hold is dropped, and the bytes after it up to the next 0x05 0x64 with it: the next frame
// must begin within the longest frame's length from the bad header, or the stream is not DNP3.
struct SdnpFramer {
  enum Cut : u8 {
    kMore,   // nothing to take until more bytes are there
    kFrame,  // a whole frame of `n` bytes
    kSkip,   // `n` bytes to drop
    kClose,  // not DNP3
  };
  struct Step {
    Cut cut;
    std::size_t n;
  };
  bool hunting = false;  // looking for the next frame after a bad header
  std::size_t left = 0;  // bytes that may still be dropped meanwhile
  // What to do with the front of `data`.
  Step next(std::span<const u8> data);
  void reset() { hunting = false; }
};
