// The earlier board's configuration ports and online listener on real loopback sockets. The
// configuration service is a stand-in that answers a fixed reply; the extension bus is the test,
// which takes the handed-on request from the pass-through record and answers it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/modbus.h"
#include "common/module.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "legacy/task/net_cfg.h"
#include "legacy/task/net_modbus.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/v24/vexa_ring.h"
#include "task/fc_pass.h"
#include "task/net_iface.h"
#include "task/vexa_recv_task.h"
#include "tests/common/modbus_test_util.h"
#include "tests/legacy/channels/net_kit.h"
#include "tools/testkit/wait_for.h"

namespace {

using namespace std::chrono_literals;

// The configuration service's stand-in: the request's first 8 bytes and one byte 0xCC.
std::size_t FakeCfg(std::span<const u8> cmd, std::span<u8> ack) {
  if (cmd.size() < 8) return 0;
  std::memcpy(ack.data(), cmd.data(), 8);
  ack[8] = 0xCC;
  return 9;
}

// The extension bus's side of one pass-through: takes the handed-on request and answers it with
// `reply` (or withdraws it when `reply` is empty). The request as taken, empty when none came.
struct Bus {
  FcPassRequest req;
  std::thread t;
  std::atomic<bool> took{false};
  explicit Bus(Bytes reply) {
    t = std::thread([this, reply] {
      if (!WaitFor([this] { return fc_pass_take(req); }, 60s)) return;
      IOMConfig job;
      recv_fc_module(&job);  // the job that carried it
      took.store(true);
      fc_pass_finish(req.ticket, reply);
    });
  }
  ~Bus() { t.join(); }
  std::string Request() const { return ToHex(Bytes(req.data, req.data + req.len)); }
};

struct Services {
  tModbusServices saved = modbus_services;
  Services() {
    modbus_services.cfg_data = FakeCfg;
    modbus_services.exter_tx = exter_tx;
    fc_pass_set_bus_wait(0);
    module_init();  // the extension bus's job ring, which carries a pass-through
  }
  ~Services() {
    modbus_services = saved;
    module_exit();
  }
};

struct LegacyCfgTcp : ::testing::Test {
  RegBlock reg;
  Services services;
  LoopbackTcpServer server;

  LegacyCfgTcp() {
    server.srv.serve = cfg_tcp_conn;
    server.srv.iface = 1;
    server.Start(0);
  }
  int Connect() { return server.Connect(); }
};

// Each frame goes by its ninth byte, whatever its function and unit id.
TEST_F(LegacyCfgTcp, FramesGoByTheirTargetByte) {
  write_hold(0, 0x1234, 0);
  const int c = Connect();
  // Byte 8 is 0: the slave handler (a read of 40001, unit 9).
  Send(c, Hex("00 01 00 00 00 06 09 03 00 00 00 01"));
  EXPECT_EQ(Recv(c, 11), "00 01 00 00 00 05 09 03 02 12 34");
  // A configuration frame to target 254 or 255: the configuration service.
  Send(c, Hex("00 02 00 00 00 08 05 89 FE 01 01 00 00 04"));
  EXPECT_EQ(Recv(c, 15), "00 02 00 00 00 09 05 89 FE 01 01 00 00 04 CC");
  // A Modbus write whose start address has 0xFF as high byte goes to the service too.
  Send(c, Hex("00 03 00 00 00 08 01 06 FF 00 00 01 02 03"));
  EXPECT_EQ(Recv(c, 15), "00 03 00 00 00 09 01 06 FF 00 00 01 02 03 CC");
  // A configuration frame to target 0: the slave handler, which does not answer 0x89; a request
  // without a reply ends the connection.
  Send(c, Hex("00 04 00 00 00 08 01 89 00 01 01 00 00 04"));
  EXPECT_TRUE(Closed(c));
}

// A Modbus read of start address 0x0300 goes to extension module 3 as it stands; the module's
// answer, as the bus rebuilt it, is sent back.
TEST_F(LegacyCfgTcp, AFrameForAModuleIsAnsweredByTheModule) {
  Bus bus(Hex("12 34 00 00 00 05 01 03 02 AB CD"));
  const int c = Connect();
  Send(c, Hex("12 34 00 00 00 06 01 03 03 00 00 01"));
  EXPECT_EQ(Recv(c, 11), "12 34 00 00 00 05 01 03 02 AB CD");
  EXPECT_EQ(bus.req.salve_id, 3);
  EXPECT_EQ(bus.req.net_protocol, kFcProtoTcp);
  EXPECT_EQ(bus.req.src_port, kFcSrcEth1);
  EXPECT_EQ(bus.Request(), "01 03 03 00 00 01");
}

TEST_F(LegacyCfgTcp, AModuleThatDoesNotAnswerEndsTheConnection) {
  Bus bus({});  // the bus gives up on the module
  const int c = Connect();
  Send(c, Hex("00 01 00 00 00 08 01 89 07 01 01 00 00 04"));
  EXPECT_TRUE(Closed(c));
  EXPECT_TRUE(bus.took.load());
  EXPECT_EQ(bus.Request(), "01 89 07 01 01 00 00 04");
}

// A frame split over sends is answered once it is whole; a request without a reply ends the
// connection; a client stalled in the middle of a frame holds up nobody.
TEST_F(LegacyCfgTcp, SplitFramesRequestsWithoutReplyAndAStalledClient) {
  const int stalled = Connect();
  Send(stalled, Hex("00 09 00 00 00 08 01 89"));
  const int c = Connect();
  Send(c, Hex("00 01 00 00 00 08 01 89 FE"));
  Send(c, Hex("06 01 00 00 40"));
  EXPECT_EQ(Recv(c, 15), "00 01 00 00 00 09 01 89 FE 06 01 00 00 40 CC");
  Send(stalled, Hex("FF 01 01 00 00 00"));
  EXPECT_EQ(Recv(stalled, 15), "00 09 00 00 00 09 01 89 FF 01 01 00 00 00 CC");
  // The service gives no reply to a frame shorter than its header.
  Send(c, Hex("00 02 00 00 00 04 01 89 FE 01"));
  EXPECT_TRUE(Closed(c));
}

struct LegacyCfgUdp : ::testing::Test {
  RegBlock reg;
  Services services;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::atomic<bool> stop{false};
  std::thread server;
  int client = -1;

