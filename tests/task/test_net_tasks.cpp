// The network channel tasks on loopback sockets: each task runs on its own thread with short waits
// and settings of the test's own (127.0.0.1 for eth0, 127.0.0.2 for eth1, free ports), and is
// talked to by real TCP and UDP clients. Expected frames are written out by hand.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "common/regspace.h"
#include "dnp3/sdnp_ring.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/lzs_fd.h"
#include "oem/v24/vexa_ring.h"
#include "task/net_iface.h"
#include "task/net_rx_task.h"
#include "task/sdnp_tcp_task.h"
#include "task/us_online.h"
#include "task/vexa_recv_task.h"
#include "tests/common/modbus_test_util.h"
#include "tools/testkit/cannot_run.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/wait_for.h"

namespace {

using namespace std::chrono_literals;

const char* kAddr[2] = {"127.0.0.1", "127.0.0.2"};

// How long a test waits for what a task must do: only a fault takes that long, on a loaded
// machine as on a quiet one.
constexpr auto kWait = 60s;
constexpr int kWaitMs = 60000;

// A task thread reaches a state; true when it did.
template <class Pred>
bool Eventually(Pred pred) {
  return WaitFor(pred, kWait);
}

// Bytes waiting in a socket's receive queue (on a task's end: not yet read by the task), and in
// its send queue (on loopback: not taken by the peer, whose receive queue is full).
int Unread(int fd) {
  int n = -1;
  ioctl(fd, FIONREAD, &n);
  return n;
}
int Unsent(int fd) {
  int n = -1;
  ioctl(fd, SIOCOUTQ, &n);
  return n;
}

// The descriptor of eth0's DNP3 connection `n` (in the order taken), 0 when there is none.
int DnpLink(int n) {
  for (const auto& slot : sdnp_tcp_link_fd[0])
    if (slot.load() > 0 && n-- == 0) return slot.load();
  return 0;
}

bool Bindable(const char* addr, u16 port, int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, addr, &a.sin_addr);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A base port whose channel ports are free on both test addresses.
u16 FreeBase() {
  std::mt19937 rng(unsigned(getpid()) * 7919u + unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (;;) {
    const u16 base = u16(20000 + rng() % 40000);
    bool ok = true;
    for (const char* addr : kAddr) {
      for (u16 off : {0, 1, 2, 5}) ok = ok && Bindable(addr, u16(base + off), SOCK_STREAM);
      ok = ok && Bindable(addr, base, SOCK_DGRAM);
    }
    if (ok) return base;
  }
}

// Register space, system parameter block and DNP3 channel record of the test; settings in force
// on loopback.
struct Env : ::testing::Test {
  std::array<u16, MODBUS_WORDS> regs{};
  SysParaConfig block{};
  u8 chnl[16] = {};
  u16 base = FreeBase();

  Env() {
    set_modbus_addr(regs);
    SYS_PARA_ADDR = &block;
    SDNP_CHNL0_ADDR = chnl;
    block.net[0].station = 1;
    block.net[1].station = 1;
    SetBase(0, base);
    SetBase(1, base);
    vexa_reset();
    sdnp_reset();
  }
  ~Env() override {
    SYS_PARA_ADDR = nullptr;
    SDNP_CHNL0_ADDR = nullptr;
  }
  void SetBase(int iface, u16 port) {
    NetConfig c{};
    inet_pton(AF_INET, kAddr[iface], c.net_ip);
    BeSet16(c.net_port, port);
    c.station = 1;
    net_set_in_force(iface, c, IPConfig{}, IPConfig{});
  }
};

// A task running Pass on its own thread until the end of the scope; `setup` changes its settings
// before it opens.
template <class Task>
struct Running {
  explicit Running(int iface, int wait_ms = 20, int probe = 60, void (*setup)(Task&) = nullptr) : task(iface) {
    task.wait_ms = wait_ms;
    task.probe_every = probe;
    if (setup) setup(task);
    opened = task.Open();
    thread = std::thread([this] {
      while (!stop.load()) {
        task.Pass();
        passes.fetch_add(1);
      }
    });
  }
  ~Running() {
    stop.store(true);
    thread.join();
  }
  // True once the task has run `n` more whole passes: whatever it had to act on before, it has.
  bool Passes(unsigned n) {
    const unsigned from = passes.load();
    return Eventually([&] { return passes.load() >= from + n; });
  }
  // True once the task has read all that its end of a connection (descriptor `fd`) received and
  // has finished the pass that read it.
  bool HasRead(int fd) { return Eventually([fd] { return Unread(fd) == 0; }) && Passes(2); }
  Task task;
  bool opened = false;
  std::atomic<bool> stop{false};
  std::atomic<unsigned> passes{0};
  std::thread thread;
};

// A connection to interface `iface`'s address on `port`, from the host `from` (the kernel's choice
// when null); -1 when it fails.
int Connect(int iface, u16 port, const char* from = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (from) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from, &src.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, kAddr[iface], &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, const Bytes& b) { ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }

// Exactly n bytes, or what came before the peer closed or the wait ran out without data.
Bytes Recv(int fd, std::size_t n) {
  Bytes out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0) break;
    u8 buf[4096];
    const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// True when nothing has arrived (nor the end of the stream).
bool Quiet(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

// True when the peer closes (end of stream or reset) without sending anything.
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, kWaitMs) <= 0) return false;
  u8 b;
  return recv(fd, &b, 1, 0) <= 0;
}


