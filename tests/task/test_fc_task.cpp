// The extension-bus task, exchange by exchange, with the test playing the module at the other end
// of a seqpacket pair: every frame sequence below is written by hand from the bus protocol (check
// bytes from the bit-by-bit CRC of the test helpers). Also the pass-through record between the
// channels and the bus task, and the frame layer's checks.
#include <sys/socket.h>
#include <sys/un.h>

#include <future>
#include <thread>

#include "common/module.h"
#include "common/regspace.h"
#include "common/sys_err.h"
#include "drivers/fc_can.h"
#include "init/param_defaults.h"
#include "task/fc_pass.h"
#include "task/fc_task.h"
#include "tests/task/test_us_kit.h"
#include "tools/testkit/wait_for.h"

namespace {

struct Frame {
  u32 id = 0;
  bool rtr = false;
  Bytes data;
  bool operator==(const Frame&) const = default;
};

std::string Show(const Frame& f) {
  char head[32];
  std::snprintf(head, sizeof head, "%03X%s:", f.id, f.rtr ? " rtr" : "");
  return head + ToHex(f.data);
}

// The module's end of the bus.
struct ModuleEnd {
  int fd = -1;
  void Send(u32 id, const Bytes& data, u32 flags = 0) const {
    tCanWire w{};
    LeSet32(w.can_id, id | flags);
    w.len = u8(data.size());
    std::copy(data.begin(), data.end(), w.data);
    ASSERT_EQ(write(fd, &w, sizeof w), ssize_t(sizeof w));
  }
  // The next frame from the master, or a frame with id 0xFFFF when none comes within `ms`.
  Frame Next(int ms = 60000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return Frame{0xFFFF, false, {}};
    tCanWire w{};
    if (read(fd, &w, sizeof w) != ssize_t(sizeof w)) return Frame{0xFFFE, false, {}};
    const u32 word = LeGet32(w.can_id);
    return Frame{word & 0x7FF, (word & kCanRtrFlag) != 0, Bytes(w.data, w.data + w.len)};
  }
};

Frame F(u32 id, const char* hex) { return Frame{id, false, Hex(hex)}; }
Frame Remote(u32 id) { return Frame{id, true, {}}; }

IOMConfig ExtraJob(u8 address, u8 fn, u16 local, u16 remote, u16 n) {
  IOMConfig j{};
  j.module_type = kModFc;
  j.module_address = address;
  j.signal_type = fn;
  j.scan_time = 0x41;
  LeSet16(j.d_address, local);
  LeSet16(j.s_address, remote);
  LeSet16(j.reg_num, n);
  return j;
}

struct Bus : ustest::UsBoard {
  FcModel m;
  ModuleEnd mod;
  FcReply rx;

  Bus() {
    clear_all_module();
    clear_all_extra_module();
    module_init();
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    m.sock_fd = sv[0];
    mod.fd = sv[1];
    m.size = 512;
    m.tx_buf.reset(new u8[512]);
    m.config.protocol = 1;
    m.config.state = 1;
    m.wait_ms = 300;
    Sys_Err = 0;
    Sys_Err_Save = 0;
  }
  ~Bus() override {
    close(m.sock_fd);
    close(mod.fd);
    module_exit();
  }
  // Puts a job into the extension-module table and its copy into the bus ring.
  IOMConfig Queue(const IOMConfig& job, int entry = 0) {
    IOM_EXTRA_PARA_ADDR[entry] = job;
    FC_MAX_NUM = u16(entry + 1);
    EXPECT_EQ(send_fc_module(&job), 1);
    return job;
  }
  std::future<int> Pass() {
    return std::async(std::launch::async, [this] { return can_tx_pass(m, rx); });
  }
  void Expect(const Frame& want) {
    const Frame got = mod.Next();
    EXPECT_EQ(Show(got), Show(want));
  }
};

TEST_F(Bus, ShortRequestAndReplyAreOneFrameEach) {
  Queue(ExtraJob(5, 3, 0, 0, 2));
  auto pass = Pass();
  Expect(F(0x005, "03 00 00 02 81 A1"));
  mod.Send(0x0FE, Hex("12 34 56 78 7B 10"));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(read_reg_n(40001), 0x1234);
  EXPECT_EQ(read_reg_n(40002), 0x5678);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[0].state, 0);
  EXPECT_EQ(mod.Next(50).id, 0xFFFFu);  // nothing more on the bus
}

