// The data link layer: frames {05 64, length, control, destination, source, header CRC} followed by
// up to 250 user data bytes in blocks of 16, each block with its own CRC. Addresses and CRCs are
// little-endian; the length counts control, addresses and user data (5 to 255).
#pragma once
#include <optional>
#include <span>
#include <string>

#include "tools/dnp3master/bytes.h"

namespace dnp3m {

// Control byte: direction (set by the master), primary (set by the station that initiates),
// frame count bit and frame count valid (primary frames), data flow control (secondary frames).
constexpr u8 kLinkDir = 0x80, kLinkPrm = 0x40, kLinkFcb = 0x20, kLinkFcv = 0x10, kLinkDfc = 0x10;

// Function codes of primary frames.
constexpr u8 kLinkResetLinkStates = 0, kLinkTestLinkStates = 2, kLinkConfirmedUserData = 3,
             kLinkUnconfirmedUserData = 4, kLinkRequestLinkStatus = 9;
// Function codes of secondary frames.
constexpr u8 kLinkAck = 0, kLinkNack = 1, kLinkStatus = 11, kLinkNotSupported = 15;

constexpr size_t kLinkHeaderSize = 10;  // with its CRC
constexpr size_t kLinkMaxData = 250;

struct LinkFrame {
  u8 control = 0;
  u16 dest = 0;
  u16 src = 0;
  Bytes data;

  u8 Func() const { return control & 0x0F; }
  bool Primary() const { return control & kLinkPrm; }
};

// The frame on the wire. `frame.data` holds at most kLinkMaxData bytes.
Bytes EncodeLinkFrame(const LinkFrame& frame);

// Size on the wire of a frame whose length byte is `length` (5 or more).
size_t LinkFrameSize(u8 length);

// Cuts frames out of a byte stream that arrives in pieces of any size.
class LinkReader {
 public:
  void Feed(std::span<const u8> bytes);
  // The next complete frame, or nothing while its bytes are still missing. Throws ProtocolError
  // when the stream does not start with a frame or a CRC or the length is wrong.
  std::optional<LinkFrame> Next();
  bool Empty() const { return buf_.empty(); }

 private:
  Bytes buf_;
};

// "dir=1 prm=1 fcb=0 fcv=0 func=4 dest=10 src=1 data=C0C1..." (dfc instead of fcb and fcv in
// secondary frames).
std::string DescribeLinkFrame(const LinkFrame& frame);

// Name of a secondary function ("ACK", "NACK", "LINK_STATUS", "NOT_SUPPORTED") or its number.
std::string SecondaryFuncName(u8 func);

}  // namespace dnp3m