// ---- Modbus TCP ----------------------------------------------------------------------------

const Bytes kRead40001 = Hex("00 01 00 00 00 06 01 03 00 00 00 01");
const Bytes kReply40001 = Hex("00 01 00 00 00 05 01 03 02 12 34");

using ModbusTask = Env;

TEST_F(ModbusTask, AFrameSplitAnywhereIsAnsweredAndTwoFramesInOneSendBothAre) {
  regs[kHoldWord] = 0x1234;
  Running<NetRxTask> t(0);
  ASSERT_TRUE(t.opened);
  UniqueFd c(Connect(0, base + 2));
  ASSERT_GE(c, 0);
  ASSERT_TRUE(Eventually([] { return modbus_tcp_link_fd[0][0].load() > 0; }));
  for (std::size_t cut = 1; cut < kRead40001.size(); ++cut) {
    Send(c, Bytes(kRead40001.begin(), kRead40001.begin() + cut));
    ASSERT_TRUE(t.HasRead(modbus_tcp_link_fd[0][0].load()));  // the task reads the first part on its own
    Send(c, Bytes(kRead40001.begin() + cut, kRead40001.end()));
    EXPECT_EQ(Recv(c, kReply40001.size()), kReply40001) << "cut after " << cut;
  }
  // Two frames at once, and a third cut in half behind them.
  const Bytes two = Hex("00 07 00 00 00 06 01 06 00 01 AB CD  00 08 00 00 00 06 01 03 00 00 00 02  00 09 00 00");
  Send(c, two);
  EXPECT_EQ(Recv(c, 12 + 13), Hex("00 07 00 00 00 06 01 06 00 01 AB CD  00 08 00 00 00 07 01 03 04 12 34 AB CD"));
  Send(c, Hex("00 06 01 03 00 01 00 01"));
  EXPECT_EQ(Recv(c, 11), Hex("00 09 00 00 00 05 01 03 02 AB CD"));
  EXPECT_EQ(read_hold(1, 0), 0xABCD);
}

TEST_F(ModbusTask, OtherUnitsShortFramesAndTheLength255Rule) {
  regs[kHoldWord] = 0x1234;
  Running<NetRxTask> t(0);
  UniqueFd c(Connect(0, base + 2));
  ASSERT_GE(c, 0);
  // Neither of the first two is answered: the first reply is the third frame's.
  Send(c, Hex("00 01 00 00 00 06 02 03 00 00 00 01"));  // unit 2: no reply, the link stays
  Send(c, Hex("00 02 00 00 00 01 01"));  // a frame of its unit id alone: dropped
  Send(c, Hex("00 03 00 00 00 02 01 03"));  // function without its fields: exception 3
  EXPECT_EQ(Recv(c, 9), Hex("00 03 00 00 00 03 01 83 03"));
  Send(c, Hex("00 07 00 00 00 FF 01 03 00 00 00 01"));  // length 255: function 0x83, exception 3
  EXPECT_EQ(Recv(c, 9), Hex("00 07 00 00 00 03 01 83 03"));
  Send(c, Bytes(249, 0));  // the rest of the 254 bytes its length announces: skipped
  // Function 0x89 goes to the configuration service whatever the unit id; without the service
  // installed the codec answers exception 1.
  Send(c, Hex("00 0A 00 00 00 08 09 89 FE 01 01 00 00 10"));
  EXPECT_EQ(Recv(c, 9), Hex("00 0A 00 00 00 03 09 89 01"));
  Send(c, kRead40001);
  EXPECT_EQ(Recv(c, kReply40001.size()), kReply40001);
  // A frame that claims more than any frame can hold: the stream is given up.
  Send(c, Hex("00 04 00 00 07 D0 01 10 00 00"));
  Send(c, Bytes(1100, 0));
  EXPECT_TRUE(ClosedByPeer(c));
}

