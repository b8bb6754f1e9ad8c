/*
 * Remembers per thread where the current request came from and turns it into text on demand. Each
 * setter replaces the whole record, so nothing of an earlier request remains; a thread that has
 * called none reads as unknown.
 */
#include "common/cfg_origin.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>

namespace {

struct Origin {
  enum Kind { kNone, kSerial, kUdp, kTcp } kind = kNone;
  int unit = 0;  // serial port or interface
  sockaddr_in from{};
  int fd = -1;
};
thread_local Origin origin_l;

}  // namespace

void cfg_origin_serial(int port) { origin_l = Origin{Origin::kSerial, port, {}, -1}; }

void cfg_origin_udp(int iface, const sockaddr_in& from) { origin_l = Origin{Origin::kUdp, iface, from, -1}; }

void cfg_origin_tcp(int iface, int fd) { origin_l = Origin{Origin::kTcp, iface, {}, fd}; }

std::string cfg_origin_text() {
  const Origin& o = origin_l;
  char text[96];
  if (o.kind == Origin::kSerial) {
    std::snprintf(text, sizeof text, "serial port %d", o.unit);
    return text;
  }
  if (o.kind == Origin::kNone) return "unknown requester";
  sockaddr_in a = o.from;
  if (o.kind == Origin::kTcp) {
    socklen_t len = sizeof a;
    if (getpeername(o.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) a = sockaddr_in{};
  }
  char ip[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  std::snprintf(text, sizeof text, "eth%d %s %s:%u", o.unit, o.kind == Origin::kUdp ? "UDP" : "TCP", ip,
                unsigned(ntohs(a.sin_port)));
  return text;
}
