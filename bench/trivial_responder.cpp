// The transport's limit in the Modbus benchmark: a server that does nothing but answer. For each
// address given it runs one thread (as the controller runs one network task per interface): over
// TCP with an epoll set of the listener and its connections, over UDP with blocking receives; it
// answers every request with a fixed valid reply chosen by its function code: a
// read of 10 holding registers with 10 zero words, a write of 10 registers with its echo. TCP and
// MBAP-framed UDP replies carry the request's transaction id; RTU-framed UDP replies their fixed
// check bytes.
//
//   trivial_responder tcp|udp|udp-mbap PORT ADDRESS...     runs until killed
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/modbus_crc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reply PDU (unit id first) of a function: 3 reads 10 zero words, 16 writes 10 registers.
Bytes Pdu(uint8_t function) {
  if (function == 3) {
    Bytes b = {1, 3, 20};
    b.resize(23, 0);
    return b;
  }
  return {1, 16, 0, 0, 0, 10};
}

const Bytes kRead = Pdu(3), kWrite = Pdu(16);

// The whole reply to `req` (a whole frame) in `framing`, into `out`; its length.
std::size_t Reply(const std::string& framing, const uint8_t* req, uint8_t* out) {
  if (framing == "udp") {  // RTU form with check bytes
    const Bytes& pdu = req[1] == 3 ? kRead : kWrite;
    std::memcpy(out, pdu.data(), pdu.size());
    const uint16_t crc = BenchCrc16(out, pdu.size());
    out[pdu.size()] = uint8_t(crc);
    out[pdu.size() + 1] = uint8_t(crc >> 8);
    return pdu.size() + 2;
  }
  const Bytes& pdu = req[7] == 3 ? kRead : kWrite;
  out[0] = req[0];
  out[1] = req[1];
  out[2] = out[3] = 0;
  out[4] = 0;
  out[5] = uint8_t(pdu.size());
  std::memcpy(out + 6, pdu.data(), pdu.size());
  return 6 + pdu.size();
}

int Bound(const char* addr, int port, int type) {
  const int fd = socket(AF_INET, type | SOCK_NONBLOCK, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, addr, &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(fd, 64) != 0)) {
    std::perror("trivial_responder: bind");
    std::exit(1);
  }
  return fd;
}

struct Conn {
  uint8_t buf[1024];
  std::size_t len = 0;
};

void ServeTcp(int listener) {
  const int ep = epoll_create1(0);
  epoll_event ev{EPOLLIN, {.fd = listener}};
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  std::vector<Conn> conns(1024);
  epoll_event got[16];
  uint8_t out[64];
  for (;;) {
    const int n = epoll_wait(ep, got, 16, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = got[i].data.fd;
      if (fd == listener) {
        for (int c; (c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
          if (std::size_t(c) >= conns.size()) {
            close(c);
            continue;
          }
          const int on = 1;
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          conns[std::size_t(c)].len = 0;
          epoll_event e{EPOLLIN, {.fd = c}};
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
        }
        continue;
      }
      Conn& c = conns[std::size_t(fd)];
      const ssize_t r = recv(fd, c.buf + c.len, sizeof c.buf - c.len, 0);
      if (r <= 0) {
        close(fd);
        continue;
      }
      c.len += std::size_t(r);
      std::size_t at = 0;
      while (c.len - at >= 8 && c.len - at >= 6u + c.buf[at + 5]) {
        const std::size_t k = Reply("tcp", c.buf + at, out);
        if (send(fd, out, k, MSG_NOSIGNAL) < 0) break;
        at += 6u + c.buf[at + 5];
      }
      std::memmove(c.buf, c.buf + at, c.len - at);
      c.len -= at;
    }
  }
}

// UDP needs no readiness: a blocking receive and a send per request.
void ServeUdp(int fd, const std::string& framing) {
  uint8_t in[1024], out[64];
  for (;;) {
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = recvfrom(fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 8) continue;
    const std::size_t k = Reply(framing, in, out);
    sendto(fd, out, k, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fl);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: trivial_responder tcp|udp|udp-mbap PORT ADDRESS...\n");
    return 2;
  }
  const std::string framing = argv[1];
  const int port = std::atoi(argv[2]);
  std::vector<std::thread> threads;
  for (int i = 3; i < argc; ++i) {
    if (framing == "tcp") {
      threads.emplace_back(ServeTcp, Bound(argv[i], port, SOCK_STREAM));
    } else {
      const int fd = Bound(argv[i], port, SOCK_DGRAM);
      const int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      threads.emplace_back(ServeUdp, fd, framing);
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (auto& t : threads) t.join();
}