TEST_F(ModbusTask, ANinthClientTakesTheSlotOfTheClientSilentLongest) {
  regs[kHoldWord] = 0x1234;
  Running<NetRxTask> t(1);
  std::vector<std::unique_ptr<UniqueFd>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<UniqueFd>(Connect(1, base + 2)));
    ASSERT_GE(*clients.back(), 0);
    Send(*clients.back(), kRead40001);  // each answered before the next connects
    ASSERT_EQ(Recv(*clients.back(), kReply40001.size()), kReply40001) << i;
  }
  // The first client speaks again: the second is now the one silent longest.
  Send(*clients[0], kRead40001);
  ASSERT_EQ(Recv(*clients[0], kReply40001.size()), kReply40001);
  UniqueFd ninth(Connect(1, base + 2));
  Send(ninth, kRead40001);
  EXPECT_EQ(Recv(ninth, kReply40001.size()), kReply40001);
  EXPECT_TRUE(ClosedByPeer(*clients[1]));
  for (int i = 0; i < 8; ++i) {
    if (i == 1) continue;
    Send(*clients[i], kRead40001);
    EXPECT_EQ(Recv(*clients[i], kReply40001.size()), kReply40001) << i;
  }
  // Eight connections that never send anything, as many as there are slots: a new client is
  // still served, and so is every client after it.
  std::vector<std::unique_ptr<UniqueFd>> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(std::make_unique<UniqueFd>(Connect(1, base + 2)));
  for (int i = 0; i < 3; ++i) {
    UniqueFd c(Connect(1, base + 2));
    Send(c, kRead40001);
    EXPECT_EQ(Recv(c, kReply40001.size()), kReply40001) << i;
  }
}

TEST_F(ModbusTask, AStalledClientBlocksNobody) {
  regs[kHoldWord] = 0x1234;
  Running<NetRxTask> t(0);
  // One client sends half a frame and stops; another sends requests without reading replies
  // until its buffers are full.
  UniqueFd half(Connect(0, base + 2));
  Send(half, Bytes(kRead40001.begin(), kRead40001.begin() + 5));
  const int small = 2048;
  UniqueFd deaf(socket(AF_INET, SOCK_STREAM, 0));
  setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(u16(base + 2));
  inet_pton(AF_INET, kAddr[0], &a.sin_addr);
  ASSERT_EQ(connect(deaf, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  constexpr int kRequests = 3000;  // each reply 209 bytes: far more than the buffers hold
  std::thread writer([&] {
    for (int i = 0; i < kRequests; ++i) {
      Bytes r = Hex("00 00 00 00 00 06 01 03 00 00 00 64");
      BeSet16(r.data(), u16(i));
      if (send(deaf, r.data(), r.size(), MSG_NOSIGNAL) != ssize_t(r.size())) return;
    }
  });
  // The replies have piled up: the task reads no more of the deaf client's requests, which wait
  // in its own send queue.
  EXPECT_TRUE(Eventually([&] { return Unsent(deaf) > 0; }));
  UniqueFd ok(Connect(0, base + 2));
  for (int i = 0; i < 20; ++i) {
    Send(ok, kRead40001);
    ASSERT_EQ(Recv(ok, kReply40001.size()), kReply40001) << i;
  }
  // The half frame completes; the deaf client reads at last and gets every reply, in order.
  Send(half, Bytes(kRead40001.begin() + 5, kRead40001.end()));
  EXPECT_EQ(Recv(half, kReply40001.size()), kReply40001);
  for (int i = 0; i < kRequests; ++i) {
    const Bytes r = Recv(deaf, 209);
    ASSERT_EQ(r.size(), 209u) << i;
    ASSERT_EQ(BeGet16(r.data()), u16(i));
    ASSERT_EQ(BeGet16(r.data() + 4), 203);
  }
  writer.join();
}

TEST_F(ModbusTask, AQuietHealthyClientSurvivesTheIdleProbes) {
  regs[kHoldWord] = 0x1234;
  Running<NetRxTask> t(0, 10, 2);  // probes after every second idle wait of 10 ms
  UniqueFd c(Connect(0, base + 2));
  ASSERT_TRUE(Eventually([] { return modbus_tcp_link_fd[0][0].load() > 0; }));
  EXPECT_TRUE(t.Passes(40));  // many rounds of probes
  Send(c, kRead40001);
  EXPECT_EQ(Recv(c, kReply40001.size()), kReply40001);
}

// ---- Modbus UDP ----------------------------------------------------------------------------

struct Udp {
  explicit Udp(int iface, u16 port) : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, kAddr[iface], &to.sin_addr);
  }
  void Send(const Bytes& b) { sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to); }
  Bytes Recv(int ms = kWaitMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return {};
    u8 buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? Bytes(buf, buf + n) : Bytes{};
  }
  UniqueFd fd;
  sockaddr_in to{};
};

