// The DNP3 receive ring and link table: no unread byte is ever overwritten, chunks are kept whole
// and signal the ring's event, rows follow the master's frames, and replies reach the connection
// that carries their master whole and in order, or the connection ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "dnp3/sdnp_ring.h"

namespace {

using Bytes = std::vector<u8>;

Bytes Pattern(std::size_t n, u8 seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = u8(seed + i * 13);
  return b;
}

Bytes ReadAll() {
  Bytes out;
  u8 buf[512];
  for (int n; (n = sdnp_rx_read(buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

TEST(SdnpRing, HoldsAtMost2047BytesAndNeverOverwritesUnreadOnes) {
  sdnp_reset();
  // 3000 bytes offered in chunks of 292 before the reader runs: whole chunks up to 2047 bytes are
  // held, the rest is dropped whole, and the reader gets the held chunks in order.
  Bytes offered, held;
  for (int i = 0; offered.size() < 3000; ++i) {
    const Bytes chunk = Pattern(292, u8(i));
    offered.insert(offered.end(), chunk.begin(), chunk.end());
    if (write_to_sdnp(chunk.data(), int(chunk.size())) == int(chunk.size()))
      held.insert(held.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(held.size(), 7u * 292);  // 2044 bytes: an eighth chunk would need 2336
  EXPECT_EQ(sdnp_rx_unread(), 2044);
  EXPECT_EQ(write_to_sdnp(offered.data(), 4), 0);  // 2048 would overwrite
  EXPECT_EQ(write_to_sdnp(offered.data(), 3), 3);  // 2047 fit
  held.insert(held.end(), offered.begin(), offered.begin() + 3);
  EXPECT_EQ(ReadAll(), held);
  EXPECT_EQ(sdnp_rx_unread(), 0);
  EXPECT_EQ(write_to_sdnp(nullptr, 5), 0);
  EXPECT_EQ(write_to_sdnp(offered.data(), 0), 0);
}

TEST(SdnpRing, ReaderAndProducersRunTogetherWithoutLoss) {
  sdnp_reset();
  constexpr int kChunks = 20000;
  std::vector<std::thread> producers;
  std::atomic<int> stored{0};
  for (int p = 0; p < 2; ++p)
    producers.emplace_back([p, &stored] {
      for (int i = 0; i < kChunks; ++i) {
        const u8 chunk[4] = {u8(p), u8(i), u8(i >> 8), u8(0xA5 ^ p)};
        while (write_to_sdnp(chunk, 4) != 4) std::this_thread::yield();
        stored.fetch_add(1);
      }
    });
  // Chunks of one producer come in its order and are never torn.
  int next[2] = {0, 0};
  Bytes pending;
  int got = 0;
  while (got < 2 * kChunks) {
    u8 buf[256];
    const int n = sdnp_rx_read(buf, sizeof buf);
    pending.insert(pending.end(), buf, buf + n);
    while (pending.size() >= 4) {
      const int p = pending[0];
      ASSERT_TRUE(p == 0 || p == 1);
      ASSERT_EQ(pending[3], u8(0xA5 ^ p));
      ASSERT_EQ(pending[1] | (pending[2] << 8), next[p] & 0xFFFF);
      ++next[p];
      ++got;
      pending.erase(pending.begin(), pending.begin() + 4);
    }
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(stored.load(), 2 * kChunks);
}

TEST(SdnpLinks, RowsFollowTheMastersAndRepliesGoToTheirConnection) {
  sdnp_reset();
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  // The last free row is taken; a pair stays with the connection that claimed it.
  EXPECT_EQ(sdnp_link_note(0, 3, 10, a[0]), kSdnpLinks - 1);
  EXPECT_EQ(sdnp_link_note(0, 4, 10, b[0]), kSdnpLinks - 2);
  EXPECT_EQ(sdnp_link_note(0, 3, 10, a[0]), kSdnpLinks - 1);
  EXPECT_EQ(sdnp_link_note(0, 3, 10, b[0]), kSdnpLinkHeld);
  EXPECT_EQ(sdnp_link_note(1, 3, 10, b[0]), kSdnpLinks - 1);  // the other interface has its own rows
  SdnpNetSen row = sdnp_link_row(0, kSdnpLinks - 1);
  EXPECT_EQ(row.lab, 1);
  EXPECT_EQ(row.mst, 3);
  EXPECT_EQ(row.sla, 10);
  EXPECT_EQ(row.sid, a[0]);

  // A reply from outstation 10 to master 3: destination bytes 4-5, source 6-7.
  const Bytes to3 = {0x05, 0x64, 0x05, 0x00, 0x03, 0x00, 0x0A, 0x00, 0x11, 0x22};
  EXPECT_EQ(sdnp_link_send(0, to3.data(), int(to3.size())), 10);
  u8 buf[16];
  EXPECT_EQ(read(a[1], buf, sizeof buf), 10);
  EXPECT_EQ(Bytes(buf, buf + 10), to3);
  const Bytes to9 = {0x05, 0x64, 0x05, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x11, 0x22};
  EXPECT_EQ(sdnp_link_send(0, to9.data(), int(to9.size())), -1);  // no such master
  EXPECT_EQ(sdnp_link_send(0, to3.data(), 9), -1);                 // shorter than a link header

  // Closing a connection frees its rows and the socket.
  sdnp_link_close(0, a[0]);
  row = sdnp_link_row(0, kSdnpLinks - 1);
  EXPECT_EQ(row.lab, 0);
  EXPECT_EQ(row.mst, kSdnpNoMaster);
  EXPECT_EQ(row.sid, 0);
  EXPECT_EQ(read(a[1], buf, sizeof buf), 0);  // the other end sees the close
  EXPECT_EQ(sdnp_link_send(0, to3.data(), int(to3.size())), -1);

  // Ten masters fill the table; an eleventh changes nothing.
  sdnp_link_release_all(-1);
  for (u16 m = 0; m < kSdnpLinks; ++m) EXPECT_EQ(sdnp_link_note(0, m, 1, b[0]), kSdnpLinks - 1 - m);
  EXPECT_EQ(sdnp_link_note(0, 99, 1, b[0]), -1);
  EXPECT_EQ(sdnp_link_note(2, 1, 1, b[0]), -1);
  sdnp_link_close(1, b[0]);  // rows of interface 0 keep their socket number; interface 1's go
  EXPECT_EQ(sdnp_link_row(0, 0).lab, 1);
  EXPECT_EQ(sdnp_link_row(1, kSdnpLinks - 1).lab, 0);
  close(a[1]);
  close(b[1]);
  sdnp_reset();
}

// A row not in use never decides where a reply goes, even when it holds the reply's address pair
// ahead of the row in use: free rows hold master 0xFFFF and outstation 0, and a row released by the
// DNP3 task keeps its outstation address.
TEST(SdnpLinks, RowsNotInUseAreSkipped) {
  const struct {
    SdnpNetSen stale;  // written to row 0 before the master's frame arrives
    u16 mst, sla;
  } cases[] = {
      {{0, 0, kSdnpNoMaster, 0, 0}, kSdnpNoMaster, 0},
      {{0, 0, 3, 10, 0}, 3, 10},
      {{0, 0, 3, 10, 77}, 3, 10},
  };
  for (const auto& c : cases) {
    sdnp_reset();
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    {
      std::lock_guard<std::mutex> lk(sdnp_lock);
      sdnp_net_sen[0][0] = c.stale;
    }
    ASSERT_EQ(sdnp_link_note(0, c.mst, c.sla, s[0]), kSdnpLinks - 1);
    const Bytes reply = {0x05, 0x64, 0x05, 0x00, u8(c.mst), u8(c.mst >> 8), u8(c.sla), u8(c.sla >> 8), 0x11, 0x22};
    EXPECT_EQ(sdnp_link_send(0, reply.data(), int(reply.size())), 10) << c.mst;
    u8 buf[16];
    EXPECT_EQ(recv(s[1], buf, sizeof buf, MSG_DONTWAIT), 10) << c.mst;
    close(s[0]);
    close(s[1]);
  }
  sdnp_reset();
}

TEST(SdnpRing, StoredBytesSignalTheEventUntilItIsTaken) {
  sdnp_reset();
  auto signalled = [] {
    pollfd p{sdnp_rx_event_fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  sdnp_rx_event_clear();
  EXPECT_FALSE(signalled());
  const Bytes chunk = Pattern(10, 1);
  ASSERT_EQ(write_to_sdnp(chunk.data(), 10), 10);
  EXPECT_TRUE(signalled());
  sdnp_rx_event_clear();
  EXPECT_FALSE(signalled());
  EXPECT_EQ(write_to_sdnp(chunk.data(), 0), 0);  // nothing stored, nothing signalled
  EXPECT_FALSE(signalled());
  sdnp_reset();
}

// A master that reads slowly: frames wait in its connection's queue and arrive whole and in order;
// once the queue cannot take a frame, the connection ends after the last whole frame it got.
TEST(SdnpLinks, FramesASocketCannotTakeWaitWholeAndInOrderOrTheConnectionEnds) {
  sdnp_reset();
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  const int small = 4096;
  setsockopt(s[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ASSERT_EQ(sdnp_link_note(0, 3, 10, s[0]), kSdnpLinks - 1);
  constexpr int kFrame = 292;
  auto frame = [](u16 n) {
    Bytes f(kFrame, u8(n));
    f[0] = 0x05, f[1] = 0x64, f[2] = 0xFF, f[3] = 0x44, f[4] = 3, f[5] = 0, f[6] = 10, f[7] = 0;
    f[8] = u8(n), f[9] = u8(n >> 8);  // the frame's number where its CRC would be
    return f;
  };
  pollfd pending[4];
  u16 sent = 0;
  while (sdnp_link_pending(pending, 4) == 0) {
    ASSERT_EQ(sdnp_link_send(0, frame(sent).data(), kFrame), kFrame);
    ++sent;
  }
  EXPECT_EQ(pending[0].fd, s[0]);
  for (int i = 0; i < 5; ++i, ++sent) ASSERT_EQ(sdnp_link_send(0, frame(sent).data(), kFrame), kFrame);

  // The master reads: every frame comes whole, in order, none twice.
  Bytes got;
  u8 buf[1024];
  while (got.size() < std::size_t(sent) * kFrame) {
    sdnp_link_flush();
    const ssize_t n = recv(s[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.insert(got.end(), buf, buf + n);
  }
  for (u16 i = 0; i < sent; ++i)
    ASSERT_EQ(Bytes(got.begin() + i * kFrame, got.begin() + (i + 1) * kFrame), frame(i)) << i;
  EXPECT_EQ(sdnp_link_pending(pending, 4), 0);

  // It stops reading: the queue fills, a frame it cannot take ends the connection.
  got.clear();
  u16 queued = sent;
  int rc;
  while ((rc = sdnp_link_send(0, frame(queued).data(), kFrame)) == kFrame) ++queued;
  EXPECT_EQ(rc, -1);
  EXPECT_GT(queued - sent, kSdnpOutMax / kFrame);
  EXPECT_EQ(sdnp_link_pending(pending, 4), 0);
  for (ssize_t n; (n = recv(s[1], buf, sizeof buf, 0)) > 0;) got.insert(got.end(), buf, buf + n);
  // Whole frames in order, then at most the beginning of one frame, then the end of the stream.
  std::size_t whole = got.size() / kFrame;
  EXPECT_LT(whole, std::size_t(queued - sent));
  for (std::size_t i = 0; i < whole; ++i)
    ASSERT_EQ(Bytes(got.begin() + long(i * kFrame), got.begin() + long((i + 1) * kFrame)), frame(u16(sent + i)));
  EXPECT_EQ(sdnp_link_send(0, frame(0).data(), kFrame), -1);
  sdnp_link_close(0, s[0]);
  close(s[1]);
  sdnp_reset();
}

}  // namespace
