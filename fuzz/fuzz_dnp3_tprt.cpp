// DNP3 transport reassembly on random segment sequences: nothing may crash or write past the
// fragment buffer, and each fragment given back is exactly what the rules make of the segments
// (FIR starts, the next number follows, a repeat is ignored, anything else or an overlong fragment
// drops it, FIN ends it), as a plain model of them tells.
//
// Input: byte 0 picks the fragment limit, then segments, each as a length byte and its bytes.
#include <cstdlib>
#include <vector>

#include "dnp3/stack/dnp_tprt.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Model {
  bool active = false;
  int seq = -1;
  std::vector<u8> frag;
  // The fragment completed by this segment, or none.
  bool Take(const u8* seg, int n, int limit, std::vector<u8>& done) {
    if (n < 1) return false;
    const int s = seg[0] & 0x3F;
    if (seg[0] & 0x40) {
      active = true;
      frag.clear();
    } else if (!active || s == seq) {
      return false;
    } else if (s != ((seq + 1) & 0x3F)) {
      active = false;
      return false;
    }
    seq = s;
    if (int(frag.size()) + n - 1 > limit) {
      active = false;
      return false;
    }
    frag.insert(frag.end(), seg + 1, seg + n);
    if (!(seg[0] & 0x80)) return false;
    active = false;
    done = frag;
    return !done.empty();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr int kLimits[4] = {kDnpMaxFragment, 249, 100, 1};
  const int limit = kLimits[data[0] % 4];
  DnpTprtRx rx;
  Model model;
  for (std::size_t at = 1; at < size;) {
    const int n = std::min<int>(data[at], int(size - at - 1));
    const u8* seg = data + at + 1;
    at += std::size_t(n) + 1;
    std::vector<u8> want;
    const bool complete = model.Take(seg, n, limit, want);
    const int got = dnp_tprt_rx(rx, seg, n, limit);
    Check(got >= 0 && got <= limit);
    Check(complete == (got > 0));
    if (complete) Check(std::vector<u8>(rx.buf, rx.buf + got) == want);
  }
  return 0;
}