  LegacyCfgUdp() {
    const sockaddr_in a = Loopback();
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    server = std::thread([this] { cfg_udp_serve(fd, 0, &stop); });
    client = Client(SOCK_DGRAM, PortOf(fd));
  }
  ~LegacyCfgUdp() override {
    stop.store(true);
    shutdown(fd, SHUT_RDWR);
    Send(client, Hex("00"));  // wakes the server
    server.join();
    close(client);
    close(fd);
  }
  std::string Ask(const Bytes& dgram, int wait_ms = 60000) {
    Send(client, dgram);
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return "none";
    u8 buf[1024];
    const ssize_t n = recv(client, buf, sizeof buf, 0);
    return n > 0 ? ToHex(Bytes(buf, buf + n)) : "none";
  }
};

// RTU frames with their CRC for any station; function 0x89 by target: 254 and 255 the service,
// 0-253 (0 too) that extension module; anything else the slave handler.
TEST_F(LegacyCfgUdp, RtuFramesForAnyStation) {
  EXPECT_EQ(Ask(Hex("09 03 00 00 00 01 85 42")), "09 03 02 00 00 59 85");
  // A bad CRC gets no answer: the first answer is the next request's.
  Send(client, Hex("01 03 00 00 00 01 84 0B"));
  EXPECT_EQ(Ask(Hex("09 03 00 00 00 01 85 42")), "09 03 02 00 00 59 85");
  // 01 89 FE 09 01 00 00 00: the service's reply "01 89 FE 09 01 00 00 00 CC" with its CRC.
  const std::string r = Ask(Hex("01 89 FE 09 01 00 00 00 51 2C"));
  EXPECT_EQ(r.substr(0, 26), "01 89 FE 09 01 00 00 00 CC");
  {
    Bus bus(Hex("01 89 00 01 01 00 00 00 AA BB"));
    EXPECT_EQ(Ask(Hex("01 89 00 01 01 00 00 00 A5 33")), "01 89 00 01 01 00 00 00 AA BB");
    EXPECT_EQ(bus.req.salve_id, 0);
    EXPECT_EQ(bus.req.net_protocol, kFcProtoUdp);
    EXPECT_EQ(bus.req.src_port, kFcSrcEth0);
    EXPECT_EQ(bus.Request(), "01 89 00 01 01 00 00 00");
  }
  {
    Bus bus({});  // no answer from the module: nothing is sent, the first answer is the next request's
    Send(client, Hex("01 89 05 01 01 00 00 04 A4 A5"));
    EXPECT_EQ(Ask(Hex("09 03 00 00 00 01 85 42")), "09 03 02 00 00 59 85");
  }
}

// The hand-over keeps the target as the extension bus's module address and writes it into byte 8
// of the extension-module file, once per change.
TEST(LegacyCfgPass, TheTargetBecomesTheModuleAddressInMemoryAndFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("lcfg_pass_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "data_flash");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    std::ofstream f(SYS_IOM_EXTRA_FILE, std::ios::binary);
    f << std::string(16 + 2048, '\x11');
  }
  Services services;
  IOM_EXTRA_ID = 0;
  for (u8 target : {5, 9}) {
    Bus bus(Hex("01 89 05 01 01 00 00 00 00 00"));
    EXPECT_TRUE(cfg_exter_tx(Hex("01 89 00 01 01 00 00 00 A5 33"), target, kFcSrcEth0, kFcProtoUdp));
    u8 answer[600];
    EXPECT_GT(fc_pass_wait(answer), 0u);
    EXPECT_EQ(IOM_EXTRA_ID, target);
    std::ifstream f(SYS_IOM_EXTRA_FILE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(bytes.size(), 16u + 2048u);
    EXPECT_EQ(u8(bytes[8]), target);
    EXPECT_EQ(u8(bytes[7]), 0x11);
    EXPECT_EQ(u8(bytes[9]), 0x11);
  }
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}

// ---- The online listener --------------------------------------------------------------------

void NoWake(void*) {}

struct LegacyOnline : ::testing::Test {
  SysParaConfig block{};
  u16 base = 0;
  LegacyOnline() {
    SYS_PARA_ADDR = &block;
    vexa_reset();
    // A free base port: base + 1 is the listener's.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback();
    bind(probe, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    base = u16(PortOf(probe) - 1);
    close(probe);
    NetConfig c{};
    inet_pton(AF_INET, "127.0.0.1", c.net_ip);
    BeSet16(c.net_port, base);
    net_set_in_force(0, c, IPConfig{}, IPConfig{});
  }
  ~LegacyOnline() override { SYS_PARA_ADDR = nullptr; }
};

template <class Task>
struct Running {
  explicit Running(int iface, std::chrono::milliseconds idle) : task(iface) {
    task.wait_ms = 20;
    task.login_idle = idle;
    opened = task.Open();
    thread = std::thread([this] {
      while (!stop.load()) task.Pass();
    });
  }
  ~Running() {
    stop.store(true);
    thread.join();
  }
  Task task;
  bool opened = false;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// A connection takes the session from a serial port that owns it; a second connection is then
// closed at once; a session silent for the idle time is ended even with a login.
TEST_F(LegacyOnline, TakesTheSessionFromASerialPortAndEndsASilentOne) {
  testing::internal::CaptureStdout();
  Running<VexaRecvTask> eth0(0, 400ms);
  ASSERT_TRUE(eth0.opened);
  int serial = 0;
  const u32 serial_session = vexa_claim(kVexaPortSerial1 + 1, NoWake, &serial);
  ASSERT_NE(serial_session, 0u);
  const int c = Client(SOCK_STREAM, u16(base + 1));
  EXPECT_TRUE(WaitFor([] { return vexa_com_port.load() == kVexaPortNet0; }, 60s));
  EXPECT_NE(vexa_session(), serial_session);
  // The serial port's frames are refused now.
  EXPECT_EQ(vexa_claim(kVexaPortSerial1 + 1, NoWake, &serial), 0u);
  const int second = Client(SOCK_STREAM, u16(base + 1));
  EXPECT_TRUE(Closed(second));
  close(second);
  // A login does not keep a silent session.
  vexa_sync();
  vexa_set_logged_in(true);
  Send(c, Hex("01 02 03"));
  EXPECT_TRUE(Closed(c));
  EXPECT_EQ(vexa_com_port.load(), kVexaPortNone);
  close(c);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("VEXALAN recv data.\nn:3\n1 2 3 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("select error.\n"), std::string::npos) << out;
}

}  // namespace
