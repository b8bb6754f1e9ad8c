// The target layer: frames out by the channel record's port byte, bytes in from the receive ring,
// the calendar clock set a moment after the master's time write, byte order and text helpers.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dnp3/sdnp_clock.h"
#include "dnp3/stack/tmwtarg.h"
#include "drivers/host_board.h"
#include "sdnp_test_util.h"
#include "tests/oem/temp_dir.h"
#include "tests/task/test_us_kit.h"
#include "tools/testkit/wait_for.h"

namespace {

// Interfaces 0 and 1 both hold a link for master 3, so only the port byte can tell them apart: 1
// selects the first and 2 the second. The frame's destination address, low byte first after the
// control byte, then has to match a link noted on that interface.
TEST(SdnpTarget, FramesGoToTheMastersConnectionOnTheConfiguredInterface) {
  DnpRecords rec;
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  // Without this the reads of the silent side would block, since most cases expect nothing on at
  // least one socket.
  fcntl(a[1], F_SETFL, O_NONBLOCK);
  fcntl(b[1], F_SETFL, O_NONBLOCK);
  sdnp_link_note(0, 3, 10, a[0]);  // eth0: master 3
  sdnp_link_note(1, 3, 10, b[0]);  // eth1: master 3 too
  const Bytes to3 = Hex("05 64 05 0B 03 00 0A 00 C4 25");
  const Bytes to4 = Hex("05 64 05 0B 04 00 0A 00 00 00");
  auto got = [](int fd) {
    Bytes buf(64);
    // An empty non-blocking socket gives -1, which becomes an empty byte string that compares
    // equal to "nothing sent".
    const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? std::size_t(n) : 0);
    return buf;
  };
  struct Case {
    u8 port;
    const Bytes& frame;
    bool on_eth0, on_eth1;
  } cases[] = {
      {1, to3, true, false}, {2, to3, false, true}, {1, to4, false, false},
      {0, to3, false, false}, {6, to3, false, false},
  };
  for (const Case& c : cases) {
    rec.C().port = c.port;
    // The call reports success even where no socket gets the frame, as with port 0, port 6 or a
    // master without a link.
    EXPECT_TRUE(tmwtarg_transmit(&rec.C(), c.frame.data(), u16(c.frame.size())));
    EXPECT_EQ(got(a[1]), c.on_eth0 ? c.frame : Bytes{}) << int(c.port);
    EXPECT_EQ(got(b[1]), c.on_eth1 ? c.frame : Bytes{}) << int(c.port);
  }
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

struct SerialTarget : ustest::UsBoard {};

TEST_F(SerialTarget, SerialPortBytesSendEveryFrameToTheirPort) {
  for (int id = 1; id <= 3; ++id) ASSERT_EQ(Open(id), 1) << id;
  const Bytes frame = Hex("05 64 05 0B 03 00 0A 00 C4 25");
  // Port bytes 3, 4 and 5 stand for serial ports 1, 2 and 3, so byte 4 must reach port 2 alone.
  for (u8 port : {3, 4, 5}) {
    // One byte is enough of a record here, because the port is its first byte.
    u8 record[1] = {port};
    EXPECT_TRUE(tmwtarg_transmit(record, frame.data(), u16(frame.size())));
    // The addressed port gets a long limit to deliver the frame; the others get a short one, as
    // they are expected to stay silent.
    for (int id = 1; id <= 3; ++id)
      EXPECT_EQ(Line(id).Take(frame.size(), id == port - 2 ? 3000 : 100), id == port - 2 ? frame : Bytes{})
          << "port byte " << int(port) << ", serial port " << id;
  }
}

TEST(SdnpTarget, ReceiveTakesTheRingOldestFirstWithoutWaiting) {
  DnpRecords rec;
  const Bytes first = Hex("05 64 05 C9 0A 00 03 00 1B C1");
  const Bytes second = Hex("05 64 05 C0 01 00 00 04 E9 21");
  write_to_sdnp(first.data(), int(first.size()));
  write_to_sdnp(second.data(), int(second.size()));
  u8 buf[16];
  ASSERT_EQ(tmwtarg_receive(nullptr, buf, 6, 0), 6);
  EXPECT_EQ(Bytes(buf, buf + 6), Bytes(first.begin(), first.begin() + 6));
  // The ring keeps no frame borders: of the 20 bytes written 6 are gone, so a request for 16
  // returns the last 4 of the first frame and all 10 of the second.
  ASSERT_EQ(tmwtarg_receive(nullptr, buf, 16, 0), 14);
  EXPECT_EQ(Bytes(buf, buf + 4), Bytes(first.begin() + 6, first.end()));
  EXPECT_EQ(Bytes(buf + 4, buf + 14), second);
  EXPECT_EQ(tmwtarg_receive(nullptr, buf, 16, 0), 0);
}

// Sets the clock: the host board's offset; built for the board it would set the real clock.
#if !RTU_BOARD_at91
TEST(SdnpTarget, TimeWriteSetsTheClockHalfASecondLaterWithoutTheMilliseconds) {
  TempDir dir;
  ASSERT_TRUE(board_open((dir / "image").c_str()));
  tmwtimer_initialize();
  const u32 before = tmwtarg_getMSTime();
  DnpTime t;
  t.year = 2031;
  t.month = 5;
  t.dayOfMonth = 7;
  t.dayOfWeek = 3;
  t.hour = 10;
  t.minutes = 20;
  // Seconds and milliseconds share this field: 30750 is 30 s and 750 ms, and only the 30 reaches
  // the clock.
  t.mSecsAndSecs = 30750;
  ASSERT_TRUE(tmwtarg_setDateTime(&t));
  SdnpClock c;
  ASSERT_TRUE(sdnp_clock_get(c));
  // The clock structure counts years from 2000, so 2031 reads as 31.
  EXPECT_NE(c.year, 31);  // not yet: the task does not wait for it
  // The condition has to run the timer check itself, as the pending clock set is carried out from
  // there and no task is running to do it.
  EXPECT_TRUE(WaitFor(
      [&] {
        tmwpltmr_checkTimer();
        return sdnp_clock_get(c) && c.year == 31;
      },
      std::chrono::seconds(60)));
  // The unsigned difference stays right even if the millisecond count wraps between the two
  // readings.
  EXPECT_GE(tmwtarg_getMSTime() - before, 500u);
  EXPECT_EQ((std::array<int, 6>{c.month, c.day, c.hour, c.minute, c.second, c.week}),
            (std::array<int, 6>{5, 7, 10, 20, 30, 3}));
  DnpTime now;
  // Set beforehand so that the check below can tell an untouched field from one that was cleared.
  now.genuineTime = true;
  tmwtarg_getDateTime(&now);
  EXPECT_EQ(now.year, 2031);
  EXPECT_EQ(now.month, 5);
  EXPECT_EQ(now.dayOfMonth, 7);
  EXPECT_EQ(now.dayOfWeek, 3);
  EXPECT_EQ(now.mSecsAndSecs % 1000, 0);
  EXPECT_TRUE(now.genuineTime);  // left as the caller set it

  // Setting the calendar clock back does not move the millisecond count back.
  const u32 ms = tmwtarg_getMSTime();
  // The offset is in nanoseconds, so this is one hour back; the LL suffixes keep the product in 64
  // bits.
  board_clock_offset_set(board_clock_offset_get() - 3600LL * 1000000000LL);
  EXPECT_GE(tmwtarg_getMSTime(), ms);
  board_close();
}
#endif

TEST(SdnpTarget, ByteOrderAndText) {
  u8 b[8];
  tmwtarg_store32(0x11223344, b);
  // Values are stored low byte first, whatever the byte order of the processor.
  EXPECT_EQ(Bytes(b, b + 4), Hex("44 33 22 11"));
  tmwtarg_store24(0xABCDEF, b);
  EXPECT_EQ(tmwtarg_get24(b), 0xABCDEFu);
  tmwtarg_store64(0x0102030405060708ull, b);
  EXPECT_EQ(Bytes(b, b + 8), Hex("08 07 06 05 04 03 02 01"));
  tmwtarg_storeSFloat(1.5f, b);
  // 1.5 is 0x3FC00000 as a single-precision float, again stored low byte first.
  EXPECT_EQ(Bytes(b, b + 4), Hex("00 00 C0 3F"));
  EXPECT_EQ(tmwtarg_getSFloat(b), 1.5f);
  char text[4];
  // Unlike the standard snprintf, which would return 6 here, the result counts the characters
  // really stored.
  EXPECT_EQ(tmwtarg_snprintf(text, sizeof text, "%s", "abcdef"), 3);  // cut to the room with its zero
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(tmwtarg_snprintf(text, sizeof text, "%d", 42), 2);
  // With no room at all the result is 0, where the standard function would return 2.
  EXPECT_EQ(tmwtarg_snprintf(text, 0, "%d", 42), 0);
  EXPECT_EQ(tmwtarg_alloc(16), nullptr);
  EXPECT_STREQ(tmwtarg_getChannelName(nullptr), "Unknown");
  EXPECT_EQ(tmwtarg_getTransmitReady(nullptr), 0u);
}

}  // namespace
