/*
 * Walks a received fragment from front to back: dnp_request_begin splits off the two header bytes,
 * then each dnp_request_next call consumes one object header with its data. Both share the
 * position and remaining length in the parser, and Take moves the two together. Returned headers
 * point into the fragment, which must therefore stay unchanged while they are used.
 */
#include "dnp3/stack/dnp_request.h"

bool dnp_request_begin(const u8* frag, u32 len, u8& ac, u8& fc, DnpRequestParser& ps) {
  if (len < 2) return false;
  ac = frag[0];
  fc = frag[1];
  ps.p = frag + 2;
  ps.left = len - 2;
  return true;
}

namespace {

bool Take(DnpRequestParser& ps, u32 n, const u8*& at) {
  if (n > ps.left) return false;
  at = ps.p;
  ps.p += n;
  ps.left -= n;
  return true;
}

}  // namespace

// An error can leave the parser in the middle of a header, so callers must stop at the first
// result other than kParseOk.
DnpParse dnp_request_next(DnpRequestParser& ps, DnpObjSize size_of, DnpObjHeader& h) {
  if (ps.left == 0) return kParseEnd;
  const u8* at;
  if (!Take(ps, 3, at)) return kParseParamError;
  h = DnpObjHeader{};
  h.group = at[0];
  h.variation = at[1];
  h.qualifier = at[2];
  switch (h.qualifier) {
    case kQualStartStop8:
    case kQualStartStop16: {
      const u32 w = h.qualifier == kQualStartStop8 ? 1 : 2;
      if (!Take(ps, 2 * w, at)) return kParseParamError;
      h.start = w == 1 ? at[0] : DnpGet16(at);
      h.stop = w == 1 ? at[1] : DnpGet16(at + 2);
      if (h.start > h.stop) return kParseParamError;
      h.ranged = true;
      // In 32 bits the full range 0..65535 gives 65536 and does not wrap to 0.
      h.count = h.stop - h.start + 1;
      break;
    }
    case kQualAll:
      h.all = true;
      break;
    case kQualCount8:
    case kQualCount16:
    case kQualIndex8:
    case kQualIndex16: {
      const bool one = h.qualifier == kQualCount8 || h.qualifier == kQualIndex8;
      if (!Take(ps, one ? 1 : 2, at)) return kParseParamError;
      h.count = one ? at[0] : DnpGet16(at);
      if (h.qualifier == kQualIndex8) h.prefix = 1;
      if (h.qualifier == kQualIndex16) h.prefix = 2;
      break;
    }
    case kQualFreeFormat: {
      // One object behind its size: the file transfer objects, whose size is their content's.
      if (!Take(ps, 3, at) || at[0] != 1) return kParseParamError;
      h.count = 1;
      h.size = DnpGet16(at + 1);
      if (!Take(ps, h.size, h.data)) return kParseParamError;
      h.data_len = h.size;
      return kParseOk;
    }
    default:
      return kParseParamError;
  }
  // Without a prefix this is 0, so a range or count in a read takes no data bytes.
  u64 bytes = u64(h.count) * h.prefix;  // a read: the indices only
  if (size_of && !h.all) {
    const int size = size_of(h.group, h.variation);
    if (size == kDnpObjUnknown) return kParseUnknown;
    if (size == kDnpObjBits) {
      if (h.prefix) return kParseParamError;  // packed bits come only in ranges and counts
      h.packed = true;
      // Rounds up to whole bytes: 10 bits give 17 / 8 = 2.
      bytes = (u64(h.count) + 7) / 8;
    } else {
      h.size = u16(size);
      bytes = u64(h.count) * (h.prefix + u64(size));
    }
  }
  if (bytes > ps.left) return kParseParamError;
  Take(ps, u32(bytes), h.data);
  h.data_len = u32(bytes);
  return kParseOk;
}