using ModbusUdp = Env;

TEST_F(ModbusUdp, GoodFramesAreAnsweredAndEveryOtherDatagramIsDropped) {
  regs[kHoldWord] = 0x1234;
  for (int i = 1; i < 100; ++i) regs[kHoldWord + i] = u16(0x4000 + i);
  Running<NetRxTask> t(0);
  Udp u(0, base);
  u.Send(Hex("01 03 00 00 00 01 84 0A"));
  EXPECT_EQ(u.Recv(), Hex("01 03 02 12 34 B5 33"));
  // None of these is answered: the first reply is the next request's.
  for (const char* bad : {"01 03 00 00 00 01 84 0B", "02 03 00 00 00 01 84 39", "", "01", "01 7E", "01 7E 80"})
    u.Send(Hex(bad));
  u.Send(WithRefCrc({0x01, 0x03, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(u.Recv(), WithRefCrc({0x01, 0x03, 0x02, 0x40, 0x01}));
  // A burst all at once: every datagram is answered, though the socket reports it once.
  for (int i = 1; i < 100; ++i) u.Send(WithRefCrc({0x01, 0x03, 0x00, u8(i), 0x00, 0x01}));
  std::vector<bool> seen(100);
  for (int i = 1; i < 100; ++i) {
    const Bytes r = u.Recv();
    ASSERT_EQ(r.size(), 7u) << i;
    ASSERT_EQ(r[3], 0x40);
    seen.at(r[4]) = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 99);
}

TEST_F(ModbusUdp, AFailedReplyDoesNotSwitchUdpOff) {
  regs[kHoldWord] = 0x1234;
  const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
  if (raw < 0) CANNOT_RUN_HERE("needs root for a raw socket");
  UniqueFd rawfd(raw);
  Running<NetRxTask> t(0);
  // A request from source port 0: the reply cannot be sent there.
  testing::internal::CaptureStderr();
  Bytes d = Hex("00 00 00 00 00 10 00 00  01 03 00 00 00 01 84 0A");
  BeSet16(d.data() + 2, base);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  inet_pton(AF_INET, kAddr[0], &to.sin_addr);
  ASSERT_EQ(sendto(raw, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), ssize_t(d.size()));
  // The next request is answered, after the one before it was dealt with.
  Udp u(0, base);
  u.Send(Hex("01 03 00 00 00 01 84 0A"));
  const Bytes reply = u.Recv();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Mosbus udp send data failed."), std::string::npos) << err;
  EXPECT_EQ(reply, Hex("01 03 02 12 34 B5 33"));
}

// ---- Keepalive -----------------------------------------------------------------------------

using Keepalive = Env;

// SO_KEEPALIVE, TCP_KEEPIDLE, TCP_KEEPINTVL and TCP_KEEPCNT of a socket.
std::array<int, 4> KeepaliveOf(int fd) {
  std::array<int, 4> v{-1, -1, -1, -1};
  const std::pair<int, int> opts[] = {{SOL_SOCKET, SO_KEEPALIVE},
                                      {IPPROTO_TCP, TCP_KEEPIDLE},
                                      {IPPROTO_TCP, TCP_KEEPINTVL},
                                      {IPPROTO_TCP, TCP_KEEPCNT}};
  for (std::size_t i = 0; i < v.size(); ++i) {
    socklen_t len = sizeof v[i];
    getsockopt(fd, opts[i].first, opts[i].second, &v[i], &len);
  }
  return v;
}

// A peer that vanishes without closing is dropped within about 75 s: every accepted connection
// probes after 60 s of silence, every 5 s, and gives up after 3 unanswered probes.
TEST_F(Keepalive, EveryAcceptedConnectionProbesASilentPeer) {
  chnl[0] = 1;  // DNP3 on eth0
  Running<NetRxTask> mb(0);
  Running<SdnpTcpTask> dnp(0);
  Running<VexaRecvTask> online(0);
  UniqueFd m(Connect(0, base + 2)), d(Connect(0, base + 5)), o(Connect(0, base + 1));
  const struct {
    const char* task;
    std::atomic<int>& fd;  // where the task records the accepted socket
  } cases[] = {{"Modbus", modbus_tcp_link_fd[0][0]}, {"DNP3", sdnp_tcp_link_fd[0][0]}, {"online", vexa_tcp_link_fd}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Eventually([&] { return c.fd.load() > 0; })) << c.task;
    EXPECT_EQ(KeepaliveOf(c.fd.load()), (std::array<int, 4>{1, 60, 5, 3})) << c.task;
  }
}

// ---- Settings in force ---------------------------------------------------------------------

using Settings = Env;

TEST_F(Settings, ANewBasePortMovesEveryListenerAndDropsTheClients) {
  chnl[0] = 1;  // DNP3 on eth0
  regs[kHoldWord] = 0x1234;
  Running<NetRxTask> mb(0);
  Running<VexaRecvTask> online(0);
  Running<SdnpTcpTask> dnp(0);
  UniqueFd m(Connect(0, base + 2)), o(Connect(0, base + 1)), d(Connect(0, base + 5));
  ASSERT_TRUE(m >= 0 && o >= 0 && d >= 0);
  Send(m, kRead40001);
  ASSERT_EQ(Recv(m, kReply40001.size()), kReply40001);
  const u16 old = base;
  base = FreeBase();
  SetBase(0, base);
  // Each task sees the change within about a second, busy or not.
  EXPECT_TRUE(ClosedByPeer(m));
  EXPECT_TRUE(ClosedByPeer(o));
  EXPECT_TRUE(ClosedByPeer(d));
  for (u16 off : {1, 2, 5}) EXPECT_LT(Connect(0, u16(old + off)), 0) << off;
  // A task closes its clients before it opens its new sockets: each port is taken once it accepts.
  auto accepted = [](u16 port) {
    int fd = -1;
    Eventually([&] { return (fd = Connect(0, port)) >= 0; });
    return fd;
  };
  UniqueFd m2(accepted(base + 2));
  Send(m2, kRead40001);
  EXPECT_EQ(Recv(m2, kReply40001.size()), kReply40001);
  Udp u(0, base);
  u.Send(Hex("01 03 00 00 00 01 84 0A"));
  EXPECT_EQ(u.Recv(), Hex("01 03 02 12 34 B5 33"));
  UniqueFd o2(accepted(base + 1)), d2(accepted(base + 5));
  EXPECT_TRUE(o2 >= 0 && d2 >= 0);
  // Both are taken, and kept.
  EXPECT_TRUE(Eventually([] { return vexa_tcp_link_fd.load() > 0; }));
  EXPECT_TRUE(Eventually([] { return DnpLink(0) > 0; }));
  EXPECT_TRUE(online.Passes(2) && dnp.Passes(2));
  EXPECT_TRUE(Quiet(o2));
  EXPECT_TRUE(Quiet(d2));
}

// ---- Online listener ----------------------------------------------------------------------

using OnlineListener = Env;

// What the kernel side finds in the receive ring (it waits for `n` bytes).
Bytes Ring(std::size_t n) {
  Bytes got;
  WaitFor([&] {
    vexa_sync();
    u8 buf[1024];
    const int k = vexa_read(buf, int(std::min<std::size_t>(sizeof buf, n - got.size())));
    got.insert(got.end(), buf, buf + k);
    return got.size() >= n;
  }, kWait);
  return got;
}

TEST_F(OnlineListener, OneSessionBlocksGoIntoTheRingWholeAndRepliesComeBack) {
  Running<VexaRecvTask> eth0(0);
  Running<VexaRecvTask> eth1(1);
  UniqueFd c(Connect(0, base + 1));
  ASSERT_GE(c, 0);
  const Bytes block = PgBlock({0x10, 0x20, 0x30, 0x40, 0x50});
  Send(c, Bytes(block.begin(), block.begin() + 4));
  EXPECT_TRUE(Eventually([] { return vexa_com_port.load() == kVexaPortNet0; }));
  ASSERT_TRUE(eth0.HasRead(vexa_tcp_link_fd.load()));
  vexa_sync();
  EXPECT_EQ(vexa_unread(), 0);  // half a header stays with the listener
  Send(c, Bytes(block.begin() + 4, block.end() - 1));
  ASSERT_TRUE(eth0.HasRead(vexa_tcp_link_fd.load()));
  vexa_sync();
  EXPECT_EQ(vexa_unread(), 0);  // a block without its last byte too
  Send(c, Bytes(block.end() - 1, block.end()));
  EXPECT_EQ(Ring(block.size()), block);

  // The kernel's reply goes out on the session's socket.
  const u8 ack = 0xF0;
  EXPECT_EQ(vexa_send(&ack, 1), 1);
  EXPECT_EQ(Recv(c, 1), Bytes{0xF0});

  // A second connection on either interface is closed at once while the session is owned.
  UniqueFd other(Connect(1, base + 1)), same(Connect(0, base + 1));
  EXPECT_TRUE(ClosedByPeer(other));
  EXPECT_TRUE(ClosedByPeer(same));

  // A block longer than the ring arrives in order while the kernel reads.
  Bytes data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = u8(i * 7);
  const Bytes big = PgBlock(data);
  Send(c, big);
  EXPECT_EQ(Ring(big.size()), big);

  // The client goes: the session is free and a new connection takes it.
  c.Close();
  EXPECT_TRUE(Eventually([] { return vexa_com_port.load() == kVexaPortNone && vexa_tcp_link_fd.load() == 0; }));
  UniqueFd next(Connect(1, base + 1));
  const Bytes b2 = PgBlock({1, 2, 3});
  Send(next, b2);
  EXPECT_EQ(Ring(b2.size()), b2);
  EXPECT_EQ(vexa_com_port.load(), kVexaPortNet1);
}

// Everything the peer receives until the controller closes the connection; false when it is
// still open after the wait without data.
bool ReadUntilClosed(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0) return false;
    u8 buf[65536];
    if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
  }
}

