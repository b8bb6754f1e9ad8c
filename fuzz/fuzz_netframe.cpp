// Frame assembly of the network channels on random TCP streams cut at random points: the online
// listener's block framer, the DNP3 listener's frame length and the Modbus TCP slave's `used`,
// each run on a connection's 1024-byte receive buffer as its task runs it. Nothing may crash,
// overrun or stall, and what each channel takes from the stream must not depend on where the
// stream was cut:
//   online  pieces tile the stream; a block of up to 1023 bytes goes out whole and only once it is
//           complete, a longer one as it arrives; exactly the frames of an independent parse of
//           the stream go out, whole-stream reads or not;
//   DNP3    exactly the frames of an independent parse go out (headers whose CRC does not hold
//           skipped, up to the next frame), and the connection is dropped exactly where the
//           stream stops being DNP3;
//   Modbus  `used` ends on a frame boundary (or the block end) and never leaves a whole first
//           frame waiting; a stream of plain requests for the station gets the same replies
//           whatever its cuts.
//
// Input: byte 0 selects the channel (mod 3), bytes 1-4 seed the cut sizes, the rest is the stream.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/modbus.h"
#include "common/regspace.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/net_conn.h"
#include "task/net_frame.h"

namespace {

using Bytes = std::vector<u8>;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Read sizes: all the room the buffer has, or sizes from a small generator (1 to 64, now and
// then up to 1024), never more than the room.
struct Cuts {
  u32 state;
  bool whole;
  std::size_t Next(std::size_t room) {
    if (whole) return room;
    state = state * 1103515245u + 12345u;
    const u32 r = state >> 8;
    const std::size_t n = (r & 0xF00) == 0 ? 1 + r % 1024 : 1 + r % 64;
    return std::min(n, room);
  }
};

// Reads the next piece of the stream into the free room of `in`; false at the end of the stream.
bool Receive(NetRxBuf& in, std::span<const u8> stream, std::size_t& at, Cuts& cuts) {
  if (at == stream.size() || in.full()) return false;
  const std::size_t n = std::min(cuts.Next(NetRxBuf::kSize - in.len), stream.size() - at);
  std::memcpy(in.data + in.len, stream.data() + at, n);
  in.len += n;
  at += n;
  return true;
}

// ---- online blocks ----

struct OnlineOut {
  std::vector<Bytes> blocks;  // blocks passed on completely
  Bytes partial;              // the start of a long block passed on so far
};

OnlineOut OnlineTask(std::span<const u8> stream, Cuts cuts) {
  OnlineOut out;
  NetRxBuf in;
  VexaFramer framer;
  std::size_t at = 0;
  Bytes current;  // the block being passed on
  while (Receive(in, stream, at, cuts)) {
    for (std::size_t piece; (piece = framer.next(in.bytes())) > 0;) {
      Check(piece <= in.len);
      if (current.empty()) {  // a block starts: a short one goes out whole
        const std::size_t total = vexa_block_len(in.bytes());
        Check(total <= kVexaWholeBlock ? piece == total : piece <= total);
      }
      current.insert(current.end(), in.data, in.data + piece);
      in.consume(piece);
      if (framer.stream_left == 0) {
        out.blocks.push_back(current);
        current.clear();
      }
    }
    // A whole block always fits the buffer: a full buffer with nothing to pass would stall.
    Check(!in.full());
  }
  out.partial = current;
  return out;
}

// The blocks of the stream by its header fields alone, and the start of a long last block
// (7 + length above 1023) that has arrived only in part.
OnlineOut OnlineParse(std::span<const u8> s) {
  OnlineOut out;
  std::size_t p = 0;
  while (s.size() - p >= 7) {
    const std::size_t total = 7 + (s[p + 4] | std::size_t(s[p + 5]) << 8);
    if (s.size() - p < total) {
      if (total > 1023) out.partial.assign(s.begin() + long(p), s.end());
      break;
    }
    out.blocks.emplace_back(s.begin() + long(p), s.begin() + long(p + total));
    p += total;
  }
  return out;
}

void Online(std::span<const u8> stream, u32 seed) {
  const OnlineOut want = OnlineParse(stream);
  for (bool whole : {true, false}) {
    const OnlineOut got = OnlineTask(stream, {seed, whole});
    Check(got.blocks == want.blocks);
    Check(got.partial == want.partial);
  }
}

// ---- DNP3 link frames ----

struct DnpOut {
  std::vector<Bytes> frames;
  bool dropped = false;
};

DnpOut DnpTask(std::span<const u8> stream, Cuts cuts) {
  DnpOut out;
  NetRxBuf in;
  SdnpFramer framer;
  std::size_t at = 0;
  while (!out.dropped && Receive(in, stream, at, cuts)) {
    for (;;) {
      const SdnpFramer::Step step = framer.next(in.bytes());
      if (step.cut == SdnpFramer::kClose) {
        out.dropped = true;
        break;
      }
      if (step.cut == SdnpFramer::kMore) break;
      Check(step.n > 0 && step.n <= in.len);
      if (step.cut == SdnpFramer::kFrame) {
        Check(step.n >= 10 && step.n <= kSdnpFrameMax);
        out.frames.emplace_back(in.data, in.data + step.n);
      }
      in.consume(step.n);
    }
    Check(out.dropped || !in.full());
  }
  return out;
}

// The link CRC bit by bit: polynomial 0x3D65 reflected, initial 0, complemented.
u16 LinkCrc(const u8* p, std::size_t n) {
  u16 c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int b = 0; b < 8; ++b) c = (c & 1) ? u16((c >> 1) ^ 0xA6BC) : u16(c >> 1);
  }
  return u16(~c);
}

