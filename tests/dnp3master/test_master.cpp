// The master's session over a socket pair. The outstation's frames are written before each call
// (the master reads them after it has sent); afterwards the test compares what the master sent
// with frames written by hand.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "tests/dnp3master/dnp3m_test_util.h"
#include "tools/dnp3master/master.h"

using namespace dnp3m;
using dnp3m_test::Frame;
using dnp3m_test::H;
using namespace std::chrono_literals;

namespace {

// Frames from the master (outstation 10, master 1) and from the outstation.
Bytes FromMaster(u8 control, const std::string& data = "") { return Frame(control, 10, 1, H(data)); }
Bytes FromOutstation(u8 control, const std::string& data = "") { return Frame(control, 1, 10, H(data)); }
// Unconfirmed user data carrying one whole fragment in the segment with sequence `seq`.
Bytes MasterData(int seq, const std::string& app) { return FromMaster(0xC4, ToHex(Bytes{u8(0xC0 | seq)}) + app); }
Bytes OutstationData(int seq, const std::string& app) {
  return FromOutstation(0x44, ToHex(Bytes{u8(0xC0 | seq)}) + app);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class Dnp3Session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Answers are in the socket before the master waits for them: a short timeout only ends the
  // cases where none comes.
  Master& Start(MasterConfig config = {.timeout = 200ms}) {
    master_ = std::make_unique<Master>(fds_[0], config, [this](const std::string& l) { lines_.push_back(l); });
    return *master_;
  }
  void Outstation(const Bytes& b) { ASSERT_EQ(write(fds_[1], b.data(), b.size()), ssize_t(b.size())); }
  // Everything the master has sent since the last call.
  Bytes Sent() {
    Bytes out;
    u8 buf[4096];
    for (ssize_t k; (k = read(fds_[1], buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + k);
    return out;
  }
  bool Printed(const std::string& line) const { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); }

  int fds_[2] = {-1, -1};
  std::unique_ptr<Master> master_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST_F(Dnp3Session, MultiFragmentResponseIsConfirmedFragmentByFragment) {
  Master& m = Start();
  // Fragment 1: FIR CON seq 0; fragment 2: FIN CON seq 1, each in its own segment.
  Outstation(Cat({OutstationData(0, "A0 81 0000 1E0300 0000 01000000"), OutstationData(1, "61 81 0000 1E0300 0101 02000000")}));
  std::vector<Response> got = m.Request(1, H("1E0006"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(ToHex(Sent()), ToHex(Cat({MasterData(0, "C0 01 1E0006"), MasterData(1, "C0 00"), MasterData(2, "C1 00")})));
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "response func=129 seq=0 fir=1 fin=0 con=1 uns=0 iin1=0x00 iin2=0x00",
                        "object group=30 var=3 qual=0x00 start=0 stop=0", "point group=30 var=3 index=0 value=1",
                        "confirm seq=0 uns=0",
                        "response func=129 seq=1 fir=0 fin=1 con=1 uns=0 iin1=0x00 iin2=0x00",
                        "object group=30 var=3 qual=0x00 start=1 stop=1", "point group=30 var=3 index=1 value=2",
                        "confirm seq=1 uns=0"}));
  // The next request takes the next sequence number.
  Outstation(OutstationData(3, "C1 81 0000"));
  m.Request(23, {});
  EXPECT_EQ(ToHex(Sent()), ToHex(MasterData(3, "C1 17")));
}

TEST_F(Dnp3Session, UnsolicitedResponsesAreConfirmedWhereverTheyCome) {
  Master& m = Start();
  // A null unsolicited response (FIR FIN CON UNS seq 0, device restart) before the read's response.
  Outstation(Cat({OutstationData(0, "F0 82 8000"), OutstationData(1, "C0 81 8000")}));
  m.Request(1, H("3C0106"));
  EXPECT_EQ(ToHex(Sent()), ToHex(Cat({MasterData(0, "C0 01 3C0106"), MasterData(1, "D0 00")})));
  EXPECT_EQ(lines_, (std::vector<std::string>{"unsolicited func=130 seq=0 fir=1 fin=1 con=1 uns=1 iin1=0x80 iin2=0x00",
                                              "iin DEVICE_RESTART", "confirm seq=0 uns=1",
                                              "response func=129 seq=0 fir=1 fin=1 con=0 uns=0 iin1=0x80 iin2=0x00",
                                              "iin DEVICE_RESTART"}));
  lines_.clear();
  Outstation(Cat({OutstationData(2, "F1 82 0000 020117 01 03 81"), OutstationData(3, "F2 82 0000")}));
  m.Listen(50ms);
  EXPECT_EQ(ToHex(Sent()), ToHex(Cat({MasterData(2, "D1 00"), MasterData(3, "D2 00")})));
  EXPECT_TRUE(Printed("point group=2 var=1 index=3 value=1 flags=0x81"));
  EXPECT_TRUE(Printed("confirm seq=2 uns=1"));
  Outstation(OutstationData(4, "F3 82 0000"));
  m.WaitUnsolicited(1);
  EXPECT_EQ(ToHex(Sent()), ToHex(MasterData(4, "D3 00")));
  EXPECT_THROW(m.WaitUnsolicited(1), Timeout);
}

TEST_F(Dnp3Session, LinkServicesAndConfirmedUserData) {
  Master& m = Start({.timeout = 60s, .linkConfirm = true});
  // After each frame of the master, the outstation answers with the frames beside it.
  const std::vector<std::pair<Bytes, Bytes>> script = {
      {FromMaster(0xC9), FromOutstation(0x0B)},  // request link status: link status
      // The first request resets the link, then goes as confirmed user data with FCB set.
      {FromMaster(0xC0), FromOutstation(0x00)},
      // ACK; the outstation resets the master's link and sends the response as confirmed data.
      {FromMaster(0xF3, "C0 C0 01 3C0106"), Cat({FromOutstation(0x00), FromOutstation(0x40)})},
      {FromMaster(0x80), FromOutstation(0x73, "C0 C0 81 0000")},
      {FromMaster(0x80), {}},
      // Next request: FCB clear. The outstation repeats its last frame (FCB 1 again: a retry whose
      // data the master took already), then sends the new response with FCB 0.
      {FromMaster(0xD3, "C1 C1 01 3C0106"), Cat({FromOutstation(0x00), FromOutstation(0x73, "C0 C0 81 0000")})},
      {FromMaster(0x80), FromOutstation(0x53, "C1 C1 81 0000")},
      {FromMaster(0x80), {}},
      // Test link with FCB set; the outstation asks for the link status before it answers.
      {FromMaster(0xF2), Cat({FromOutstation(0x49), FromOutstation(0x00)})},
      {FromMaster(0x8B), {}},
  };
  std::vector<std::string> sent;
  std::thread outstation([&] {
    for (const auto& [expect, reply] : script) {
      Bytes got(expect.size());
      for (size_t at = 0; at < got.size();) {
        pollfd p{fds_[1], POLLIN, 0};
        ssize_t k = poll(&p, 1, 60000) == 1 ? read(fds_[1], &got[at], got.size() - at) : 0;
        if (k <= 0) return;
        at += size_t(k);
      }
      sent.push_back(ToHex(got));
      if (!reply.empty()) Outstation(reply);
    }
  });
  EXPECT_EQ(m.LinkService(9).Func(), 11);
  m.Request(1, H("3C0106"));
  m.Request(1, H("3C0106"));
  EXPECT_EQ(m.LinkService(2).Func(), 0);
  outstation.join();
  std::vector<std::string> want;
  for (const auto& step : script) want.push_back(ToHex(step.first));
  EXPECT_EQ(sent, want);
  EXPECT_EQ(lines_[0], "link-reply func=LINK_STATUS dfc=0");
  EXPECT_EQ(lines_[1], "link-reply func=ACK dfc=0");
}

TEST_F(Dnp3Session, UnexpectedLinkRepliesAreRefused) {
  Master& m = Start();
  // An ACK to unconfirmed user data.
  Outstation(Cat({FromOutstation(0x00), OutstationData(0, "C0 81 0000")}));
  EXPECT_THROW(m.Request(1, H("3C0106")), ProtocolError);
}

TEST_F(Dnp3Session, OutstationLinkFramesBeforeAResetAreRefused) {
  Master& m = Start();
  // Confirmed user data and test link without a reset get NACK; an unknown function NOT_SUPPORTED.
  Outstation(Cat({FromOutstation(0x73, "C0 C0 81 0000"), FromOutstation(0x72), FromOutstation(0x4E),
                  OutstationData(0, "C0 81 0000")}));
  m.Request(1, H("3C0106"));
  EXPECT_EQ(ToHex(Sent()), ToHex(Cat({MasterData(0, "C0 01 3C0106"), FromMaster(0x81), FromMaster(0x81),
                                     FromMaster(0x8F)})));
}

TEST_F(Dnp3Session, RawFragmentsSetTheSequence) {
  Master& m = Start();
  Outstation(OutstationData(0, "C5 81 0000"));
  m.Raw(H("C5 01 3C0106"));
  Outstation(OutstationData(1, "C6 81 0000"));
  m.Request(14, {});
  EXPECT_EQ(ToHex(Sent()), ToHex(Cat({MasterData(0, "C5 01 3C0106"), MasterData(1, "C6 0E")})));
  // Functions without a response return at once.
  EXPECT_TRUE(m.Raw(H("C7 06 0C0117 01 00 03 01 E8030000 00000000 00")).empty());
}

TEST_F(Dnp3Session, BroadcastsWaitForNoResponse) {
  Master& m = Start({.outstation = 0xFFFF, .timeout = 200ms});
  EXPECT_TRUE(m.Request(2, H("500100 0707 00")).empty());
  EXPECT_EQ(ToHex(Sent()), ToHex(Frame(0xC4, 0xFFFF, 1, H("C0 C0 02 500100 0707 00"))));
}

TEST_F(Dnp3Session, ProtocolFaultsAndSilenceEndTheRequest) {
  const struct {
    const char* what;
    Bytes outstation;
    bool timeout;
  } cases[] = {
      {"wrong response sequence", OutstationData(0, "C3 81 0000"), false},
      {"response without FIR", OutstationData(0, "40 81 0000"), false},
      {"solicited response with UNS", OutstationData(0, "D0 81 0000"), false},
      {"unsolicited without FIN", OutstationData(0, "B0 82 0000"), false},
      {"request function in a response", OutstationData(0, "C0 01 0000"), false},
      {"undecodable object", OutstationData(0, "C0 81 0000 030100 0000 01"), false},
      {"frame from another outstation", Frame(0x44, 1, 11, H("C0 C0 81 0000")), false},
      {"frame to another master", Frame(0x44, 2, 10, H("C0 C0 81 0000")), false},
      {"frame with DIR set", Frame(0xC4, 1, 10, H("C0 C0 81 0000")), false},
      {"unconfirmed user data with FCV", FromOutstation(0x54, "C0 C0 81 0000"), false},
      {"link status request with data", FromOutstation(0x49, "00"), false},
      {"secondary frame with data", FromOutstation(0x00, "00"), false},
      {"bad header CRC", H("0564094401000A00FFFF C0C0810000 0000"), false},
      {"no response", {}, true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    Master& m = Start({.timeout = 20ms});
    Outstation(c.outstation);
    if (c.timeout)
      EXPECT_THROW(m.Request(1, H("3C0106")), Timeout) << c.what;
    else
      EXPECT_THROW(m.Request(1, H("3C0106")), ProtocolError) << c.what;
  }
  // The outstation closing the connection.
  Master& m = Start();
  close(fds_[1]);
  fds_[1] = open("/dev/null", O_RDONLY);
  EXPECT_THROW(m.Request(1, H("3C0106")), std::exception);
}