void NoWake(void*) {}

// A connection that holds the session without a login loses it, and is closed, once its peer has
// been silent for the login idle time; a login, or a talking peer, keeps it.
TEST_F(OnlineListener, ASilentConnectionWithoutLoginLosesTheSession) {
  Running<VexaRecvTask> eth0(0, 20, 60, [](VexaRecvTask& t) { t.login_idle = 300ms; });
  UniqueFd silent(Connect(0, base + 1));
  EXPECT_TRUE(Eventually([] { return vexa_com_port.load() == kVexaPortNet0; }));
  EXPECT_TRUE(ClosedByPeer(silent));
  EXPECT_TRUE(Eventually([] { return vexa_com_port.load() == kVexaPortNone && vexa_tcp_link_fd.load() == 0; }));

  // A talking peer keeps it: a byte of a header every 50 ms for over three idle times. A stretch
  // in which the test itself paused for half the idle time or more proves nothing (the peer was
  // silent then), and is talked again on a new connection.
  int kept = -1;
  for (int tries = 0; kept < 0 && tries < 50; ++tries) {
    ASSERT_TRUE(Eventually([] { return vexa_com_port.load() == kVexaPortNone; }));
    UniqueFd c(Connect(0, base + 1));
    ASSERT_TRUE(Eventually([] { return vexa_com_port.load() == kVexaPortNet0; }));
    auto last = std::chrono::steady_clock::now();
    const auto end = last + 1s;
    auto longest = 0ms;
    for (auto now = last; now < end; last = now) {
      std::this_thread::sleep_for(50ms);
      Send(c, Bytes{0});
      now = std::chrono::steady_clock::now();
      longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
    }
    if (vexa_com_port.load() == kVexaPortNet0 && Quiet(c))
      std::swap(kept, c.fd);
    else
      ASSERT_GE(longest, 150ms) << "a talking peer lost the session";
  }
  ASSERT_GE(kept, 0);
  UniqueFd talking(kept);
  vexa_sync();
  vexa_set_logged_in(true);  // the kernel reports a login in this session
  // Logged in, it stays though silent for twice the idle time, over whole passes of the task.
  const auto silent_until = std::chrono::steady_clock::now() + 600ms;
  EXPECT_TRUE(Eventually([&] { return std::chrono::steady_clock::now() >= silent_until; }) && eth0.Passes(2));
  EXPECT_TRUE(Quiet(talking));
  EXPECT_EQ(vexa_com_port.load(), kVexaPortNet0);
  vexa_set_logged_in(false);  // logged out: silent since, it goes
  EXPECT_TRUE(ClosedByPeer(talking));
  EXPECT_EQ(vexa_com_port.load(), kVexaPortNone);
}