// Frames by the link header: 0x05 0x64, L, 5 more bytes and the header's CRC, then the user data
// (L - 5 bytes) in blocks of 16, each with 2 check bytes; L of at least 5 under a sound CRC. After
// a header whose CRC does not hold, everything up to the next 0x05 0x64 is dropped, at most 292
// bytes counted from that header's start.
DnpOut DnpParse(std::span<const u8> s) {
  DnpOut out;
  std::size_t p = 0;
  std::size_t hunt_end = 0;  // while hunting: the end of the bytes that may be dropped
  bool hunting = false;
  while (p < s.size()) {
    if (hunting) {
      std::size_t q = p;
      while (q < s.size() && !(s[q] == 0x05 && (q + 1 == s.size() || s[q + 1] == 0x64))) ++q;
      if (q > hunt_end) {
        out.dropped = true;
        break;
      }
      p = q;
      if (p == s.size()) break;
    }
    const std::size_t have = s.size() - p;
    if (s[p] != 0x05 || (have >= 2 && s[p + 1] != 0x64)) {
      out.dropped = true;
      break;
    }
    if (have < 10) break;
    if (LinkCrc(&s[p], 8) != (s[p + 8] | s[p + 9] << 8)) {
      if (!hunting) hunt_end = p + kSdnpFrameMax;
      hunting = true;
      if (p + 1 > hunt_end) {
        out.dropped = true;
        break;
      }
      ++p;
      continue;
    }
    if (s[p + 2] < 5) {
      out.dropped = true;
      break;
    }
    std::size_t total = 10;
    for (std::size_t user = s[p + 2] - 5u; user > 0;) {
      const std::size_t chunk = std::min<std::size_t>(user, 16);
      total += chunk + 2;
      user -= chunk;
    }
    if (have < total) break;
    out.frames.emplace_back(s.begin() + long(p), s.begin() + long(p + total));
    p += total;
    hunting = false;
  }
  return out;
}

void Dnp(std::span<const u8> stream, u32 seed) {
  const DnpOut want = DnpParse(stream);
  for (bool whole : {true, false}) {
    const DnpOut got = DnpTask(stream, {seed, whole});
    Check(got.dropped == want.dropped);
    Check(got.frames == want.frames);
  }
}

// ---- Modbus TCP ----

constexpr u8 kStation = 1;
std::array<u16, MODBUS_WORDS> regs_l;

// Whole frames (6 + length) from the start of `block`.
std::size_t FrameEnd(std::span<const u8> block, std::size_t from) {
  if (block.size() - from < 6) return 0;
  const std::size_t total = 6 + BeGet16(&block[from + 4]);
  return block.size() - from < total ? 0 : total;
}

// Replies of the connection and whether it was dropped, as the network task serves it.
struct MbOut {
  Bytes replies;
  bool dropped = false;
};

MbOut ModbusTask(std::span<const u8> stream, Cuts cuts) {
  MbOut out;
  NetRxBuf in;
  std::size_t at = 0;
  u8 reply[1024];
  while (!out.dropped && Receive(in, stream, at, cuts)) {
    while (in.len) {
      const tModbusNetAnswer ans = modbus_tcp_slave(in.bytes(), kStation, 0, reply);
      Check(ans.len <= sizeof reply && ans.used <= in.len && !ans.passed);
      out.replies.insert(out.replies.end(), reply, reply + ans.len);
      // `used` covers whole frames only, or the whole block when that was refused as one.
      std::size_t whole = 0;
      for (std::size_t f; (f = FrameEnd(in.bytes(), whole)) > 0 && whole < ans.used;) whole += f;
      Check(ans.used == whole || ans.used == in.len);
      if (!ans.used) {
        Check(FrameEnd(in.bytes(), 0) == 0);  // only an incomplete first frame waits
        if (in.full()) out.dropped = true;
        break;
      }
      in.consume(ans.used);
    }
  }
  return out;
}

// Plain requests for the station only: every frame's unit id is the station, its length at least
// 2 with a low byte other than 0xFF, its function not the configuration service's. Such a stream
// is answered frame by frame, so its replies cannot depend on the cuts.
bool PlainRequests(std::span<const u8> s) {
  std::size_t p = 0;
  while (s.size() - p >= 6) {
    const u16 len = BeGet16(&s[p + 4]);
    if (len < 2 || (len & 0xFF) == 0xFF) return false;
    if (s.size() - p >= 8 && (s[p + 6] != kStation || s[p + 7] == kModbusConfig)) return false;
    if (s.size() - p < 6u + len) break;
    p += 6u + len;
  }
  return true;
}

void Modbus(std::span<const u8> stream, u32 seed) {
  modbus_services = tModbusServices{};
  set_modbus_addr(regs_l);
  regs_l.fill(0);
  const MbOut whole = ModbusTask(stream, {seed, true});
  regs_l.fill(0);
  const MbOut cut = ModbusTask(stream, {seed, false});
  if (PlainRequests(stream)) {
    Check(whole.replies == cut.replies);
    Check(whole.dropped == cut.dropped);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const u32 seed = LeGet32(data + 1);
  const std::span<const u8> stream(data + 5, size - 5);
  switch (data[0] % 3) {
    case 0:
      Online(stream, seed);
      break;
    case 1:
      Dnp(stream, seed);
      break;
    default:
      Modbus(stream, seed);
      break;
  }
  return 0;
}
