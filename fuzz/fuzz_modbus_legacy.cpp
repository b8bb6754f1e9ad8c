// The earlier board's lenient Modbus slave on random requests, and its Modbus TCP connection
// handling on random streams: requests in TCP framing (MBAP header) and RTU frames sent over the
// same connection. Nothing may crash, show undefined behaviour or hang, and, checked against the
// earlier board's codec rules (written out below, not taken from the codec):
//   - a reply has the length its function gives: 1 and 2 answer min(count, 2040) bits, 3 and 4
//     min(count, 127 for 128 and more) words, 5 only for the values 0xFF00 and 0x0000, 6, 15 and
//     16 six bytes; every other function and every request shorter than its six fields no reply;
//   - reads report the register space as stored (function 1 the coil bits as stored); a write
//     changes exactly the items it names and carries, inside their areas, and nothing else;
//   - over TCP each whole frame with a reply is answered in order behind its own transaction and
//     protocol id with the reply's length; a block whose CRC16 comes out 0 is one RTU frame,
//     answered in RTU framing with a good CRC; a request without a reply ends the connection.
//
// Input: byte 0 picks the form (0 a bare request, 1 a TCP stream cut into reads, 2 an RTU frame
// whose CRC is appended here), byte 1 seeds the register contents, bytes 2-3 the read sizes; the
// rest is the request or the stream.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/crc16.h"
#include "common/modbus.h"
#include "common/regspace.h"
#include "fuzz/fuzz_modbus_kit.h"
#include "legacy/task/net_modbus.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/net_conn.h"

