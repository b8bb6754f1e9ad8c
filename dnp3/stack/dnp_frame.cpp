/*
 * Builds DNP3 link frames and recovers them from a byte stream. dnp_frame_push collects received
 * bytes in the assembler; dnp_frame_next has dnp_frame_parse judge the front of that buffer and
 * removes what was decoded or rejected. Push may take only part of its input, so a caller
 * alternates the two.
 */
#include "dnp3/stack/dnp_frame.h"

#include <algorithm>
#include <cstring>

#include "dnp3/stack/dnp_crc.h"

// Check bytes grow in steps: for 100, 81 user bytes need 103 and 80 need exactly 100, so the
// result is 80.
int dnp_frame_user_max(int frame_size) {
  int user = kDnpFrameMaxUser;
  while (user > 0 && dnp_frame_size(user) > frame_size) --user;
  return user;
}

int dnp_frame_build(u8* out, u8 ctrl, u16 dest, u16 src, const u8* user, int n) {
  out[0] = 0x05;
  out[1] = 0x64;
  out[2] = u8(5 + n);
  out[3] = ctrl;
  DnpPut16(out + 4, dest);
  DnpPut16(out + 6, src);
  dnp_crc_put(out, 8);
  int pos = kDnpFrameHeader;
  for (int at = 0; at < n; at += 16) {
    const int block = std::min(16, n - at);
    std::memcpy(out + pos, user + at, std::size_t(block));
    dnp_crc_put(out + pos, std::size_t(block));
    pos += block + 2;
  }
  return pos;
}

namespace {

// Bytes to drop after a bad start: up to the next 0x05 after the first byte.
int Skip(const u8* raw, int n) {
  const u8* next = static_cast<const u8*>(std::memchr(raw + 1, 0x05, std::size_t(n - 1)));
  return -int(next ? next - raw : n);
}

}  // namespace

int dnp_frame_parse(const u8* raw, int n, DnpFrame& f) {
  if (n < 1) return 0;
  if (raw[0] != 0x05 || (n >= 2 && raw[1] != 0x64)) return Skip(raw, n);
  if (n < kDnpFrameHeader) return 0;
  if (raw[2] < 5 || !dnp_crc_ok(raw, 8)) return Skip(raw, n);
  const int user = raw[2] - 5;
  const int size = dnp_frame_size(user);
  if (n < size) return 0;
  int pos = kDnpFrameHeader;
  // Each block is copied as soon as it passes, so `f.data` may be partly overwritten when a later
  // block fails; `f` is valid only on a positive result.
  for (int at = 0; at < user; at += 16) {
    const int block = std::min(16, user - at);
    if (!dnp_crc_ok(raw + pos, std::size_t(block))) return Skip(raw, n);
    std::memcpy(f.data + at, raw + pos, std::size_t(block));
    pos += block + 2;
  }
  f.ctrl = raw[3];
  f.dest = DnpGet16(raw + 4);
  f.src = DnpGet16(raw + 6);
  f.len = u8(user);
  return size;
}

int dnp_frame_push(DnpFrameAsm& a, const u8* data, int n) {
  const int take = std::min(n, kDnpFrameMax - a.have);
  if (take <= 0) return 0;
  std::memcpy(a.raw + a.have, data, std::size_t(take));
  a.have += take;
  return take;
}

bool dnp_frame_next(DnpFrameAsm& a, DnpFrame& f) {
  while (a.have > 0) {
    const int r = dnp_frame_parse(a.raw, a.have, f);
    // A full buffer never stops here, as it can hold the longest frame; push therefore has room
    // after false.
    if (r == 0) return false;
    const int drop = r > 0 ? r : -r;
    std::memmove(a.raw, a.raw + drop, std::size_t(a.have - drop));
    a.have -= drop;
    if (r > 0) return true;
  }
  return false;
}