TEST_F(Bus, LongRequestGoesOutSegmentByAsking) {
  for (u16 k = 0; k < 7; ++k) write_reg_n(u16(40011 + k), u16(0x0101 * (k + 1)));
  Queue(ExtraJob(5, 16, 10, 0x20, 7));
  auto pass = Pass();
  // 10 00 20 07, seven words, check 14 26: 20 bytes.
  Expect(F(0x005, "10 00 20 07 01 01 02 02"));
  mod.Send(0x4FE, {});
  Expect(F(0x205, "03 03 04 04 05 05 06 06"));
  mod.Send(0x4FE, {});
  Expect(F(0x205, "07 07 14 26"));
  mod.Send(0x0FE, Hex("FF FF"));  // no data, the check of nothing
  EXPECT_EQ(pass.get(), kFcPassAnswered);
}

// A request of exactly 8 bytes ends with an empty segment; so does a reply of 8 or 16 bytes.
TEST_F(Bus, SegmentsOfEightAreAlwaysFollowedByAShorterOne) {
  write_reg_n(40001, 0xA1B2);
  Queue(ExtraJob(9, 16, 0, 0, 1));  // 10 00 00 01 A1 B2 + check: 8 bytes
  auto pass = Pass();
  Expect(F(0x009, "10 00 00 01 A1 B2 AA AE"));
  mod.Send(0x4FE, {});
  Expect(F(0x209, ""));
  mod.Send(0x0FE, Hex("FF FF"));
  EXPECT_EQ(pass.get(), kFcPassAnswered);

  // Three registers: 6 data bytes and the check make one full segment, then an empty one.
  Queue(ExtraJob(9, 4, 0, 0, 3));
  pass = Pass();
  Expect(F(0x009, "04 00 00 03 41 15"));
  mod.Send(0x0FE, Hex("00 01 00 02 00 03 DC 1A"));
  Expect(Remote(0x409));
  mod.Send(0x2FE, {});
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(read_reg_n(30001), 1);
  EXPECT_EQ(read_reg_n(30003), 3);

  // Five registers: 8 + 4 bytes.
  Queue(ExtraJob(9, 3, 20, 0, 5));
  pass = Pass();
  Expect(F(0x009, "03 00 00 05 C0 63"));
  mod.Send(0x0FE, Hex("00 0A 00 0B 00 0C 00 0D"));
  Expect(Remote(0x409));
  mod.Send(0x2FE, Hex("00 0E B4 61"));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(read_reg_n(40021), 0x0A);
  EXPECT_EQ(read_reg_n(40025), 0x0E);
}

TEST_F(Bus, FailuresAreCountedUntilAGoodExchange) {
  const IOMConfig job = Queue(ExtraJob(5, 3, 0, 0, 2));
  struct Case {
    const char* what;
    std::function<void(ModuleEnd&)> module;
  } cases[] = {
      {"silence", [](ModuleEnd&) {}},
      {"bus-off", [](ModuleEnd& e) { e.Send(kCanErrBusOff, Bytes(8, 0), kCanErrFlag); }},
      {"another identifier", [](ModuleEnd& e) { e.Send(0x123, Hex("01")); }},
      {"bad check", [](ModuleEnd& e) { e.Send(0x0FE, Hex("12 34 56 78 7B 11")); }},
      {"check only half there", [](ModuleEnd& e) { e.Send(0x0FE, Hex("10")); }},
  };
  u16 n = 0;
  for (const Case& c : cases) {
    auto pass = Pass();
    EXPECT_EQ(mod.Next().id, 0x005u) << c.what;
    c.module(mod);
    EXPECT_EQ(pass.get(), kFcPassFailed) << c.what;
    ++n;
    EXPECT_EQ(IOM_EXTRA_PARA_ADDR[0].state, 1) << c.what;
    EXPECT_EQ(LeGet16(IOM_EXTRA_PARA_ADDR[0].err_count), n) << c.what;
    EXPECT_EQ(Sys_Err.load(), kSysErrCan) << c.what;
    EXPECT_EQ(Sys_Err_Save.load(), n) << c.what;
    send_fc_module(&job);
  }
  auto pass = Pass();
  mod.Next();
  mod.Send(0x0FE, Hex("00 07 00 08 B0 23"));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[0].state, 0);
  EXPECT_EQ(Sys_Err.load(), 0u);
  EXPECT_EQ(read_reg_n(40002), 8);
}

