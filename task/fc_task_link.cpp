// A module's reply to a pass-through, rebuilt for the channel that asked (task/fc_task.h).
#include <cstring>

#include "common/crc16.h"
#include "task/fc_task.h"

std::size_t net_cfg_link(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out) {
  const std::size_t n = reply.size();
  if (n < kFcLinkMin) return 0;
  if (req.net_protocol == kFcProtoTcp) return fc_tcp_link(req, reply, out);
  if (out.size() < n) return 0;
  std::memcpy(out.data(), reply.data(), n);
  out[2] = req.salve_id;
  // The changed address byte spoils the old check, so a new one is computed over the first n - 2
  // bytes and replaces it: for 12 bytes, over 10.
  return crc16_append(out.first(n), n - 2);
}

std::size_t us_cfg_link(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out) {
  const std::size_t n = reply.size();
  if (n < kFcLinkMin || out.size() < n) return 0;
  std::memcpy(out.data(), reply.data(), n);
  // The serial form carries the address in byte 0, the UDP form in byte 2.
  out[0] = req.salve_id;
  return crc16_append(out.first(n), n - 2);
}
