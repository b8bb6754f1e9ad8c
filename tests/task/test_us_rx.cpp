// The serial receive task, pass by pass, on pseudo-terminals: Modbus RTU and ASCII slave frame
// assembly, free mode, DNP3 bytes, idle and master ports. Every frame and reply below is written
// by hand; RTU check bytes come from the bit-by-bit CRC of the test helpers.
#include <algorithm>
#include <random>

#include "common/regspace.h"
#include "dnp3/sdnp_ring.h"
#include "lzs/sched/lzs_sys.h"
#include "task/us_rtx_buf.h"
#include "tests/task/test_us_kit.h"
#include "tools/testkit/resource.h"

namespace {

using ustest::RxState;

struct UsRx : ustest::UsBoard {
  UsRx() {
    write_reg_n(40001, 0x1234);
    sdnp_reset();
  }
  // Port `id` open as a slave with `protocol`, station 1, the given time-out and no delay.
  void Slave(int id, u8 protocol, u16 time_out = 100) {
    Set(id, [&](UsartConfig& r) {
      r.protocol = protocol;
      r.state = 0;
      r.station = 1;
    });
    SetTimes(id, time_out, 0);
    ASSERT_EQ(Open(id), 1);
  }
};

struct RtuCase {
  const char* request;  // without CRC
  const char* reply;    // without CRC; empty: no reply
};

TEST_F(UsRx, RtuRequestsGetTheirReplies) {
  Slave(1, 1);
  UsRxState st = RxState(1);
  const RtuCase cases[] = {
      {"01 03 00 00 00 01", "01 03 02 12 34"},
      {"01 06 00 01 AB CD", "01 06 00 01 AB CD"},
      {"01 03 00 00 00 02", "01 03 04 12 34 AB CD"},
      {"01 10 00 02 00 02 04 00 0A 01 02", "01 10 00 02 00 02"},
      {"01 03 00 02 00 02", "01 03 04 00 0A 01 02"},
      {"01 05 00 10 FF 00", "01 05 00 10 FF 00"},
      {"01 01 00 10 00 03", "01 01 01 01"},
      {"01 03 27 0F 00 01", "01 83 02"},  // beyond the holding registers
      {"01 07 00 00 00 00", ""},          // no length known for function 7: dropped unanswered
  };
  for (const RtuCase& c : cases) {
    Line(1).Put(WithRefCrc(Hex(c.request)));
    const int r = us_rx_pass(st);
    if (*c.reply) {
      EXPECT_EQ(r, kUsPassFrame) << c.request;
      const Bytes want = WithRefCrc(Hex(c.reply));
      EXPECT_EQ(ToHex(Line(1).Take(want.size())), ToHex(want)) << c.request;
    } else {
      EXPECT_EQ(r, kUsPassDropped) << c.request;
    }
    EXPECT_EQ(st.num, 0) << c.request;
  }
  EXPECT_EQ(ToHex(Line(1).Drain()), "");  // nothing more than one reply each
  EXPECT_EQ(read_reg_n(40002), 0xABCD);
  EXPECT_EQ(read_reg_n(40004), 0x0102);
}

// A frame the slave must not answer leaves nothing behind that disturbs the next request.
TEST_F(UsRx, RejectedFramesAreDroppedSilently) {
  Slave(2, 1);
  UsRxState st = RxState(2);
  Bytes bad_crc = WithRefCrc(Hex("01 03 00 00 00 01"));
  bad_crc.back() ^= 0x01;
  const Bytes rejected[] = {
      WithRefCrc(Hex("02 03 00 00 00 01")),  // another station
      bad_crc,
      WithRefCrc(Hex("01 41 00 00 00 01")),  // unknown function: no length
      Hex("00 00 00 00 00 00 00 00"),        // line noise
  };
  const Bytes good = WithRefCrc(Hex("01 03 00 00 00 01"));
  const Bytes reply = WithRefCrc(Hex("01 03 02 12 34"));
  for (const Bytes& b : rejected) {
    Line(2).Put(b);
    EXPECT_EQ(us_rx_pass(st), kUsPassDropped) << ToHex(b);
    Line(2).Put(good);
    EXPECT_EQ(us_rx_pass(st), kUsPassFrame) << ToHex(b);
    EXPECT_EQ(ToHex(Line(2).Take(reply.size())), ToHex(reply)) << ToHex(b);
  }
  EXPECT_EQ(ToHex(Line(2).Drain()), "");
}

TEST_F(UsRx, RequestInThreePiecesIsAnsweredOnceAfterTheLast) {
  Slave(1, 1);
  UsRxState st = RxState(1);
  const Bytes req = WithRefCrc(Hex("01 10 00 00 00 01 02 56 78"));
  const std::size_t cuts[][2] = {{3, 7}, {1, 9}, {5, 6}, {7, 10}};
  for (auto [a, b] : cuts) {
    Line(1).Put(Bytes(req.begin(), req.begin() + a));
    EXPECT_EQ(us_rx_pass(st), kUsPassMore);
    Line(1).Put(Bytes(req.begin() + a, req.begin() + b));
    EXPECT_EQ(us_rx_pass(st), kUsPassMore);
    EXPECT_EQ(ToHex(Line(1).Drain(50)), "");
    Line(1).Put(Bytes(req.begin() + b, req.end()));
    EXPECT_EQ(us_rx_pass(st), kUsPassFrame);
    const Bytes want = WithRefCrc(Hex("01 10 00 00 00 01"));
    EXPECT_EQ(ToHex(Line(1).Take(want.size())), ToHex(want));
  }
  EXPECT_EQ(read_reg_n(40001), 0x5678);
  EXPECT_EQ(ToHex(Line(1).Drain()), "");
}

// A gap longer than the time-out ends a frame: its first part is dropped.
TEST_F(UsRx, TimeOutEmptiesAPartialFrame) {
  Slave(1, 1, 1);  // 10 ms
  UsRxState st = RxState(1);
  const Bytes req = WithRefCrc(Hex("01 03 00 00 00 01"));
  Line(1).Put(Bytes(req.begin(), req.begin() + 4));
  EXPECT_EQ(us_rx_pass(st), kUsPassMore);
  EXPECT_EQ(us_rx_pass(st), kUsPassTimeout);
  EXPECT_EQ(st.num, 0);
  Line(1).Put(Bytes(req.begin() + 4, req.end()));
  us_rx_pass(st);
  EXPECT_EQ(ToHex(Line(1).Drain(100)), "");
  while (us_rx_pass(st) != kUsPassTimeout) {
  }
  Line(1).Put(req);
  EXPECT_EQ(us_rx_pass(st), kUsPassFrame);
  EXPECT_EQ(ToHex(Line(1).Take(7)), ToHex(WithRefCrc(Hex("01 03 02 12 34"))));
}

// A time-out of 0 sets no gap limit: the frame is still assembled across quiet passes.
TEST_F(UsRx, ZeroTimeOutStillAssemblesFrames) {
  Slave(3, 1, 0);
  UsRxState st = RxState(3);
  const Bytes req = WithRefCrc(Hex("01 10 00 05 00 01 02 00 2A"));
  Line(3).Put(Bytes(req.begin(), req.begin() + 6));
  EXPECT_EQ(us_rx_pass(st), kUsPassMore);
  EXPECT_EQ(us_rx_pass(st), kUsPassTimeout);  // a quiet pass keeps the part
  EXPECT_EQ(st.num, 6);
  Line(3).Put(Bytes(req.begin() + 6, req.end()));
  EXPECT_EQ(us_rx_pass(st), kUsPassFrame);
  EXPECT_EQ(ToHex(Line(3).Take(8)), ToHex(WithRefCrc(Hex("01 10 00 05 00 01"))));
  EXPECT_EQ(read_reg_n(40006), 42);
}

// The private functions have no length field: their frame ends where the check comes out right.
// Bytes that never make a frame are dropped once the buffer would overflow.
TEST_F(UsRx, UnendedPrivateFrameIsDroppedAtTheBufferLimit) {
  Slave(1, 1);
  UsRxState st = RxState(1);
  Bytes junk = Hex("01 89 FE");
  while (junk.size() < 500) {
    junk.push_back(u8(junk.size() * 13 + 5));
    if (WithRefCrc(Bytes(junk.begin(), junk.end() - 2)) == junk) junk.back() ^= 0x55;  // no frame ends inside it
  }
  Line(1).Put(junk);
  EXPECT_EQ(us_rx_pass(st), kUsPassMore);
  EXPECT_EQ(st.num, 500);
  Line(1).Put(Bytes(20, 0x33));
  EXPECT_EQ(us_rx_pass(st), kUsPassDropped);
  EXPECT_EQ(st.num, 0);
  Line(1).Put(WithRefCrc(Hex("01 03 00 00 00 01")));
  EXPECT_EQ(us_rx_pass(st), kUsPassFrame);
  EXPECT_EQ(ToHex(Line(1).Take(7)), ToHex(WithRefCrc(Hex("01 03 02 12 34"))));
}

TEST_F(UsRx, AsciiFramesFromColonToCrLf) {
  Slave(2, 2);
  UsRxState st = RxState(2);
  struct Case {
    std::vector<std::string> pieces;
    const char* reply;  // empty: none
  };
  const Case cases[] = {
      {{":010300000001FB\r\n"}, ":0103021234B4\r\n"},
      {{":0103000", "00001FB", "\r\n"}, ":0103021234B4\r\n"},
      {{"xx\r\n:010300000001FB\r\n"}, ":0103021234B4\r\n"},     // noise before the colon
      {{":010300000001fb\r\n"}, ":0103021234B4\r\n"},           // lower-case digits
      {{":010300000001FC\r\n"}, ""},                            // LRC
      {{":020300000001FA\r\n"}, ""},                            // another station
      {{":010300000001FB\n"}, ""},                              // no CR
      {{":01FF\r\n"}, ""},                                      // 8 characters or fewer
      {{"no colon at all"}, ""},
      {{":01880077\r\n"}, ":01880176\r\n"},                     // the private functions are unknown here
      {{":010600010102F5\r\n"}, ":010600010102F5\r\n"},
  };
  for (const Case& c : cases) {
    int r = 0;
    for (const std::string& p : c.pieces) {
      Line(2).Put(Text(p));
      r = us_rx_pass(st);
    }
    const std::string want = c.reply;
    EXPECT_EQ(r, want.empty() ? kUsPassDropped : kUsPassFrame) << c.pieces[0];
    const Bytes got = want.empty() ? Line(2).Drain(50) : Line(2).Take(want.size());
    EXPECT_EQ(std::string(got.begin(), got.end()), want) << c.pieces[0];
    EXPECT_EQ(st.num, 0);
  }
  EXPECT_EQ(read_reg_n(40002), 0x0102);
  EXPECT_EQ(vexa_com_port.load(), 0);
}

TEST_F(UsRx, FreeModeKeepsTheLastReadForTheProgram) {
  Slave(2, 0, 10);
  UsRxState st = RxState(2);
  Bytes data(20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = u8(0xF0 - i);
  Line(2).Put(data);
  EXPECT_EQ(us_rx_pass(st), kUsPassData);
  u8 b = 0;
  u16 count = 0;
  for (u16 i = 0; i < data.size(); ++i) {
    ASSERT_TRUE(us_rtx_read(2, i, &b, &count));
    EXPECT_EQ(b, data[i]);
  }
  EXPECT_EQ(count, 20);
  Line(2).Put(Hex("41 42 43"));  // each read replaces the last
  EXPECT_EQ(us_rx_pass(st), kUsPassData);
  ASSERT_TRUE(us_rtx_read(2, 0, &b, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(b, 0x41);
  EXPECT_FALSE(us_rtx_read(2, 512, &b, &count));
  EXPECT_FALSE(us_rtx_read(5, 0, &b, &count));
  EXPECT_EQ(ToHex(Line(2).Drain(50)), "");  // free mode never answers

  // A line that fails reports no bytes, not a count made of the error.
  close(Line(2).master);
  Line(2).master = -1;
  EXPECT_EQ(us_rx_pass(st), kUsPassLineDown);
  ASSERT_TRUE(us_rtx_read(2, 0, &b, &count));
  EXPECT_EQ(count, 0);
}

// Each read in free mode raises the port's event for the IEC program: "US1_RX" on port 2.
TEST_F(UsRx, FreeModeReadRaisesThePortsEvent) {
  ResKernelReset();
  Resource res({{"US0_RX", 1, kTaskInterrupt, 5, 0, "RET"}, {"US1_RX", 2, kTaskInterrupt, 5, 0, "RET"}});
  ASSERT_EQ(LzsIpInitTask(), 0);
  LzsSysSetStatus(kLzsSysRun, 1);
  Slave(2, 0);
  UsRxState st = RxState(2);
  EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateSleep);
  Line(2).Put(Hex("01 02 03"));
  EXPECT_EQ(us_rx_pass(st), kUsPassData);
  EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateWait);
  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateSleep);  // port 1's event is not raised
  LzsSysSetStatus(kLzsSysRun, 0);
  ResKernelReset();
}

TEST_F(UsRx, Dnp3BytesGoToTheRingWithoutOverwritingUnreadOnes) {
  Slave(1, 1);
  SDNP_CHNL0_ADDR[0] = 3;  // the DNP3 channel runs on serial port 1, whatever its protocol says
  UsRxState st = RxState(1);
  Bytes offered;
  for (int chunk = 0; chunk < 6; ++chunk) {
    Bytes b(500);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = u8(offered.size() + i * 3 + chunk);
    Line(1).Put(b);
    EXPECT_EQ(us_rx_pass(st), kUsPassData);
    offered.insert(offered.end(), b.begin(), b.end());
  }
  EXPECT_EQ(ToHex(Line(1).Drain(50)), "");
  const int held = sdnp_rx_unread();
  EXPECT_GT(held, 0);
  EXPECT_LE(held, 2047);
  Bytes got(3000);
  got.resize(std::size_t(sdnp_rx_read(got.data(), int(got.size()))));
  ASSERT_EQ(int(got.size()), held);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), offered.begin()));  // oldest first, none overwritten

  SDNP_CHNL0_ADDR[0] = 4;  // the channel moved to port 2: port 1 is a Modbus slave again
  Line(1).Put(WithRefCrc(Hex("01 03 00 00 00 01")));
  EXPECT_EQ(us_rx_pass(st), kUsPassFrame);
  EXPECT_EQ(ToHex(Line(1).Take(7)), ToHex(WithRefCrc(Hex("01 03 02 12 34"))));
  EXPECT_EQ(sdnp_rx_unread(), 0);
}

