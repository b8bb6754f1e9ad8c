/*
 * Cuts application fragments into transport segments and joins received segments again, using the
 * first and final marks and a wrapping sequence number in each segment's header byte.
 */
#include "tools/dnp3master/transport.h"

#include <algorithm>

namespace dnp3m {

std::vector<Bytes> SegmentFragment(std::span<const u8> fragment, u8& seq) {
  std::vector<Bytes> segments;
  size_t at = 0;
  // The body runs once even for an empty fragment, giving a lone header with both marks. `seq`
  // carries on into the caller's next fragment.
  do {
    size_t n = std::min(kTransportMaxData, fragment.size() - at);
    u8 header = seq & kTransportSeqMask;
    if (at == 0) header |= kTransportFir;
    if (at + n == fragment.size()) header |= kTransportFin;
    Bytes s{header};
    s.insert(s.end(), fragment.begin() + at, fragment.begin() + at + n);
    segments.push_back(std::move(s));
    seq = (seq + 1) & kTransportSeqMask;
    at += n;
  } while (at < fragment.size());
  return segments;
}

std::optional<Bytes> TransportReader::Add(std::span<const u8> segment) {
  if (segment.empty()) throw ProtocolError("empty transport segment");
  u8 header = segment[0], seq = header & kTransportSeqMask;
  // A first segment may have any sequence number; the following ones must match next_.
  if (header & kTransportFir) {
    if (open_) throw ProtocolError("transport segment with FIR before the FIN of the fragment before");
    fragment_.clear();
    open_ = true;
  } else if (!open_) {
    throw ProtocolError("transport segment without FIR continues no fragment");
  } else if (seq != next_) {
    throw ProtocolError("transport sequence " + std::to_string(seq) + ", expected " + std::to_string(next_));
  }
  if (fragment_.size() + segment.size() - 1 > kMaxFragment) throw ProtocolError("fragment above 65536 bytes");
  fragment_.insert(fragment_.end(), segment.begin() + 1, segment.end());
  next_ = (seq + 1) & kTransportSeqMask;
  if (!(header & kTransportFin)) return std::nullopt;
  open_ = false;
  // Leaves fragment_ moved-from, which is fine because the next segment must carry FIR and clears
  // it.
  return std::move(fragment_);
}

}  // namespace dnp3m