// The idle count of a serial owner is its own: connections refused meanwhile do not restart it.
TEST_F(OnlineListener, RefusedConnectionsDoNotKeepASerialOwnerAlive) {
  Running<VexaRecvTask> eth0(0);
  int port = 0;
  ASSERT_NE(vexa_claim(kVexaPortSerial1 + 1, NoWake, &port), 0u);
  vexa_time_out.store(400);
  for (int i = 0; i < 3; ++i) {
    UniqueFd refused(Connect(0, base + 1));
    EXPECT_TRUE(ClosedByPeer(refused));
  }
  EXPECT_EQ(vexa_time_out.load(), 400u);
}

// The kernel queues its replies and never waits for the peer; a peer that reads nothing is
// dropped once its replies pile up, and the next connection gets the session.
TEST_F(OnlineListener, APeerThatReadsNothingIsDropped) {
  Running<VexaRecvTask> eth0(0);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(u16(base + 1));
  inet_pton(AF_INET, kAddr[0], &a.sin_addr);
  UniqueFd peer(fd);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(Eventually([] { return vexa_com_port.load() == kVexaPortNet0; }));
  vexa_sync();
  const Bytes frame(1000, 0x42);
  int sent = 0;
  while (sent < 100000 && vexa_send(frame.data(), int(frame.size())) > 0) ++sent;
  EXPECT_LT(sent, 100000);
  EXPECT_EQ(vexa_session(), 0u);
  EXPECT_TRUE(ReadUntilClosed(peer));
  EXPECT_TRUE(Eventually([] { return vexa_tcp_link_fd.load() == 0; }));
  UniqueFd next(Connect(0, base + 1));
  EXPECT_TRUE(Eventually([] { return vexa_com_port.load() == kVexaPortNet0; }));
}

