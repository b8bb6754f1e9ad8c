/*
 * Finds frame ends in two kinds of byte stream without keeping any bytes. The caller removes as
 * many bytes as a call reports before calling again, because the framers have already counted them
 * off. What they carry between calls describes one stream, so connections cannot share a framer.
 */
#include "task/net_frame.h"

#include <algorithm>

#include "dnp3/stack/dnp_crc.h"
#include "lzs/mem/lzs_byteorder.h"

std::size_t vexa_block_len(std::span<const u8> data) {
  if (data.size() < 7) return 0;
  return 7 + std::size_t(LeGet16(&data[4]));
}

std::size_t VexaFramer::next(std::span<const u8> data) {
  if (data.empty()) return 0;
  if (stream_left) {
    const std::size_t n = std::min(stream_left, data.size());
    stream_left -= n;
    return n;
  }
  const std::size_t total = vexa_block_len(data);
  if (total == 0) return 0;
  if (total <= kVexaWholeBlock) return data.size() >= total ? total : 0;
  stream_left = total;
  // Recurses once at most: stream_left is now above 1023, so its branch answers.
  return next(data);
}

int sdnp_frame_len(std::span<const u8> data) {
  constexpr std::size_t kHeader = 10;
  if (!data.empty() && data[0] != 0x05) return -1;
  if (data.size() >= 2 && data[1] != 0x64) return -1;
  if (data.size() < kHeader) return 0;
  if (!dnp_crc_ok(data.data(), kHeader - 2)) return kSdnpBadHeader;
  const int l = data[2];
  if (l < 5) return -1;
  const int user = l - 5;
  // L = 26 gives user = 21, hence two block CRCs and 10 + 21 + 4 = 35 bytes.
  return int(kHeader) + user + 2 * ((user + 15) / 16);
}

SdnpFramer::Step SdnpFramer::next(std::span<const u8> data) {
  if (data.empty()) return {kMore, 0};
  if (hunting) {
    // Up to the next 0x05 0x64, or a 0x05 at the end that may begin one.
    std::size_t at = 0;
    while (at < data.size() && !(data[at] == 0x05 && (at + 1 == data.size() || data[at + 1] == 0x64))) ++at;
    if (at > left) return {kClose, 0};
    if (at) {
      left -= at;
      return {kSkip, at};
    }
  }
  const int len = sdnp_frame_len(data);
  if (len == kSdnpBadHeader) {
    // The header goes from its first byte on; the next frame may begin anywhere after it.
    if (!hunting) {
      hunting = true;
      left = kSdnpFrameMax;
    }
    // Tested before the decrement, since the unsigned left would wrap below zero.
    if (left == 0) return {kClose, 0};
    --left;
    return {kSkip, 1};
  }
  if (len < 0) return {kClose, 0};
  if (len == 0 || std::size_t(len) > data.size()) return {kMore, 0};
  hunting = false;
  return {kFrame, std::size_t(len)};
}