// A bus job of the serial-line table (type 0x90) has its outcome recorded there.
TEST_F(Bus, JobTableBusJobsGetTheirOutcome) {
  IOM_PARA_ADDR[0] = ExtraJob(6, 3, 0, 0, 1);
  IO_MOD_MAX_NUM = 1;
  send_fc_module(&IOM_PARA_ADDR[0]);
  auto pass = Pass();
  EXPECT_EQ(mod.Next().id, 0x006u);
  EXPECT_EQ(pass.get(), kFcPassFailed);
  EXPECT_EQ(IOM_PARA_ADDR[0].state, 1);
  EXPECT_EQ(LeGet16(IOM_PARA_ADDR[0].err_count), 1);
}

TEST_F(Bus, NothingIsTakenWhileTheBusIsNotInUse) {
  Queue(ExtraJob(5, 3, 0, 0, 2));
  m.config.state = 0;
  EXPECT_EQ(can_tx_pass(m, rx), kFcPassIdle);
  EXPECT_EQ(mod.Next(50).id, 0xFFFFu);
  m.config.state = 1;
  m.config.protocol = 2;  // not the segmented protocol: the job is dropped
  EXPECT_EQ(can_tx_pass(m, rx), kFcPassDropped);
  EXPECT_EQ(mod.Next(50).id, 0xFFFFu);
  EXPECT_EQ(can_tx_pass(m, rx), kFcPassIdle);  // the ring is empty
}

// --- Pass-through -------------------------------------------------------------------------------

// The module's side of one pass-through: it takes the request and answers with `reply`, segment by
// segment. Returns the request.
Bytes Serve(Bus& t, u8 a, const Bytes& reply) {
  Bytes req;
  for (Frame f = t.mod.Next();; f = t.mod.Next()) {
    if (f.id != a && f.id != 0x200u + a) return req;
    req.insert(req.end(), f.data.begin(), f.data.end());
    if (f.data.size() < 8) break;
    t.mod.Send(0x4FE, {});
  }
  for (std::size_t at = 0;; at += 8) {
    const std::size_t n = std::min<std::size_t>(8, reply.size() - at);
    t.mod.Send(at == 0 ? 0x0FE : 0x2FE, Bytes(reply.begin() + long(at), reply.begin() + long(at + n)));
    if (n < 8) break;
    EXPECT_EQ(Show(t.mod.Next()), Show(Remote(0x400 + a)));
  }
  return req;
}

TEST_F(Bus, SerialPassThroughAnswersOnItsPort) {
  ASSERT_EQ(Open(2), 1);
  const Bytes frame = WithRefCrc(Hex("07 89 05 01 01 00 00 04"));  // read 4 bytes from module 5
  ASSERT_TRUE(exter_tx(frame, 5, kFcSrcUs1 + 1, kFcProtoSerial));
  EXPECT_EQ(fc_pass_state(), 1);
  auto pass = Pass();
  const Bytes answer = WithRefCrc(Hex("05 89 05 01 01 00 00 04 11 22 33 44"));
  const Bytes req = Serve(*this, 5, answer);
  EXPECT_EQ(ToHex(req), ToHex(WithRefCrc(Hex("89 89 05 01 01 00 00 04"))));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(fc_pass_state(), 0);
  // Byte 0 becomes the module's address (here it already is), with fresh check bytes.
  EXPECT_EQ(ToHex(Line(2).Take(answer.size())), ToHex(answer));

  // A module that answers with its own byte 0 gets it replaced.
  ASSERT_TRUE(exter_tx(frame, 5, kFcSrcUs1 + 1, kFcProtoSerial));
  pass = Pass();
  Serve(*this, 5, WithRefCrc(Hex("89 89 05 01 01 00 00 04 11 22 33 44")));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(ToHex(Line(2).Take(answer.size())), ToHex(answer));
}