// ---- DNP3 listener ------------------------------------------------------------------------

using DnpListener = Env;

Bytes RingDnp(std::size_t n) {
  Bytes got;
  WaitFor([&] {
    u8 buf[2048];
    const int k = sdnp_rx_read(buf, int(std::min<std::size_t>(sizeof buf, n - got.size())));
    got.insert(got.end(), buf, buf + k);
    return got.size() >= n;
  }, kWait);
  return got;
}

TEST_F(DnpListener, FramesGoIntoTheRingAndTheirMasterIsRecorded) {
  chnl[0] = 1;
  Running<SdnpTcpTask> t(0);
  Running<SdnpTcpTask> other(1);
  UniqueFd refused(Connect(1, base + 5));  // the channel is not on eth1
  EXPECT_TRUE(ClosedByPeer(refused));

  UniqueFd c(Connect(0, base + 5));
  // Master 3 to outstation 10, the header in two pieces, then a frame with 16 user bytes.
  const Bytes head = Hex("05 64 05 C0 0A 00 03 00 54 B7");
  Send(c, Bytes(head.begin(), head.begin() + 3));
  ASSERT_TRUE(Eventually([] { return DnpLink(0) > 0; }));
  ASSERT_TRUE(t.HasRead(DnpLink(0)));
  EXPECT_EQ(sdnp_rx_unread(), 0);
  Send(c, Bytes(head.begin() + 3, head.end()));
  EXPECT_EQ(RingDnp(head.size()), head);
  SdnpNetSen row = sdnp_link_row(0, kSdnpLinks - 1);  // the last free row is taken
  EXPECT_EQ(row.lab, 1);
  EXPECT_EQ(row.mst, 3);
  EXPECT_EQ(row.sla, 10);
  EXPECT_GT(row.sid, 0);
  Bytes frame = Hex("05 64 15 C4 0A 00 03 00 8D 43");
  for (int i = 0; i < 16; ++i) frame.push_back(u8(i));
  frame.push_back(0xAA);
  frame.push_back(0xBB);
  Send(c, frame);
  EXPECT_EQ(RingDnp(frame.size()), frame);
  EXPECT_EQ(sdnp_link_row(0, kSdnpLinks - 1).sid, row.sid);  // same pair, same row

  // The outstation's reply to master 3 goes to that connection.
  const Bytes reply = Hex("05 64 05 00 03 00 0A 00 00 00");
  EXPECT_EQ(sdnp_link_send(0, reply.data(), int(reply.size())), int(reply.size()));
  EXPECT_EQ(Recv(c, reply.size()), reply);

  // A stream that is not DNP3 is closed; the first master's row stays.
  UniqueFd junk(Connect(0, base + 5));
  Send(junk, {'h', 'e', 'l', 'l', 'o'});
  EXPECT_TRUE(ClosedByPeer(junk));
  EXPECT_EQ(sdnp_link_row(0, kSdnpLinks - 1).lab, 1);

  // A connection from another host speaking as master 3 to outstation 10 is not heard (its next
  // frame, as master 4, is), and the answers to master 3 still go to the first.
  UniqueFd intruder(Connect(0, base + 5, "127.0.0.3"));
  ASSERT_GE(intruder, 0);
  const Bytes head4 = Hex("05 64 05 C0 0A 00 04 00 35 30");
  Send(intruder, head);
  Send(intruder, head4);
  EXPECT_EQ(RingDnp(head4.size()), head4);
  EXPECT_EQ(sdnp_link_row(0, kSdnpLinks - 1).sid, row.sid);
  EXPECT_EQ(sdnp_link_send(0, reply.data(), int(reply.size())), int(reply.size()));
  EXPECT_EQ(Recv(c, reply.size()), reply);
  EXPECT_TRUE(Quiet(intruder));

  // The master goes: its row is free again.
  c.Close();
  Eventually([] { return sdnp_link_row(0, kSdnpLinks - 1).lab == 0; });
  row = sdnp_link_row(0, kSdnpLinks - 1);
  EXPECT_EQ(row.lab, 0);
  EXPECT_EQ(row.mst, kSdnpNoMaster);
  EXPECT_EQ(row.sid, 0);
  EXPECT_EQ(sdnp_link_send(0, reply.data(), int(reply.size())), -1);
}

