// The master role of the serial receive task, on pseudo-terminals: the test plays the slave at the
// line's far end. Requests and replies are written by hand (RTU check bytes from the bit-by-bit
// CRC of the test helpers, LRCs counted by hand).
#include <future>

#include "common/module.h"
#include "common/regspace.h"
#include "common/sys_err.h"
#include "init/param_defaults.h"
#include "tests/task/test_us_kit.h"

namespace {

using ustest::RxState;

struct UsMaster : ustest::UsBoard {
  UsMaster() {
    clear_all_module();
    module_init();
    Sys_Err = 0;
    Sys_Err_Save = 0;
  }
  ~UsMaster() override { module_exit(); }

  // Port `id` open as a master with `protocol` and a reply time-out of 2 s (a test's reply comes
  // after its pieces and pauses, slow on a loaded machine or under the emulator).
  void Master(int id, u8 protocol = 1) {
    Set(id, [&](UsartConfig& r) {
      r.protocol = protocol;
      r.state = 1;
    });
    SetTimes(id, 200, 0);
    ASSERT_EQ(Open(id), 1);
  }
  // Adds a job to the table and queues a copy of it on its port's ring.
  static IOMConfig Queue(int port, u16 fn, u16 local, u16 remote, u16 n, u16 address = 1) {
    const int i = add_module(u16(port - 1), address, fn, 0x41, local, remote, n);
    EXPECT_LT(i, 128);
    IO_MOD_MAX_NUM = u16(i + 1);
    IOMConfig job = mod_entry_load(&IOM_PARA_ADDR[i]);
    EXPECT_EQ(send_us_module(port, &job), 1);
    return job;
  }
  // Runs one pass of port `id` on a thread of its own while the test plays the slave.
  static std::future<int> Pass(UsRxState& st) {
    return std::async(std::launch::async, [&st] { return us_rx_pass(st); });
  }
  static std::pair<u8, u16> Outcome(int i) {
    u8 state = 0;
    u16 errors = 0;
    get_module_err(i, &state, &errors);
    return {state, errors};
  }
};

TEST_F(UsMaster, ReadJobStoresTheReply) {
  Master(1);
  UsRxState st = RxState(1);
  Queue(1, 3, 40001, 40001, 10);
  auto pass = Pass(st);
  EXPECT_EQ(ToHex(Line(1).Take(8)), "01 03 00 00 00 0A C5 CD");
  Bytes reply = Hex("01 03 14");
  for (int k = 1; k <= 10; ++k) {
    reply.push_back(u8(k));
    reply.push_back(u8(0x10 * k));
  }
  Line(1).Send(WithRefCrc(reply));
  EXPECT_EQ(pass.get(), kUsPassJobDone);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(read_reg_n(u16(40000 + k)), k << 8 | 0x10 * k) << k;
  EXPECT_EQ(Outcome(0), (std::pair<u8, u16>{0, 0}));
}

// Replies that arrive in pieces, after noise or from another slave, and each kind of job.
TEST_F(UsMaster, RepliesOfEveryJobKind) {
  Master(2);
  UsRxState st = RxState(2);
  write_reg_n(40101, 0xBEEF);
  write_reg_n(40102, 0x0102);
  write_coil(4, 1, 0);  // 00005
  struct Case {
    u16 fn, local, remote, n;
    const char* request;              // without CRC
    std::vector<Bytes> reply_pieces;  // as the slave sends them
  } cases[] = {
      {1, 1, 17, 3, "07 01 00 10 00 03", {WithRefCrc(Hex("07 01 01 05"))}},
      {2, 10001, 10001, 10, "07 02 00 00 00 0A", {Hex("07 02"), Hex("02 FF 03 30 49")}},
      {4, 30001, 30005, 1, "07 04 00 04 00 01", {WithRefCrc(Hex("07 04 02 56 78"))}},
      {5, 5, 9, 1, "07 05 00 08 FF 00", {WithRefCrc(Hex("07 05 00 08 FF 00"))}},
      {6, 40101, 40003, 1, "07 06 00 02 BE EF", {WithRefCrc(Hex("07 06 00 02 BE EF"))}},
      {16, 40101, 40011, 2, "07 10 00 0A 00 02 04 BE EF 01 02", {WithRefCrc(Hex("07 10 00 0A 00 02"))}},
  };
  int i = 0;
  for (Case& c : cases) {
    Queue(2, c.fn, c.local, c.remote, c.n, 7);
    auto pass = Pass(st);
    const Bytes want = WithRefCrc(Hex(c.request));
    EXPECT_EQ(ToHex(Line(2).Take(want.size())), ToHex(want)) << c.fn;
    for (const Bytes& piece : c.reply_pieces) {
      Line(2).Send(piece);
      usleep(20000);
    }
    EXPECT_EQ(pass.get(), kUsPassJobDone) << c.fn;
    EXPECT_EQ(Outcome(i++).first, 0) << c.fn;
  }
  EXPECT_EQ(read_coil(0, 0), 1);  // 00001-00003 from 05 = 101
  EXPECT_EQ(read_coil(1, 0), 0);
  EXPECT_EQ(read_coil(2, 0), 1);
  for (u16 k = 0; k < 10; ++k) EXPECT_EQ(read_state(k, 0), 1) << k;
  EXPECT_EQ(read_reg_n(30001), 0x5678);
  EXPECT_EQ(ToHex(Line(2).Drain(50)), "");
}

TEST_F(UsMaster, SilentSlaveFailsTheJobUntilItAnswersAgain) {
  Master(1);
  UsRxState st = RxState(1);
  const IOMConfig job = Queue(1, 3, 40001, 40001, 1);
  for (u16 round = 1; round <= 2; ++round) {
    auto pass = Pass(st);
    EXPECT_EQ(ToHex(Line(1).Take(8)), "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(pass.get(), kUsPassJobFailed);
    EXPECT_EQ(Outcome(0), (std::pair<u8, u16>{1, round}));
    EXPECT_EQ(Sys_Err.load(), kSysErrUs1);
    EXPECT_EQ(Sys_Err_Save.load(), round);
    send_us_module(1, &job);
  }
  auto pass = Pass(st);
  Line(1).Take(8);
  Line(1).Send(WithRefCrc(Hex("01 03 02 00 2A")));
  EXPECT_EQ(pass.get(), kUsPassJobDone);
  EXPECT_EQ(Outcome(0), (std::pair<u8, u16>{0, 2}));
  EXPECT_EQ(Sys_Err.load(), 0u);
  EXPECT_EQ(read_reg_n(40001), 0x2A);
}

// A whole reply of the job's slave that does not fit the job is stored nowhere but counts as
// answered; an exception reply has no known length and is dropped, so the wait runs out; a reply
// of another slave ends the exchange as neither; noise and a bad check are dropped while the wait
// goes on.
TEST_F(UsMaster, UnusableReplies) {
  Master(3);
  UsRxState st = RxState(3);
  Bytes bad_crc = WithRefCrc(Hex("01 03 02 11 11"));
  bad_crc.back() ^= 1;
  struct Case {
    std::vector<Bytes> sent;
    int result;
    u8 state;
  } cases[] = {
      {{WithRefCrc(Hex("01 03 04 00 01 00 02"))}, kUsPassJobDone, 0},  // two registers for one
      {{WithRefCrc(Hex("01 04 02 00 01"))}, kUsPassJobDone, 0},        // another function
      {{WithRefCrc(Hex("01 83 02"))}, kUsPassJobFailed, 1},              // an exception
      {{WithRefCrc(Hex("02 03 02 00 09"))}, kUsPassJobOther, 0},
      {{bad_crc, WithRefCrc(Hex("01 03 02 00 07"))}, kUsPassJobDone, 0},
      {{Hex("00 00 00 00 00"), WithRefCrc(Hex("01 03 02 00 08"))}, kUsPassJobDone, 0},
  };
  const IOMConfig job = Queue(3, 3, 40001, 40001, 1);
  for (Case& c : cases) {
    clear_module_err(0);
    auto pass = Pass(st);
    Line(3).Take(8);
    for (const Bytes& b : c.sent) {
      Line(3).Send(b);
      usleep(30000);
    }
    EXPECT_EQ(pass.get(), c.result) << ToHex(c.sent[0]);
    EXPECT_EQ(Outcome(0).first, c.state) << ToHex(c.sent[0]);
    send_us_module(3, &job);
  }
  EXPECT_EQ(read_reg_n(40001), 8);
}

TEST_F(UsMaster, AsciiJobs) {
  Master(2, 2);
  UsRxState st = RxState(2);
  Queue(2, 3, 40001, 40001, 2, 1);
  auto pass = Pass(st);
  // 01+03+00+00+00+02 = 0x06, LRC 0xFA.
  EXPECT_EQ(Line(2).Take(17), Text(":0103000000" "02FA\r\n"));
  // A frame from another slave and one with a bad LRC are dropped; 01+03+04+12+34+AB+CD = 0x1C6, LRC 0x3A.
  for (const char* frame : {":0203041234ABCD39\r\n", ":0103041234ABCD3B\r\n", ":0103041234ABCD3A\r\n"}) {
    Line(2).Send(Text(frame));
    usleep(30000);  // each frame in a read of its own: a dropped frame empties the buffer
  }
  EXPECT_EQ(pass.get(), kUsPassJobDone);
  EXPECT_EQ(read_reg_n(40001), 0x1234);
  EXPECT_EQ(read_reg_n(40002), 0xABCD);
}

TEST_F(UsMaster, TriggerJobEndsAnswered) {
  Master(1);
  UsRxState st = RxState(1);
  ASSERT_EQ(mod_trig_cfg(0, 9, 6, 40001, 40001, 1), 255);
  write_reg_n(40001, 0x0A0B);
  ASSERT_TRUE(mod_trig_queue(1));
  auto pass = Pass(st);
  const Bytes req = WithRefCrc(Hex("09 06 00 00 0A 0B"));
  EXPECT_EQ(ToHex(Line(1).Take(8)), ToHex(req));
  Line(1).Send(req);
  EXPECT_EQ(pass.get(), kUsPassJobDone);
  EXPECT_EQ(mod_trig_status(0), 2);
}

// Port 4 has no bit of its own: its failures are only counted.
TEST_F(UsMaster, PortFourFailuresAreCounted) {
  Master(4);
  UsRxState st = RxState(4);
  Queue(4, 3, 40001, 40001, 1);
  EXPECT_EQ(us_rx_pass(st), kUsPassJobFailed);
  EXPECT_EQ(Sys_Err.load(), 0u);
  EXPECT_EQ(Sys_Err_Save.load(), 1);
}

TEST_F(UsMaster, OtherProtocolsDropTheJob) {
  for (u8 protocol : {0, 3, 4}) {
    Master(1, protocol);
    Sys_Err = kSysErrUs1;
    UsRxState st = RxState(1);
    Queue(1, 3, 40001, 40001, 1);
    EXPECT_EQ(us_rx_pass(st), kUsPassJobDropped) << int(protocol);
    EXPECT_EQ(Sys_Err.load(), protocol == 0 ? 0u : kSysErrUs1) << int(protocol);
    EXPECT_EQ(ToHex(Line(1).Drain(50)), "");
    EXPECT_EQ(us_rx_pass(st), kUsPassIdle);
    clear_all_module();
  }
}

// A port that becomes a slave again clears its master bit with the first frame it serves.
TEST_F(UsMaster, SlaveServiceClearsTheMasterBit) {
  Master(2);
  Set(2, [](UsartConfig& r) { r.state = 0; });
  Sys_Err = kSysErrUs2 | kSysErrUs1;
  UsRxState st = RxState(2);
  Line(2).Put(WithRefCrc(Hex("02 03 00 00 00 01")));  // for another station: dropped
  EXPECT_EQ(us_rx_pass(st), kUsPassDropped);
  EXPECT_EQ(Sys_Err.load(), kSysErrUs2 | kSysErrUs1);
  Line(2).Put(WithRefCrc(Hex("01 03 00 00 00 01")));
  EXPECT_EQ(us_rx_pass(st), kUsPassFrame);
  EXPECT_EQ(Sys_Err.load(), kSysErrUs1);
}

}  // namespace
