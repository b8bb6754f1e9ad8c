// The online receive ring and the session owner: claiming, writing, reading across the ring's
// size, sessions that end, and replies that only reach the session they belong to.
#include <gtest/gtest.h>
#include <sys/socket.h>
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

// A link that records what is sent to it.
struct Capture {
  std::mutex m;
  Bytes got;
  static int Send(void* link, const u8* buf, int len) {
    auto* c = static_cast<Capture*>(link);
    std::lock_guard<std::mutex> lk(c->m);
    c->got.insert(c->got.end(), buf, buf + len);
    return len;
  }
};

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
  EXPECT_EQ(vexa_claim(0, Capture::Send, &a), 0u);  // no such port
  EXPECT_EQ(vexa_claim(7, Capture::Send, &a), 0u);
  EXPECT_EQ(vexa_claim(1, nullptr, &a), 0u);
  u32 s = vexa_claim(4, Capture::Send, &a);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(vexa_com_port.load(), 4);
  EXPECT_EQ(vexa_claim(4, Capture::Send, &a), s);   // the owner claims again: same session
  EXPECT_EQ(vexa_claim(4, Capture::Send, &b), 0u);  // same port, another connection
  EXPECT_EQ(vexa_claim(1, Capture::Send, &b), 0u);
  vexa_release_port(3);  // not the owner's port
  EXPECT_EQ(vexa_session(), s);
  vexa_release_port(4);
  EXPECT_EQ(vexa_session(), 0u);
  EXPECT_EQ(vexa_com_port.load(), 0);
  u32 t = vexa_claim(1, Capture::Send, &b);
  EXPECT_NE(t, 0u);
  EXPECT_NE(t, s);
  vexa_release(s);  // an ended session cannot release its successor
  EXPECT_EQ(vexa_session(), t);
}

TEST_F(Ring, AnIdleReleaseKeepsTheSessionForItsOwnLink) {
  const u8 hi[] = {'h', 'i'};
  u32 s = vexa_claim(5, Capture::Send, &a);
  ASSERT_TRUE(vexa_sync());
  vexa_release_port(5);  // idle
  EXPECT_EQ(vexa_session(), 0u);
  EXPECT_EQ(vexa_send(hi, 2), -1);  // nobody owns the session meanwhile
  EXPECT_EQ(vexa_claim(5, Capture::Send, &a), s);
  EXPECT_FALSE(vexa_sync());  // the same session goes on
  EXPECT_EQ(vexa_send(hi, 2), 2);

  vexa_release_port(5);
  u32 t = vexa_claim(6, Capture::Send, &b);  // another link: a new session
  EXPECT_NE(t, s);
  EXPECT_TRUE(vexa_sync());
  vexa_release_port(6);
  vexa_release(t);  // then its link closes: the session ends for good
  EXPECT_TRUE(vexa_sync());
  EXPECT_NE(vexa_claim(6, Capture::Send, &b), t);
}

TEST_F(Ring, BytesOfTheCurrentSessionOnlyAreRead) {
  u32 s = vexa_claim(1, Capture::Send, &a);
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
  u32 t = vexa_claim(3, Capture::Send, &b);
  const u8 fresh[] = {7, 8};
  ASSERT_EQ(write_to_vexa(t, fresh, 2), 2);
  EXPECT_EQ(vexa_read(buf, 8), 0);
  EXPECT_TRUE(vexa_sync());
  EXPECT_EQ(ReadAll(), (Bytes{7, 8}));
  EXPECT_EQ(SerReadComm(0, buf, 8), 0);  // empty ring
}

TEST_F(Ring, AStreamLongerThanTheRingArrivesWholeAndInOrder) {
  u32 s = vexa_claim(1, Capture::Send, &a);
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
  u32 s = vexa_claim(5, Capture::Send, &a);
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
  u32 s = vexa_claim(1, Capture::Send, &a);
  EXPECT_EQ(vexa_send(hi, 2), -1);  // not adopted by the kernel yet
  vexa_sync();
  EXPECT_EQ(SerWriteComm(0, hi, 2), 2);
  EXPECT_EQ(a.got, (Bytes{'h', 'i'}));
  vexa_release(s);
  vexa_claim(2, Capture::Send, &b);
  EXPECT_EQ(vexa_send(hi, 2), -1);  // the adopted session has ended
  vexa_sync();
  EXPECT_EQ(vexa_send(hi, 1), 1);
  EXPECT_EQ(b.got, (Bytes{'h'}));
  EXPECT_EQ(a.got.size(), 2u);
}

TEST_F(Ring, SocketLinkSendsAllBytesAndFailsQuietlyOnAVanishedPeer) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  tVexaSocketLink link{sv[0], 0};
  const u8 data[] = {1, 2, 3, 4};
  EXPECT_EQ(vexa_send_socket(&link, data, 4), 4);
  u8 got[4];
  ASSERT_EQ(read(sv[1], got, 4), 4);
  EXPECT_EQ(Bytes(got, got + 4), Bytes(data, data + 4));
  close(sv[1]);
  // Without MSG_NOSIGNAL this would end the test program with SIGPIPE.
  EXPECT_EQ(vexa_send_socket(&link, data, 4), -1);
  close(sv[0]);
  tVexaSocketLink none{0, 1};
  EXPECT_EQ(vexa_send_socket(&none, data, 4), -1);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  tVexaFdLink port{fds[1]};
  EXPECT_EQ(vexa_send_fd(&port, data, 4), 4);
  ASSERT_EQ(read(fds[0], got, 4), 4);
  close(fds[0]);
  close(fds[1]);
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
