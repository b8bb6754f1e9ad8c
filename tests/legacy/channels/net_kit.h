// Helpers of the earlier board's network server tests on real loopback sockets: client sockets,
// exact reads, and a TCP server of the earlier board's kind on a port of its own.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "legacy/task/net_modbus.h"
#include "tests/common/modbus_test_util.h"
#include "tools/testkit/wait_for.h"

inline sockaddr_in Loopback(u16 port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

inline u16 PortOf(int fd) {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  return ntohs(a.sin_port);
}

// A client socket with a receive time-out, so that a missing reply fails the test instead of
// hanging it.
inline int Client(int type, u16 port) {
  const int fd = socket(AF_INET, type, 0);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const sockaddr_in a = Loopback(port);
  EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  return fd;
}

inline void Send(int fd, const Bytes& b) { ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }

// Reads exactly `n` bytes (or what comes before the end of the stream or the time-out).
inline std::string Recv(int fd, std::size_t n) {
  Bytes b(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = recv(fd, b.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  b.resize(got);
  return ToHex(b);
}

// True when the server closed the connection (end of stream, nothing more sent).
inline bool Closed(int fd) {
  u8 c;
  ssize_t r;
  do r = recv(fd, &c, 1, 0);
  while (r < 0 && errno == EINTR);
  return r == 0;
}

// `srv` served by modbus_tcp_serve on a loopback port of its own once started, and the clients a
// test connects. At the end the clients are closed, the listener is shut down and the connection
// threads, which use `srv` until they end, are waited for.
struct LoopbackTcpServer {
  tModbusTcpServer srv;
  std::thread acceptor;
  u16 port = 0;
  std::vector<int> clients;

  void Start(int backlog) {
    srv.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback();
    ASSERT_EQ(bind(srv.listener, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(srv.listener, backlog), 0);
    port = PortOf(srv.listener);
    acceptor = std::thread([this] { modbus_tcp_serve(srv); });
  }
  int Connect() {
    clients.push_back(Client(SOCK_STREAM, port));
    return clients.back();
  }
  ~LoopbackTcpServer() {
    for (int fd : clients) close(fd);
    if (acceptor.joinable()) {
      shutdown(srv.listener, SHUT_RDWR);
      acceptor.join();
    }
    close(srv.listener);
    EXPECT_TRUE(WaitFor([&] { return srv.conns.load() == 0; }, std::chrono::seconds(60)));
  }
};
