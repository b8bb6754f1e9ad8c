// A module's reply to a pass-through, rebuilt for the channel that asked, as the earlier board's
// channels expect it: over TCP as on the current board (the request's own MBAP header with the
// length, then the reply without its check, its first byte the module's address); over UDP and
// serial lines the whole reply with byte 2 the requester's station (the first byte of its request)
// and fresh check bytes.
#include <cstring>

#include "common/crc16.h"
#include "task/fc_task.h"

namespace {

std::size_t StationLink(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out) {
  const std::size_t n = reply.size();
  if (n < kFcLinkMin || out.size() < n || req.len == 0) return 0;
  std::memcpy(out.data(), reply.data(), n);
  out[2] = req.data[0];
  return crc16_append(out.first(n), n - 2);
}

}  // namespace

std::size_t net_cfg_link(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out) {
  return req.net_protocol == kFcProtoTcp ? fc_tcp_link(req, reply, out) : StationLink(req, reply, out);
}

std::size_t us_cfg_link(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out) {
  return StationLink(req, reply, out);
}