// A network requester waits for its answer on its own thread.
struct NetWait {
  std::future<Bytes> answer;
  NetWait(Bytes frame, u8 target, u8 proto, int wait_ms = kFcPassWaitMs) {
    std::promise<bool> queued;
    auto q = queued.get_future();
    answer = std::async(std::launch::async, [frame, target, proto, wait_ms, &queued] {
      const bool ok = exter_tx(frame, target, kFcSrcEth0 + 1, proto);
      queued.set_value(ok);
      if (!ok) return Bytes{};
      u8 out[kFcBufSize + 4];
      return Bytes(out, out + fc_pass_wait(out, wait_ms));
    });
    queued_ok = q.get();
  }
  bool queued_ok = false;
};

TEST_F(Bus, UdpPassThroughIsRebuiltForTheSender) {
  NetWait w(WithRefCrc(Hex("01 89 05 01 02 00 10 02 AA BB")), 5, kFcProtoUdp);
  ASSERT_TRUE(w.queued_ok);
  auto pass = Pass();
  const Bytes req = Serve(*this, 5, WithRefCrc(Hex("77 89 00 01 02 00 10 02 AA BB")));
  EXPECT_EQ(ToHex(req), ToHex(WithRefCrc(Hex("89 89 05 01 02 00 10 02 AA BB"))));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  // Byte 2 becomes the module's address, with fresh check bytes.
  EXPECT_EQ(ToHex(w.answer.get()), ToHex(WithRefCrc(Hex("77 89 05 01 02 00 10 02 AA BB"))));
}

TEST_F(Bus, TcpPassThroughTakesWhatTheFrameAnnouncesAndArrived) {
  const struct {
    const char* frame;  // MBAP header and configuration frame
    const char* request;
  } cases[] = {
      {"00 07 00 00 00 0A 09 89 05 01 02 00 00 02 AA BB", "89 89 05 01 02 00 00 02 AA BB"},
      {"00 07 00 00 00 0A 09 89 05 01 01 00 00 02", "89 89 05 01 01 00 00 02"},       // a read: 8 bytes
      {"00 07 00 00 00 0A 09 89 05 01 02 00 00 09 AA", "89 89 05 01 02 00 00 09 AA"},  // 9 announced, 1 came
  };
  for (auto c : cases) {
    NetWait w(Hex(c.frame), 5, kFcProtoTcp);
    ASSERT_TRUE(w.queued_ok);
    auto pass = Pass();
    const Bytes req = Serve(*this, 5, WithRefCrc(Hex("05 89 05 01 02 00 00 02 11 22")));
    EXPECT_EQ(ToHex(req), ToHex(WithRefCrc(Hex(c.request)))) << c.frame;
    EXPECT_EQ(pass.get(), kFcPassAnswered);
    // Transaction and protocol identifiers, the length 10, the reply without its check.
    EXPECT_EQ(ToHex(w.answer.get()), "00 07 00 00 00 0A 05 89 05 01 02 00 00 02 11 22") << c.frame;
  }
}

