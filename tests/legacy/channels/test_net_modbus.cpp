// The earlier board's Modbus TCP and UDP servers on real loopback sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "legacy/task/net_modbus.h"
#include "tests/legacy/channels/net_kit.h"
#include "tools/testkit/wait_for.h"

namespace {

using namespace std::chrono_literals;

struct LegacyModbusTcp : ::testing::Test {
  RegBlock reg;
  LoopbackTcpServer server;
  tModbusTcpServer& srv = server.srv;

  void Start(int idle_ms = 60000) {
    srv.idle_ms = idle_ms;
    server.Start(10);
  }
  int Connect() { return server.Connect(); }
};

TEST_F(LegacyModbusTcp, TcpFramesRtuFramesAndSplitRequests) {
  write_hold(0, 0x1234, 0);
  Start();
  const int c = Connect();
  // Any unit id is answered.
  Send(c, Hex("00 01 00 00 00 06 09 03 00 00 00 01"));
  EXPECT_EQ(Recv(c, 11), "00 01 00 00 00 05 09 03 02 12 34");
  // Two frames in one block, the second split over two sends.
  Send(c, Hex("00 02 00 00 00 06 01 06 00 01 00 2A  00 03 00 00 00 06 01"));
  EXPECT_EQ(Recv(c, 12), "00 02 00 00 00 06 01 06 00 01 00 2A");
  Send(c, Hex("03 00 01 00 01"));
  EXPECT_EQ(Recv(c, 11), "00 03 00 00 00 05 01 03 02 00 2A");
  // An RTU frame with a good CRC is answered in RTU framing.
  write_hold(0, 0, 0);
  Send(c, Hex("01 03 00 00 00 01 84 0A"));
  EXPECT_EQ(Recv(c, 7), "01 03 02 00 00 B8 44");
  // A request that gets no reply ends the connection.
  Send(c, Hex("00 04 00 00 00 02 01 07"));
  EXPECT_TRUE(Closed(c));
}

TEST_F(LegacyModbusTcp, RepliesLongerThanOneBufferAreAllSent) {
  Start();
  const int c = Connect();
  // Five reads of 127 registers: 5 x 263 reply bytes, more than one 1024-byte buffer.
  Bytes block;
  for (u8 t = 1; t <= 5; ++t) {
    const Bytes f = Hex("00 00 00 00 00 06 01 03 00 00 00 7F");
    block.insert(block.end(), f.begin(), f.end());
    block[block.size() - 11] = t;
  }
  Send(c, block);
  const std::string all = Recv(c, 5 * 263);
  ASSERT_EQ(all.size(), 5u * 263u * 3u - 1u);
  EXPECT_EQ(all.substr(4 * 263 * 3, 26), "00 05 00 00 01 01 01 03 FE");
}

TEST_F(LegacyModbusTcp, ANewConnectionTakesThePlaceOfTheOneSilentLongest) {
  Start();
  const Bytes read = Hex("00 07 00 00 00 06 01 03 00 00 00 01");
  const std::string reply = "00 07 00 00 00 05 01 03 02 00 00";
  // Eight connections, each answered before the next one speaks.
  std::vector<int> live;
  for (int i = 0; i < kModbusTcpConnMax; ++i) {
    live.push_back(Connect());
    Send(live.back(), read);
    ASSERT_EQ(Recv(live.back(), 11), reply) << i;
  }
  // The first speaks again and the third stalls in the middle of a frame: the second is now the
  // one silent longest.
  Send(live[0], read);
  ASSERT_EQ(Recv(live[0], 11), reply);
  Send(live[2], Hex("00 08 00 00 00 06 01"));
  const int ninth = Connect();
  Send(ninth, read);
  EXPECT_EQ(Recv(ninth, 11), reply);
  EXPECT_TRUE(Closed(live[1]));
  for (int i : {0, 3, 4, 5, 6, 7}) {
    Send(live[i], read);
    EXPECT_EQ(Recv(live[i], 11), reply) << i;
  }
  // The stalled frame's rest arrives: it is answered whole.
  Send(live[2], Hex("03 00 00 00 01"));
  EXPECT_EQ(Recv(live[2], 11), "00 08 00 00 00 05 01 03 02 00 00");
  // The shut-down connection's thread has ended.
  EXPECT_TRUE(WaitFor([&] { return srv.conns.load() == kModbusTcpConnMax; }, 60s));
  // Eight connections that never send anything: a new one is still served, and so is the next.
  for (int i = 0; i < kModbusTcpConnMax; ++i) Connect();
  for (int i = 0; i < 2; ++i) {
    const int c = Connect();
    Send(c, read);
    EXPECT_EQ(Recv(c, 11), reply) << i;
  }
}

TEST_F(LegacyModbusTcp, SilentConnectionIsClosed) {
  Start(200);
  const int c = Connect();
  EXPECT_TRUE(Closed(c));
  EXPECT_TRUE(WaitFor([&] { return srv.conns.load() == 0; }, 60s));
}

void NoOp(int) {}

TEST_F(LegacyModbusTcp, SignalsDoNotEndConnections) {
  // A 1 ms interval timer interrupts whichever thread it meets, as a process-wide tick would;
  // the test thread itself keeps the signal blocked.
  struct sigaction sa {};
  sa.sa_handler = NoOp;  // no SA_RESTART: blocking calls return EINTR
  struct sigaction old {};
  sigaction(SIGALRM, &sa, &old);
  Start();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const int c = Connect();
  Send(c, Hex("00 01 00 00 00 06 01 03 00 00 00 01"));
  EXPECT_EQ(Recv(c, 11), "00 01 00 00 00 05 01 03 02 00 00");
  itimerval it{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &it, nullptr);
  std::this_thread::sleep_for(300ms);  // the connection waits, interrupted again and again
  Send(c, Hex("00 02 00 00 00 06 01 03 00 00 00 01"));
  EXPECT_EQ(Recv(c, 11), "00 02 00 00 00 05 01 03 02 00 00");
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  sigaction(SIGALRM, &old, nullptr);
}

TEST(LegacyModbusUdp, DatagramsInTcpFramingWithoutUnitCheck) {
  RegBlock reg;
  write_hold(0, 0x00AB, 0);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Loopback();
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  std::atomic<bool> stop{false};
  std::thread server([fd, &stop] { modbus_udp_serve(fd, &stop); });
  const int c = Client(SOCK_DGRAM, PortOf(fd));
  // A datagram without a reply is dropped; the server goes on.
  Send(c, Hex("00 06 00 00 00 02 09 07"));
  Send(c, Hex("00 07 00 00 00 06 09 03 00 00 00 01"));
  std::array<u8, 64> r{};
  const ssize_t n = recv(c, r.data(), r.size(), 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(ToHex(std::span(r).first(std::size_t(n))), "00 07 00 00 00 05 09 03 02 00 AB");
  stop = true;
  shutdown(fd, SHUT_RDWR);
  server.join();
  close(c);
  close(fd);
}

}  // namespace
