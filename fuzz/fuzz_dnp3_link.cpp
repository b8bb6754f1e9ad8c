// DNP3 link frame assembly on random byte streams cut at random points. Nothing may crash or read
// past its bytes; every frame given back lies whole in the stream (so every check of it held);
// and which frames come out does not depend on where the stream was cut.
//
// Input: bytes 0-3 seed the cut sizes, the rest is the stream.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dnp3/stack/dnp_frame.h"

namespace {

using Bytes = std::vector<u8>;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<Bytes> Assemble(const u8* s, std::size_t n, u32 seed, bool whole) {
  DnpFrameAsm a;
  std::vector<Bytes> out;
  std::size_t at = 0;
  while (at < n) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = whole ? n - at : std::min<std::size_t>(1 + (seed >> 16) % 300, n - at);
    for (std::size_t taken = 0; taken < piece;) {
      const int t = dnp_frame_push(a, s + at + taken, int(piece - taken));
      Check(t >= 0 && a.have <= kDnpFrameMax);
      taken += std::size_t(t);
      DnpFrame f;
      while (dnp_frame_next(a, f)) {
        Check(f.len <= kDnpFrameMaxUser);
        u8 raw[kDnpFrameMax];
        const int len = dnp_frame_build(raw, f.ctrl, f.dest, f.src, f.data, f.len);
        out.emplace_back(raw, raw + len);
      }
      Check(t > 0 || a.have < kDnpFrameMax);  // a full buffer always gives way
    }
    at += piece;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const u32 seed = u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24;
  const u8* s = data + 4;
  const std::size_t n = size - 4;
  const std::vector<Bytes> whole = Assemble(s, n, seed, true);
  Check(Assemble(s, n, seed, false) == whole);
  for (const Bytes& f : whole) Check(std::search(s, s + n, f.begin(), f.end()) != s + n);
  return 0;
}