// Whatever connections a host holds and leaves silent, a master is served: a new connection takes
// the place of the one silent longest when all are held, a frame that finds every link row taken
// frees the rows of the connection silent longest, and a master that connects again from the same
// host takes its pair over from its earlier connection, which is closed.
TEST_F(DnpListener, SilentConnectionsKeepNoMasterOut) {
  chnl[0] = 1;
  Running<SdnpTcpTask> t(0);
  // A frame from master `m` to outstation 10, its header CRC written out by hand.
  const Bytes from1 = Hex("05 64 05 C0 0A 00 01 00 B1 AC"), from3 = Hex("05 64 05 C0 0A 00 03 00 54 B7");
  auto accepted = [](int n) { return Eventually([n] { return sdnp_tcp_link_fd[0][n - 1].load() > 0; }); };

  // Ten silent connections, one after the other; then a master.
  UniqueFd silent[kSdnpLinks];
  for (int i = 0; i < kSdnpLinks; ++i) {
    silent[i].fd = Connect(0, base + 5, "127.0.0.3");
    ASSERT_TRUE(accepted(i + 1)) << i;
  }
  const int oldest = sdnp_tcp_link_fd[0][0].load();
  UniqueFd master(Connect(0, base + 5));
  EXPECT_TRUE(ClosedByPeer(silent[0]));  // the first, silent longest, gave way
  Send(master, from1);
  EXPECT_EQ(RingDnp(from1.size()), from1);
  EXPECT_TRUE(Eventually([&] { return sdnp_link_row(0, kSdnpLinks - 1).lab == 1; }));
  EXPECT_NE(sdnp_link_row(0, kSdnpLinks - 1).sid, oldest);
  for (int i = 1; i < kSdnpLinks; ++i) EXPECT_TRUE(Quiet(silent[i])) << i;  // the others stay

  // The master's host loses it (the connection stays half-open) and connects again: the new
  // connection is heard and answered, the old one closed.
  UniqueFd again(Connect(0, base + 5));
  EXPECT_TRUE(ClosedByPeer(silent[1]));  // all were held again: the next silent longest went
  Send(again, from1);
  EXPECT_EQ(RingDnp(from1.size()), from1);
  EXPECT_TRUE(ClosedByPeer(master));
  const Bytes reply = Hex("05 64 05 00 01 00 0A 00 00 00");
  EXPECT_EQ(sdnp_link_send(0, reply.data(), int(reply.size())), int(reply.size()));
  EXPECT_EQ(Recv(again, reply.size()), reply);

  // One silent connection took every other link row with frames of made-up masters: the next
  // master's frame frees them.
  for (UniqueFd& fd : silent) fd.Close();
  UniqueFd hog(Connect(0, base + 5, "127.0.0.3"));
  for (const char* made_up : {"05 64 05 C0 0A 00 64 00 37 68", "05 64 05 C0 0A 00 65 00 79 C3",
                              "05 64 05 C0 0A 00 66 00 D2 73", "05 64 05 C0 0A 00 67 00 9C D8",
                              "05 64 05 C0 0A 00 68 00 69 30", "05 64 05 C0 0A 00 69 00 27 9B",
                              "05 64 05 C0 0A 00 6A 00 8C 2B", "05 64 05 C0 0A 00 6B 00 C2 80",
                              "05 64 05 C0 0A 00 6C 00 A3 07"}) {  // masters 100-108
    Send(hog, Hex(made_up));
    EXPECT_EQ(RingDnp(10), Hex(made_up));
  }
  for (int r = 0; r < kSdnpLinks; ++r) EXPECT_EQ(sdnp_link_row(0, r).lab, 1) << r;
  Send(again, from1);  // master 1 polls on
  EXPECT_EQ(RingDnp(from1.size()), from1);
  UniqueFd third(Connect(0, base + 5));
  Send(third, from3);
  EXPECT_EQ(RingDnp(from3.size()), from3);
  EXPECT_TRUE(ClosedByPeer(hog));
  const Bytes reply3 = Hex("05 64 05 00 03 00 0A 00 00 00");
  EXPECT_EQ(sdnp_link_send(0, reply3.data(), int(reply3.size())), int(reply3.size()));
  EXPECT_EQ(Recv(third, reply3.size()), reply3);
  EXPECT_EQ(sdnp_link_send(0, reply.data(), int(reply.size())), int(reply.size()));  // master 1's row stays
  EXPECT_EQ(Recv(again, reply.size()), reply);
}

}  // namespace
