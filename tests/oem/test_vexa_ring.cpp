// The online receive ring, the output queue and the session owner: claiming, writing, reading
// across the ring's size, sessions that end, replies that only reach the session they belong to,
// and a peer that reads nothing losing its session instead of holding the kernel.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oem/v24/ser_comm.h"
#include "oem/v24/vexa_link.h"
#include "oem/v24/vexa_ring.h"

namespace {

using Bytes = std::vector<u8>;

// A link that counts its wake-ups.
struct Capture {
  std::atomic<int> wakes{0};
  static void Wake(void* link) { ++static_cast<Capture*>(link)->wakes; }
};

// The queued output of `session`, taken in pieces; -1 alone when the session is not current.
Bytes Take(u32 session) {
  Bytes out;
  u8 buf[300];
  int n;
  while ((n = vexa_tx_take(session, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  if (n < 0 && out.empty()) return {0xFF, 0xFF};
  return out;
}
const Bytes kEnded{0xFF, 0xFF};

Bytes ReadAll() {
  Bytes out;
  u8 buf[300];
  for (int n; (n = vexa_read(buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

struct Ring : ::testing::Test {
  void SetUp() override { vexa_reset(); }
  void TearDown() override { vexa_reset(); }
  Capture a, b;
};

TEST_F(Ring, OneLinkOwnsTheSessionAtATime) {
  EXPECT_EQ(vexa_session(), 0u);
  EXPECT_EQ(vexa_claim(0, Capture::Wake, &a), 0u);  // no such port
  EXPECT_EQ(vexa_claim(7, Capture::Wake, &a), 0u);
  EXPECT_EQ(vexa_claim(1, nullptr, &a), 0u);
  u32 s = vexa_claim(4, Capture::Wake, &a);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(vexa_com_port.load(), 4);
  EXPECT_EQ(vexa_claim(4, Capture::Wake, &a), s);   // the owner claims again: same session
  EXPECT_EQ(vexa_claim(4, Capture::Wake, &b), 0u);  // same port, another connection
  EXPECT_EQ(vexa_claim(1, Capture::Wake, &b), 0u);
  vexa_release_port(3);  // not the owner's port
  EXPECT_EQ(vexa_session(), s);
  vexa_release_port(4);
  EXPECT_EQ(vexa_session(), 0u);
  EXPECT_EQ(vexa_com_port.load(), 0);
  u32 t = vexa_claim(1, Capture::Wake, &b);
  EXPECT_NE(t, 0u);
  EXPECT_NE(t, s);
  vexa_release(s);  // an ended session cannot release its successor
  EXPECT_EQ(vexa_session(), t);
}

TEST_F(Ring, AnIdleReleaseKeepsTheSessionForItsOwnLink) {
  const u8 hi[] = {'h', 'i'};
  u32 s = vexa_claim(5, Capture::Wake, &a);
  ASSERT_TRUE(vexa_sync());
  vexa_release_port(5);  // idle
  EXPECT_EQ(vexa_session(), 0u);
  EXPECT_EQ(vexa_send(hi, 2), -1);  // nobody owns the session meanwhile
  EXPECT_EQ(vexa_claim(5, Capture::Wake, &a), s);
  EXPECT_FALSE(vexa_sync());  // the same session goes on
  EXPECT_EQ(vexa_send(hi, 2), 2);

  vexa_release_port(5);
  u32 t = vexa_claim(6, Capture::Wake, &b);  // another link: a new session
  EXPECT_NE(t, s);
  EXPECT_TRUE(vexa_sync());
  vexa_release_port(6);
  vexa_release(t);  // then its link closes: the session ends for good
  EXPECT_TRUE(vexa_sync());
  EXPECT_NE(vexa_claim(6, Capture::Wake, &b), t);
}

TEST_F(Ring, BytesOfTheCurrentSessionOnlyAreRead) {
  u32 s = vexa_claim(1, Capture::Wake, &a);
  const u8 old[] = {1, 2, 3};
  ASSERT_EQ(write_to_vexa(s, old, 3), 3);
  EXPECT_EQ(vexa_read(nullptr, 0), 0);
  u8 buf[8];
  EXPECT_EQ(vexa_read(buf, 8), 0);  // not adopted yet
  EXPECT_TRUE(vexa_sync());
  EXPECT_FALSE(vexa_sync());
  EXPECT_EQ(vexa_unread(), 3);

  // The session ends with bytes unread; the next one starts afresh.
  vexa_release(s);
  EXPECT_EQ(write_to_vexa(s, old, 3), 0);
  u32 t = vexa_claim(3, Capture::Wake, &b);
  const u8 fresh[] = {7, 8};
  ASSERT_EQ(write_to_vexa(t, fresh, 2), 2);
  EXPECT_EQ(vexa_read(buf, 8), 0);
  EXPECT_TRUE(vexa_sync());
  EXPECT_EQ(ReadAll(), (Bytes{7, 8}));
  EXPECT_EQ(SerReadComm(0, buf, 8), 0);  // empty ring
}

TEST_F(Ring, AStreamLongerThanTheRingArrivesWholeAndInOrder) {
  u32 s = vexa_claim(1, Capture::Wake, &a);
  vexa_sync();
  Bytes sent(5000);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = u8(i * 7 + i / 256);
  int stored = 0;
  std::thread producer([&] { stored = write_to_vexa(s, sent.data(), int(sent.size())); });
  Bytes got;
  u8 buf[97];
  while (got.size() < sent.size()) {
    int n = vexa_read(buf, sizeof buf);
    EXPECT_LE(vexa_unread(), 1023);
    got.insert(got.end(), buf, buf + n);
  }
  producer.join();
  EXPECT_EQ(stored, 5000);
  EXPECT_EQ(got, sent);
}

TEST_F(Ring, AWriterWaitingForRoomStopsWhenItsSessionEnds) {
  u32 s = vexa_claim(5, Capture::Wake, &a);
  Bytes full(1023, 0x55);
  ASSERT_EQ(write_to_vexa(s, full.data(), 1023), 1023);  // the ring holds 1023 unread bytes at most
  int stored = -1;
  std::thread producer([&] { stored = write_to_vexa(s, full.data(), 10); });
  vexa_release(s);
  producer.join();
  EXPECT_EQ(stored, 0);
}

TEST_F(Ring, RepliesGoToTheLinkOfTheAdoptedSessionOnly) {
  const u8 hi[] = {'h', 'i'};
  EXPECT_EQ(vexa_send(hi, 2), -1);  // no session
  EXPECT_EQ(SerWriteComm(0, hi, 2), -1);
  u32 s = vexa_claim(1, Capture::Wake, &a);
  EXPECT_EQ(vexa_send(hi, 2), -1);  // not adopted by the kernel yet
  EXPECT_EQ(a.wakes.load(), 0);
  vexa_sync();
  EXPECT_EQ(SerWriteComm(0, hi, 2), 2);
  EXPECT_EQ(a.wakes.load(), 1);
  EXPECT_EQ(Take(s), (Bytes{'h', 'i'}));
  EXPECT_EQ(Take(s), Bytes{});  // nothing more waits
  EXPECT_EQ(vexa_send(hi, 2), 2);
  vexa_release(s);  // what its link had not taken yet goes with the session
  EXPECT_EQ(a.wakes.load(), 3);  // the link learns that its session ended
  EXPECT_EQ(Take(s), kEnded);
  u32 t = vexa_claim(2, Capture::Wake, &b);
  EXPECT_EQ(vexa_send(hi, 2), -1);  // the adopted session has ended
  vexa_sync();
  EXPECT_EQ(vexa_send(hi, 1), 1);
  EXPECT_EQ(Take(t), (Bytes{'h'}));
  EXPECT_EQ(Take(s), kEnded);
  EXPECT_EQ(a.wakes.load(), 3);
  EXPECT_EQ(b.wakes.load(), 1);
}

// The queue takes a frame while at most 16 KiB wait, whatever the frame's size up to the largest
// one; the frame that finds more waiting drops the session, never waits.
TEST_F(Ring, APeerThatReadsNothingLosesItsSession) {
  u32 s = vexa_claim(1, Capture::Wake, &a);
  vexa_sync();
  Bytes big(65536, 0x5A);
  EXPECT_EQ(vexa_send(big.data(), 65536), -1);  // larger than any frame: refused, the session stays
  EXPECT_EQ(vexa_session(), s);
  Bytes small(16384, 0x11);
  ASSERT_EQ(vexa_send(small.data(), 16384), 16384);  // 16384 wait: the next frame still goes in
  ASSERT_EQ(vexa_send(big.data(), 65535), 65535);
  EXPECT_EQ(vexa_tx_take(s, big.data(), 1), 1);  // the peer reads one byte: 81918 wait
  EXPECT_EQ(vexa_send(small.data(), 1), -1);
  EXPECT_EQ(vexa_session(), 0u);
  EXPECT_EQ(vexa_com_port.load(), kVexaPortNone);
  EXPECT_EQ(Take(s), kEnded);  // its link is told and finds nothing more to send
  EXPECT_EQ(a.wakes.load(), 3);
  EXPECT_TRUE(vexa_sync());  // the kernel sees a new session

  // The next session starts with an empty queue.
  u32 t = vexa_claim(3, Capture::Wake, &b);
  vexa_sync();
  EXPECT_EQ(vexa_send(small.data(), 2), 2);
  EXPECT_EQ(Take(t), (Bytes{0x11, 0x11}));
}

// What a link takes from the queue goes out as far as the link takes it, in order, across any
// number of drains; a link that fails, or a session that ends, stops it.
TEST_F(Ring, APipeSendsWhatTheLinkTakesAndKeepsTheRest) {
  u32 s = vexa_claim(1, Capture::Wake, &a);
  vexa_sync();
  Bytes sent(5000);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = u8(i * 13 + i / 256);
  ASSERT_EQ(vexa_send(sent.data(), 5000), 5000);
  VexaTxPipe pipe;
  Bytes got;
  int room = 0;  // what the link takes before it is full
  auto put = [&](const u8* p, int len) {
    int n = std::min(len, room);
    got.insert(got.end(), p, p + n);
    room -= n;
    return n;
  };
  EXPECT_EQ(pipe.Drain(s, put), VexaTx::kBusy);
  EXPECT_TRUE(pipe.Busy());
  for (int i = 0; i < 100 && pipe.Drain(s, put) == VexaTx::kBusy; ++i) room = 777;
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(pipe.Busy());
  EXPECT_EQ(pipe.Drain(s, put), VexaTx::kIdle);

  ASSERT_EQ(vexa_send(sent.data(), 10), 10);
  EXPECT_EQ(pipe.Drain(s, [](const u8*, int) { return -1; }), VexaTx::kFailed);
  EXPECT_FALSE(pipe.Busy());
  ASSERT_EQ(vexa_send(sent.data(), 10), 10);
  room = 4;
  EXPECT_EQ(pipe.Drain(s, put), VexaTx::kBusy);
  vexa_release(s);
  room = 100;
  EXPECT_EQ(pipe.Drain(s, put), VexaTx::kEnded);  // the rest of an ended session is not sent
  EXPECT_FALSE(pipe.Busy());
  EXPECT_EQ(got.size(), 5004u);
}

TEST_F(Ring, AnEventLinkIsWokenThroughItsEventfd) {
  tVexaEventLink link{eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
  ASSERT_GE(link.fd, 0);
  u32 s = vexa_claim(2, vexa_wake_event, &link);
  vexa_sync();
  const u8 ack = 0xF0;
  ASSERT_EQ(vexa_send(&ack, 1), 1);
  ASSERT_EQ(vexa_send(&ack, 1), 1);
  u64 count = 0;
  EXPECT_EQ(read(link.fd, &count, sizeof count), ssize_t(sizeof count));
  EXPECT_EQ(count, 2u);
  vexa_release(s);
  EXPECT_EQ(read(link.fd, &count, sizeof count), ssize_t(sizeof count));
  EXPECT_EQ(count, 1u);
  close(link.fd);
}

// The kernel reports a login for the session it has adopted; a new session has none.
TEST_F(Ring, ALoginBelongsToTheSessionItWasMadeIn) {
  u32 s = vexa_claim(1, Capture::Wake, &a);
  EXPECT_FALSE(vexa_logged_in(s));
  vexa_set_logged_in(true);  // before the kernel adopted the session
  EXPECT_FALSE(vexa_logged_in(s));
  vexa_sync();
  vexa_set_logged_in(true);
  EXPECT_TRUE(vexa_logged_in(s));
  EXPECT_FALSE(vexa_logged_in(0));
  vexa_release(s);
  u32 t = vexa_claim(1, Capture::Wake, &a);
  EXPECT_FALSE(vexa_logged_in(t));
  vexa_sync();
  vexa_set_logged_in(false);
  EXPECT_FALSE(vexa_logged_in(s));
}

TEST_F(Ring, ByteChannelDefaults) {
  ComStat st{1, 2, 3};
  EXPECT_EQ(SerGetCommError(0, &st), 0);
  EXPECT_EQ(st.status, 0);
  EXPECT_EQ(st.cbInQue, 0);
  EXPECT_EQ(st.cbOutQue, 0);
  EXPECT_EQ(SerOpenComm(), 0);
  EXPECT_EQ(SerCloseComm(0), 0);
  EXPECT_EQ(SerFlushComm(), 0);
  EXPECT_EQ(SerSetTimeout(1, 2), 0);
}

}  // namespace