// Whatever arrives on the line, the port goes on: no byte sequence breaks the assembly, and a
// quiet gap later the next request is answered. (Run under the sanitizers, this also shows that
// no read goes past the received bytes.)
TEST_F(UsRx, AnyBytesLeaveThePortServing) {
  std::mt19937 rng(12345);
  const u8 functions[] = {1, 3, 5, 6, 15, 16, 0x88, 0x89, 0x41, 0x90};
  for (u8 protocol : {1, 2, 0, 3}) {
    SDNP_CHNL0_ADDR[0] = 0;
    Slave(1, protocol, 1);
    UsRxState st = RxState(1);
    for (int i = 0; i < 150; ++i) {
      Bytes b(1 + rng() % 700);
      for (u8& x : b) x = u8(rng());
      if (i % 3 == 0) {
        b[0] = 1;
        if (b.size() > 1) b[1] = functions[rng() % sizeof functions];
      }
      if (protocol == 2 && i % 2 == 0) b[0] = ':';
      if (protocol == 2 && i % 5 == 0) b.insert(b.end(), {'\r', '\n'});
      Line(1).Put(b);
      while (Line(1).Queued() > 0) us_rx_pass(st);
      EXPECT_LE(st.num, kUsRxMax);
    }
    Line(1).Drain(50);
    while (us_rx_pass(st) != kUsPassTimeout) {
    }
    sdnp_reset();
    if (protocol == 1) {
      Line(1).Put(WithRefCrc(Hex("01 03 00 00 00 01")));
      EXPECT_EQ(us_rx_pass(st), kUsPassFrame);
      EXPECT_EQ(ToHex(Line(1).Take(7)), ToHex(WithRefCrc(Hex("01 03 02 12 34"))));
    } else if (protocol == 2) {
      Line(1).Put(Text(":010300000001FB\r\n"));
      EXPECT_EQ(us_rx_pass(st), kUsPassFrame);
      const Bytes got = Line(1).Take(15);
      EXPECT_EQ(std::string(got.begin(), got.end()), ":0103021234B4\r\n");
    }
  }
}