// Short answers, failures and channels that give up all leave the record free for the next one.
TEST_F(Bus, PassThroughsThatFailEndTheirRequest) {
  const Bytes udp = WithRefCrc(Hex("01 89 05 01 01 00 00 01"));
  {
    NetWait w(udp, 5, kFcProtoUdp);
    auto pass = Pass();
    Serve(*this, 5, WithRefCrc(Hex("05 89 05 01 01 00 00")));  // 9 bytes: no configuration frame
    EXPECT_EQ(pass.get(), kFcPassFailed);
    EXPECT_EQ(w.answer.get(), Bytes{});
    EXPECT_EQ(fc_pass_state(), 0);
  }
  {
    NetWait w(udp, 5, kFcProtoUdp);
    auto pass = Pass();
    mod.Next();  // silence
    EXPECT_EQ(pass.get(), kFcPassFailed);
    EXPECT_EQ(w.answer.get(), Bytes{});
  }
  {  // The requester gives up first; the module's late answer is dropped.
    NetWait w(udp, 5, kFcProtoUdp, 50);
    EXPECT_EQ(w.answer.get(), Bytes{});
    EXPECT_EQ(fc_pass_state(), 0);
    IOMConfig stale;
    ASSERT_EQ(recv_fc_module(&stale), 1);  // its job: nothing pending any more, nothing sent
    send_fc_module(&stale);
    EXPECT_EQ(can_tx_pass(m, rx), kFcPassDropped);
    EXPECT_EQ(mod.Next(50).id, 0xFFFFu);
  }
  {  // Taken by the bus, then given up: the answer that comes finds its request gone.
    NetWait w(udp, 5, kFcProtoUdp, 200);
    auto pass = Pass();
    EXPECT_EQ(mod.Next().id, 0x005u);
    EXPECT_EQ(w.answer.get(), Bytes{});
    mod.Send(0x0FE, Hex("05 89 05 01"));
    EXPECT_EQ(pass.get(), kFcPassFailed);
    NetWait next(udp, 5, kFcProtoUdp);  // the record is free for the next one
    ASSERT_TRUE(next.queued_ok);
    auto p2 = Pass();
    Serve(*this, 5, WithRefCrc(Hex("05 89 05 01 01 00 00 01 7F")));
    EXPECT_EQ(p2.get(), kFcPassAnswered);
    EXPECT_EQ(ToHex(next.answer.get()), ToHex(WithRefCrc(Hex("05 89 05 01 01 00 00 01 7F"))));
  }
}

TEST_F(Bus, FramesThatCannotBePassedAreRefused) {
  EXPECT_FALSE(exter_tx(Bytes(513, 0x89), 5, kFcSrcEth0, kFcProtoUdp));  // 511 bytes and a check: too long
  EXPECT_FALSE(exter_tx(Hex("00 01 00 00 00 04 09 89 05 01"), 5, kFcSrcEth0, kFcProtoTcp));  // no whole header
  EXPECT_FALSE(exter_tx(Hex("01 89 05 01"), 5, kFcSrcEth0, kFcProtoUdp));
  EXPECT_EQ(fc_pass_state(), 0);
  IOMConfig got;
  EXPECT_EQ(recv_fc_module(&got), 0);
  EXPECT_TRUE(exter_tx(Bytes(512, 0x89), 5, kFcSrcEth0, kFcProtoUdp));  // 510 bytes and a check fit

  // A pending pass-through that does not end in time is withdrawn, and the new one not queued.
  EXPECT_FALSE(exter_tx(WithRefCrc(Hex("01 89 05 01 01 00 00 01")), 5, kFcSrcEth0, kFcProtoUdp));
  EXPECT_EQ(fc_pass_state(), 0);
}

// A reply never grows beyond 512 bytes: once it holds more than 504, each new segment lands over
// bytes 504-511.
TEST(FcReplyAssembly, StepsAndTheLengthLimit) {
  FcReply r;
  const Bytes eight(8, 0x11);
  EXPECT_EQ(fc_reply_frame(r, 0x0FE, eight), kFcRxAskReply);
  for (int k = 1; k < 63; ++k) EXPECT_EQ(fc_reply_frame(r, 0x2FE, eight), kFcRxAskReply);
  EXPECT_EQ(r.len, 504u);
  EXPECT_EQ(fc_reply_frame(r, 0x2FE, Bytes(8, 0x22)), kFcRxAskReply);
  EXPECT_EQ(r.len, 512u);
  EXPECT_EQ(fc_reply_frame(r, 0x2FE, Bytes(8, 0x33)), kFcRxAskReply);
  EXPECT_EQ(r.len, 512u);
  EXPECT_EQ(ToHex(Bytes(r.buf + 500, r.buf + 512)), "11 11 11 11 33 33 33 33 33 33 33 33");
  EXPECT_EQ(fc_reply_frame(r, 0x2FE, Hex("44 55")), kFcRxDone);
  EXPECT_EQ(r.len, 506u);
  EXPECT_EQ(fc_reply_frame(r, 0x0FE, Hex("01 02 03")), kFcRxDone);  // a first segment starts anew
  EXPECT_EQ(ToHex(Bytes(r.buf, r.buf + r.len)), "01 02 03");
  EXPECT_EQ(fc_reply_frame(r, 0x4FE, {}), kFcRxAskRequest);
  for (u32 id : {0x000u, 0x005u, 0x0FFu, 0x2FFu, 0x405u, 0x7FFu}) EXPECT_EQ(fc_reply_frame(r, id, {}), kFcRxBad) << id;
}

