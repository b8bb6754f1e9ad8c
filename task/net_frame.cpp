#include "task/net_frame.h"

#include <algorithm>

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
  return next(data);
}

int sdnp_frame_len(std::span<const u8> data) {
  if (!data.empty() && data[0] != 0x05) return -1;
  if (data.size() >= 2 && data[1] != 0x64) return -1;
  if (data.size() < 3) return 0;
  const int l = data[2];
  if (l < 5) return -1;
  const int user = l - 5;
  return 10 + user + 2 * ((user + 15) / 16);
}