// Bytes that no protocol of the port wants are read and dropped, so that the port does not wake
// again and again for them.
TEST_F(UsRx, IdlePortDropsWhatArrives) {
  for (u8 protocol : {4, 9}) {
    Slave(4, protocol);
    UsRxState st = RxState(4);
    Line(4).Put(WithRefCrc(Hex("01 03 00 00 00 01")));
    EXPECT_EQ(us_rx_pass(st), kUsPassData) << int(protocol);
    EXPECT_EQ(Line(4).Queued(), 0) << int(protocol);
    EXPECT_EQ(ToHex(Line(4).Drain(50)), "") << int(protocol);
  }
}

TEST_F(UsRx, MasterAndUnknownRolesLeaveTheLineAlone) {
  for (u8 state : {1, 2, 255}) {
    Slave(3, 1);
    Set(3, [&](UsartConfig& r) { r.state = state; });
    UsRxState st = RxState(3);
    Line(3).Put(WithRefCrc(Hex("01 03 00 00 00 01")));
    EXPECT_EQ(us_rx_pass(st), kUsPassIdle) << int(state);
    EXPECT_EQ(ToHex(Line(3).Drain(50)), "") << int(state);
    EXPECT_EQ(Line(3).Queued(), 8) << int(state);
    us_close(3);
    tcflush(Line(3).slave, TCIFLUSH);
  }
}

TEST_F(UsRx, ClosedPortAndBadPortNumber) {
  EXPECT_EQ(us_rx_task(reinterpret_cast<void*>(std::intptr_t(0))), nullptr);
  EXPECT_EQ(us_rx_task(reinterpret_cast<void*>(std::intptr_t(5))), nullptr);
  UsRxState st = RxState(2);
  st.num = 3;
  us_rx_wake(2);  // the pass of a closed port waits for a request; this one lets it return
  EXPECT_EQ(us_rx_pass(st), kUsPassNoPort);
  EXPECT_EQ(st.num, 0);
}

}  // namespace