// --- Frame layer and opening ---------------------------------------------------------------------

TEST(FcCan, NamesAndFrameLimits) {
  char dev[8];
  EXPECT_EQ(make_can_dev(1, dev, sizeof dev), 1);
  EXPECT_STREQ(dev, "can0");
  EXPECT_EQ(make_can_dev(0, dev, sizeof dev), 0);
  EXPECT_EQ(make_can_dev(1, nullptr, 8), 0);
#if !RTU_BOARD_at91  // the board's bus needs its CAN interface
  const FcConfig cfg{};
  const struct {
    const char* dev;
    int ok;
  } names[] = {{"can0", 1}, {"CAN0", 1}, {"Can0", 1}, {"can1", 0}, {"can", 0}, {"can00", 0}, {"eth0", 0}, {nullptr, 0}};
  for (auto n : names) {
    EXPECT_EQ(fc_open(n.dev, &cfg), n.ok) << (n.dev ? n.dev : "null");
    EXPECT_EQ(fc_close(n.dev), n.ok) << (n.dev ? n.dev : "null");
  }
#endif
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  EXPECT_EQ(fc_write_frame(sv[0], 0x123, 0, Bytes(9).data(), 9), -1);
  EXPECT_EQ(fc_write_frame(sv[0], 0x1123, 1, nullptr, 0), 0);  // the identifier keeps 11 bits
  tCanWire w{};
  ASSERT_EQ(read(sv[1], &w, sizeof w), 16);
  EXPECT_EQ(LeGet32(w.can_id), 0x123u | kCanRtrFlag);
  LeSet32(w.can_id, 0x2FE);
  w.len = 8;
  ASSERT_EQ(write(sv[1], &w, sizeof w), 16);
  u32 id = 0;
  u8 data[8];
  EXPECT_EQ(fc_read_frame(sv[0], &id, data, 4), 4);  // cut to what the caller takes
  EXPECT_EQ(id, 0x2FEu);
  ASSERT_EQ(write(sv[1], "short", 5), 5);
  EXPECT_EQ(fc_read_frame(sv[0], &id, data, 8), -1);
  close(sv[1]);
  EXPECT_EQ(fc_read_frame(sv[0], &id, data, 8), -1);  // the end of the connection
  close(sv[0]);
}

#if !RTU_BOARD_at91  // the host board's bus socket
TEST_F(Bus, TheTaskOpensOnlyWithItsBus) {
  EXPECT_EQ(fc_task_open(1, 512), nullptr);  // nobody listens on board/can0
  const int srv = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, "board/can0");
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(srv, 1), 0);
  EXPECT_EQ(fc_task_open(2, 512), nullptr);  // only bus 1 exists
  pfcmodel_t t = fc_task_open(1, 512);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->flag, 1);
  const int peer = accept(srv, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // The running task takes a job from the ring and sends its first segment.
  Queue(ExtraJob(5, 3, 0, 0, 2));
  ModuleEnd e{peer};
  EXPECT_EQ(Show(e.Next()), Show(F(0x005, "03 00 00 02 81 A1")));
  e.Send(0x0FE, Hex("12 34 56 78 7B 10"));
  EXPECT_TRUE(WaitFor([] { return read_reg_n(40001) == 0x1234; }, std::chrono::seconds(60)));
  fc_task_close(t);
  close(peer);
  close(srv);
}
#endif

}  // namespace
