// The transport function: an application fragment travels in segments of one header byte (FIN,
// FIR, a 6-bit sequence number) and up to 249 fragment bytes, one segment per link frame.
#pragma once
#include <optional>
#include <span>
#include <vector>

#include "tools/dnp3master/bytes.h"

namespace dnp3m {

constexpr u8 kTransportFin = 0x80, kTransportFir = 0x40, kTransportSeqMask = 0x3F;
constexpr size_t kTransportMaxData = 249;
// Largest fragment the master reassembles.
constexpr size_t kMaxFragment = 65536;

// The segments of `fragment`, numbered from `seq`; `seq` is left at the number after the last.
std::vector<Bytes> SegmentFragment(std::span<const u8> fragment, u8& seq);

// Reassembles fragments from the segments of one sender.
class TransportReader {
 public:
  // Takes the user data of one link frame; returns the fragment when this segment completes it.
  // Throws ProtocolError on an empty segment, a segment that continues no fragment, one out of
  // sequence, a new fragment that abandons an unfinished one, or a fragment above kMaxFragment.
  std::optional<Bytes> Add(std::span<const u8> segment);

 private:
  Bytes fragment_;
  bool open_ = false;
  u8 next_ = 0;
};

}  // namespace dnp3m
