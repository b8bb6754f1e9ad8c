// The online protocol on a serial line: 0x88 frames take the session and feed the kernel's
// receive ring, replies go back raw on the owning port, sent by the port's own task, and a quiet
// serial owner is released after 500 passes of the timer task.
#include <atomic>
#include <thread>

#include "task/us_device.h"
#include "task/us_online.h"
#include "tests/task/test_us_kit.h"

namespace {

using ustest::RxState;

struct UsOnline : ustest::UsBoard {
  UsOnline() {
    vexa_time_out.store(0);
    for (int id : {1, 2}) {
      Set(id, [](UsartConfig& r) { r.protocol = 1; });
      SetTimes(id, 100, 0);
      EXPECT_EQ(Open(id), 1);
    }
    modbus_services.online_rx = us_online_rx;
  }
  // One 0x88 frame of station 1 carrying `data`, handled by one pass of port `id`.
  int Frame(int id, const Bytes& data) {
    Bytes f = Hex("01 88");
    f.insert(f.end(), data.begin(), data.end());
    Line(id).Put(WithRefCrc(f));
    UsRxState st = RxState(id);
    return us_rx_pass(st);
  }
  // What the kernel thread finds in the ring.
  static Bytes Ring() {
    vexa_sync();
    Bytes b(1024);
    b.resize(std::size_t(vexa_read(b.data(), int(b.size()))));
    return b;
  }
  static void IdlePasses(int n) {
    for (int i = 0; i < n; ++i) us_online_idle_pass();
  }
};

void NetWake(void*) {}

TEST_F(UsOnline, FrameTakesTheSessionAndFeedsTheRing) {
  const Bytes block = Hex("00 00 00 00 03 00 0F 01 02 03");
  EXPECT_EQ(Frame(2, block), kUsPassFrame);
  EXPECT_EQ(vexa_com_port.load(), 4);
  EXPECT_EQ(ToHex(Ring()), ToHex(block));
  EXPECT_EQ(ToHex(Line(2).Drain(100)), "");  // the kernel answers, not the Modbus slave
  EXPECT_EQ(Frame(2, Hex("AA BB")), kUsPassFrame);  // the owner keeps its session
  EXPECT_EQ(ToHex(Ring()), "AA BB");
}

TEST_F(UsOnline, FrameIsDroppedWhileAnotherChannelOwnsTheSession) {
  int link = 0;
  const u32 net = vexa_claim(kVexaPortNet0, NetWake, &link);
  ASSERT_NE(net, 0u);
  EXPECT_EQ(Frame(2, Hex("11 22 33")), kUsPassFrame);
  EXPECT_EQ(vexa_com_port.load(), 1);
  EXPECT_EQ(ToHex(Ring()), "");
  EXPECT_EQ(ToHex(Line(2).Drain(100)), "");

  vexa_release(net);  // the TCP client went away
  EXPECT_EQ(Frame(2, Hex("44 55")), kUsPassFrame);
  EXPECT_EQ(vexa_com_port.load(), 4);
  EXPECT_EQ(ToHex(Ring()), "44 55");
  EXPECT_EQ(Frame(1, Hex("66")), kUsPassFrame);  // and now port 1 is refused
  EXPECT_EQ(vexa_com_port.load(), 4);
  EXPECT_EQ(ToHex(Ring()), "");
}

TEST_F(UsOnline, KernelRepliesGoRawOnTheOwningPortFromItsOwnTask) {
  EXPECT_EQ(Frame(1, Hex("01")), kUsPassFrame);
  Ring();
  const Bytes receipt = Hex("04 00 00 00 03 00 01 00");
  EXPECT_EQ(vexa_send(receipt.data(), int(receipt.size())), int(receipt.size()));
  EXPECT_EQ(ToHex(Line(1).Drain(50)), "");  // the kernel thread writes nothing itself
  UsRxState st = RxState(1);
  EXPECT_EQ(us_rx_pass(st), kUsPassWoken);  // the pass sends, and the kernel's wake-up ends its wait
  EXPECT_EQ(ToHex(Line(1).Take(receipt.size())), ToHex(receipt));
  EXPECT_EQ(ToHex(Line(2).Drain(50)), "");
}

// The largest frame does not fit the line at once: the task sends what the line takes and the
// rest as room comes, in order, while it goes on serving the port.
TEST_F(UsOnline, ALongReplyGoesOutAsTheLineTakesIt) {
  EXPECT_EQ(Frame(2, Hex("01")), kUsPassFrame);
  Ring();
  Bytes frame(65535);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = u8(i * 31 + i / 256);
  ASSERT_EQ(vexa_send(frame.data(), int(frame.size())), int(frame.size()));
  std::atomic<bool> stop{false};
  std::thread task([&] {
    UsRxState st = RxState(2);
    while (!stop.load()) us_rx_pass(st);
  });
  const Bytes got = Line(2).Take(frame.size());
  stop.store(true);
  us_rx_wake(2);
  task.join();
  EXPECT_TRUE(got == frame) << got.size() << " bytes";
}

// A far end that reads nothing fills the line; the replies pile up in the session's queue until
// the session is dropped, and neither the kernel nor the port's task ever waits for the line.
TEST_F(UsOnline, AFarEndThatReadsNothingLosesTheSession) {
  SetTimes(2, 1, 0);  // passes wait 10 ms at most
  EXPECT_EQ(Frame(2, Hex("01")), kUsPassFrame);
  Ring();
  const Bytes reply(1000, 0x55);
  UsRxState st = RxState(2);
  int sent = 0;
  while (sent < 1000 && vexa_send(reply.data(), int(reply.size())) > 0) {
    ++sent;
    us_rx_pass(st);
  }
  EXPECT_LT(sent, 1000);
  EXPECT_EQ(vexa_com_port.load(), 0);
  EXPECT_EQ(Frame(1, Hex("02")), kUsPassFrame);  // the session is free for any channel again
  EXPECT_EQ(vexa_com_port.load(), 3);
}

// The idle count runs on the timer task; any accepted frame restarts it.
TEST_F(UsOnline, QuietSerialOwnerLosesTheSessionAfter500Passes) {
  EXPECT_EQ(Frame(2, Hex("01")), kUsPassFrame);
  IdlePasses(300);
  EXPECT_EQ(Frame(2, Hex("02")), kUsPassFrame);
  IdlePasses(499);
  EXPECT_EQ(vexa_com_port.load(), 4);
  IdlePasses(1);
  EXPECT_EQ(vexa_com_port.load(), 0);
  EXPECT_EQ(vexa_session(), 0u);
  Ring();
  EXPECT_EQ(vexa_send(Hex("01").data(), 1), -1);  // nothing goes to the released port

  EXPECT_EQ(Frame(1, Hex("03")), kUsPassFrame);  // the session is free for any channel again
  EXPECT_EQ(vexa_com_port.load(), 3);
}

TEST_F(UsOnline, TcpOwnerIsNotReleasedByTheIdleCount) {
  int link = 0;
  ASSERT_NE(vexa_claim(kVexaPortNet1, NetWake, &link), 0u);
  IdlePasses(1500);
  EXPECT_EQ(vexa_com_port.load(), 2);
}

// Start-up opens every port with its settings and installs the online service.
TEST_F(UsOnline, DeviceStartUpOpensThePortsAndTheService) {
  for (int id = 1; id <= 4; ++id) us_close(id);
  modbus_services.online_rx = nullptr;
  Line(3);
  Line(4);
  SetBaud(3, 19200);
  Init_State = kInitTestPort4;
  testing::internal::CaptureStdout();
  us_device_init();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open ttyS1\nOpen ttyS2\nOpen ttyS3\nOpen ttyS4\n");
  EXPECT_EQ(modbus_services.online_rx, us_online_rx);
  const speed_t want[] = {B9600, B9600, B19200, B57600};  // port 4 with the test settings
  for (int id = 1; id <= 4; ++id) {
    ASSERT_GE(get_us_fd(id), 0) << id;
    termios t{};
    ASSERT_EQ(tcgetattr(get_us_fd(id), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), want[id - 1]) << id;
  }
  EXPECT_EQ(Frame(4, Hex("77")), kUsPassFrame);
  EXPECT_EQ(vexa_com_port.load(), 6);
}

}  // namespace