namespace {

using Words = std::array<u16, MODBUS_WORDS>;
Words regs_l;

u16 Be(const u8* p) { return u16(p[0] << 8 | p[1]); }

// The reply length of a request (unit id first, no check bytes) by the earlier board's rules.
std::size_t ReplyLen(const u8* cmd, std::size_t n) {
  if (n < 6) return 0;
  const u32 count = Be(cmd + 4);
  switch (cmd[1]) {
    case 1:
    case 2: {
      const u32 bits = std::min<u32>(count, 2040);
      return 3 + (bits ? (bits - 1) / 8 + 1 : 0);
    }
    case 3:
    case 4:
      return 3 + 2 * (count >= 128 ? 127 : count);
    case 5:
      return count == 0xFF00 || count == 0 ? 6 : 0;
    case 6:
    case 15:
    case 16:
      return 6;
  }
  return 0;
}

// The register space as the layout gives it: bit areas packed 16 to a word, lowest bit first.
u16 Bit(const Words& w, u32 word, u32 i) { return u16((w[word + i / 16] >> (i % 16)) & 1); }
void SetBit(Words& w, u32 word, u32 i, u16 v) {
  const u16 m = u16(1u << (i % 16));
  w[word + i / 16] = v ? u16(w[word + i / 16] | m) : u16(w[word + i / 16] & ~m);
}

void Fill(u8 seed) {
  u32 s = 0x9E3779B9u * (seed + 1u);
  for (u16& w : regs_l) {
    s = s * 1103515245u + 12345u;
    w = u16(s >> 16);
  }
}

// A bare request: its reply against the register space, and the space after it.
void Bare(const u8* cmd, std::size_t n) {
  const Words before = regs_l;
  std::array<u8, kModbusAckMax> ack{};
  const std::size_t len = modbus_data({cmd, n}, ack);
  Check(len == ReplyLen(cmd, n));
  Words want = before;
  if (len) {
    const u32 start = Be(cmd + 2), count = Be(cmd + 4);
    Check(ack[0] == cmd[0] && ack[1] == cmd[1]);
    const u8 fn = cmd[1];
    if (fn == 1 || fn == 2) {
      const u32 bits = std::min<u32>(count, 2040);
      Check(ack[2] == len - 3);
      for (u32 j = 0; j < bits; ++j) {
        const u32 i = start + j;
        const u16 got = (ack[3 + j / 8] >> (j % 8)) & 1;
        if (i < 4096) Check(got == Bit(before, fn == 1 ? kCoilWord : kStateWord, i));
        else if (i <= 0xFFFF) Check(got == 0);
      }
      for (u32 j = bits; j < 8 * (len - 3); ++j) Check(((ack[3 + j / 8] >> (j % 8)) & 1) == 0);  // padding
    } else if (fn == 3 || fn == 4) {
      Check(ack[2] == len - 3);
      // Input registers beyond the 1024 in use read 0.
      const u32 area = fn == 3 ? kHoldWord : kInputWord, num = fn == 3 ? kHoldNum : 1024;
      for (u32 j = 0; j < (len - 3) / 2; ++j) {
        const u32 i = start + j;
        const u16 got = Be(&ack[3 + 2 * j]);
        if (i < num) Check(got == before[area + i]);
        else if (i <= 0xFFFF) Check(got == 0);
      }
    } else {
      Check(std::memcmp(ack.data(), cmd, 6) == 0);  // writes echo address and count or value
      const u8* data = cmd + 7;
      const std::size_t carried = n > 7 ? n - 7 : 0;
      if (fn == 5 && start < 4096) SetBit(want, kCoilWord, start, count ? 1 : 0);
      if (fn == 6 && start < kHoldNum) want[kHoldWord + start] = u16(count);
      if (fn == 15)
        for (u32 j = 0; j < std::min<u32>(count, u32(8 * carried)); ++j)
          if (start + j < 4096) SetBit(want, kCoilWord, start + j, (data[j / 8] >> (j % 8)) & 1);
      if (fn == 16)
        for (u32 j = 0; j < std::min<u32>(count, u32(carried / 2)); ++j)
          if (start + j < kHoldNum) want[kHoldWord + start + j] = Be(data + 2 * j);
    }
  }
  Check(regs_l == want);
}

// Read sizes from a small generator: 1 to 64, now and then up to the room left.
struct Cuts {
  u32 state;
  std::size_t Next(std::size_t room) {
    state = state * 1103515245u + 12345u;
    const u32 r = state >> 8;
    return std::min<std::size_t>((r & 0xF00) == 0 ? 1 + r % 1024 : 1 + r % 64, room);
  }
};

// One answer of the connection to what `before` held, checked against the frames it consumed.
void CheckAnswer(const NetRxBuf& before, const NetRxBuf& after, std::span<const u8> out, int len) {
  const std::size_t have = before.len;
  const u8* b = before.data;
  if (have >= 4 && Crc(b, have) == 0) {  // one RTU frame
    Check(after.len == 0);
    const std::size_t want = ReplyLen(b, have - 2);
    if (!want) {
      Check(len == -1);
      return;
    }
    Check(len == int(want + 2) && out[0] == b[0] && out[1] == b[1] && Crc(out.data(), std::size_t(len)) == 0);
    return;
  }
  // TCP frames: the bytes consumed are whole frames, and their replies come in order.
  Check(after.len <= have);
  const std::size_t used = have - after.len;
  Check(std::memcmp(after.data, b + used, after.len) == 0);
  std::size_t in = 0, o = 0;
  while (in < used) {
    Check(used - in >= 6);
    const std::size_t length = Be(b + in + 4), total = 6 + length;
    Check(used - in >= total);
    const std::size_t want = ReplyLen(b + in + 6, length);
    if (want) {
      Check(len > 0 && o + 6 + want <= std::size_t(len));
      Check(std::memcmp(&out[o], b + in, 4) == 0 && Be(&out[o + 4]) == want);
      Check(out[o + 6] == b[in + 6] && out[o + 7] == b[in + 7]);
      o += 6 + want;
    }
    in += total;
  }
  if (len > 0) {
    Check(std::size_t(len) == o);
  } else if (len == 0) {
    Check(used == 0 && o == 0 && !before.full());
    if (have >= 6) Check(have < 6 + std::size_t(Be(b + 4)));  // only an incomplete first frame waits
  } else {
    Check(o == 0 && (used > 0 || before.full()));
  }
}

// A connection on a stream cut into reads, served as the connection thread serves it.
void Stream(std::span<const u8> stream, u32 seed) {
  Cuts cuts{seed};
  NetRxBuf in;
  std::array<u8, 1024> out{};
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t n = cuts.Next(std::min(NetRxBuf::kSize - in.len, stream.size() - at));
    std::memcpy(in.data + in.len, stream.data() + at, n);
    in.len += n;
    at += n;
    for (;;) {
      const NetRxBuf before = in;
      const int len = modbus_tcp_answer(in, out);
      CheckAnswer(before, in, out, len);
      if (len <= 0) {
        if (len < 0) return;  // the connection ends
        break;
      }
      if (in.len == 0) break;
    }
    Check(!in.full());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The connection prints a line per RTU frame; the figures of the run stay on standard error.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
  if (size < 4) return 0;
  set_modbus_addr(regs_l);
  Fill(data[1]);
  const std::span<const u8> rest(data + 4, size - 4);
  switch (data[0] % 3) {
    case 0:
      Bare(rest.data(), rest.size());
      break;
    case 1:
      Stream(rest, u32(data[2] | data[3] << 8));
      break;
    default: {
      if (rest.size() > NetRxBuf::kSize - 2) return 0;
      NetRxBuf in;
      std::memcpy(in.data, rest.data(), rest.size());
      in.len = crc16_append({in.data, NetRxBuf::kSize}, rest.size());
      std::array<u8, 1024> out{};
      const NetRxBuf before = in;
      CheckAnswer(before, in, out, modbus_tcp_answer(in, out));
      break;
    }
  }
  return 0;
}
