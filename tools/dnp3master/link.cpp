/*
 * Turns link frames into wire bytes and back. EncodeLinkFrame writes the header and the data
 * blocks, each closed by its CRC. LinkReader reverses this: Feed appends to one buffer, and Next
 * checks and removes one frame from its front, so callers repeat Next until it returns nothing.
 * Next removes bytes only on success; after a throw the bad frame is still at the front.
 */
#include "tools/dnp3master/link.h"

#include <algorithm>
#include <cstdio>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/dnp3master/crc.h"

namespace dnp3m {

namespace {
constexpr u8 kStart0 = 0x05, kStart1 = 0x64;
constexpr size_t kBlock = 16;

// Covers everything from `from` to the current end, so it has to run before the next block is
// appended.
void PutCrc(Bytes& out, size_t from) {
  u16 crc = Crc(std::span(out).subspan(from));
  out.push_back(u8(crc));
  out.push_back(u8(crc >> 8));
}

bool CrcOk(const u8* p, size_t n) { return Crc(std::span(p, n)) == LeGet16(p + n); }
}  // namespace

Bytes EncodeLinkFrame(const LinkFrame& frame) {
  Bytes out{kStart0, kStart1, u8(5 + frame.data.size()), frame.control, 0, 0, 0, 0};
  LeSet16(&out[4], frame.dest);
  LeSet16(&out[6], frame.src);
  PutCrc(out, 0);
  for (size_t at = 0; at < frame.data.size(); at += kBlock) {
    size_t from = out.size();
    size_t n = std::min(kBlock, frame.data.size() - at);
    out.insert(out.end(), frame.data.begin() + at, frame.data.begin() + at + n);
    PutCrc(out, from);
  }
  return out;
}

size_t LinkFrameSize(u8 length) {
  size_t data = length - 5u;
  // The division rounds up to whole blocks of 2 CRC bytes each: length 25 means 20 data bytes in 2
  // blocks, so 10 + 20 + 4 = 34.
  return kLinkHeaderSize + data + 2 * ((data + kBlock - 1) / kBlock);
}

void LinkReader::Feed(std::span<const u8> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }

std::optional<LinkFrame> LinkReader::Next() {
  if (buf_.empty()) return std::nullopt;
  if (buf_[0] != kStart0 || (buf_.size() > 1 && buf_[1] != kStart1)) {
    char text[64];
    snprintf(text, sizeof text, "link frame does not start with 05 64 (got %s)",
             ToHex(std::span(buf_.data(), std::min<size_t>(buf_.size(), 2))).c_str());
    throw ProtocolError(text);
  }
  if (buf_.size() < kLinkHeaderSize) return std::nullopt;
  if (!CrcOk(buf_.data(), 8)) throw ProtocolError("bad link header CRC");
  // Must come before LinkFrameSize, whose unsigned subtraction of 5 would wrap.
  if (buf_[2] < 5) throw ProtocolError("link length " + std::to_string(buf_[2]) + " below 5");
  size_t size = LinkFrameSize(buf_[2]);
  if (buf_.size() < size) return std::nullopt;

  LinkFrame f;
  f.control = buf_[3];
  f.dest = LeGet16(&buf_[4]);
  f.src = LeGet16(&buf_[6]);
  for (size_t at = kLinkHeaderSize; at < size;) {
    // The last block may be short: with size 34 the blocks start at 10 and 28, and the second has
    // min(16, 34 - 28 - 2) = 4 bytes.
    size_t n = std::min(kBlock, size - at - 2);
    if (!CrcOk(&buf_[at], n)) throw ProtocolError("bad link data block CRC");
    f.data.insert(f.data.end(), buf_.begin() + at, buf_.begin() + at + n);
    at += n + 2;
  }
  buf_.erase(buf_.begin(), buf_.begin() + size);
  return f;
}

std::string DescribeLinkFrame(const LinkFrame& f) {
  char text[96];
  if (f.Primary())
    snprintf(text, sizeof text, "dir=%d prm=1 fcb=%d fcv=%d func=%d dest=%u src=%u data=", !!(f.control & kLinkDir),
             !!(f.control & kLinkFcb), !!(f.control & kLinkFcv), f.Func(), f.dest, f.src);
  else
    snprintf(text, sizeof text, "dir=%d prm=0 dfc=%d func=%d dest=%u src=%u data=", !!(f.control & kLinkDir),
             !!(f.control & kLinkDfc), f.Func(), f.dest, f.src);
  return text + ToHex(f.data);
}

std::string SecondaryFuncName(u8 func) {
  switch (func) {
    case kLinkAck: return "ACK";
    case kLinkNack: return "NACK";
    case kLinkStatus: return "LINK_STATUS";
    case kLinkNotSupported: return "NOT_SUPPORTED";
    default: return std::to_string(func);
  }
}

}  // namespace dnp3m
