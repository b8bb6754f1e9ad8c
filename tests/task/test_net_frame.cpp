// Frame boundaries of the online and DNP3 byte streams, and a connection's receive and send
// buffers on real sockets: frames split across reads, full buffers, a peer that does not read.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "task/net_conn.h"
#include "task/net_frame.h"
#include "tools/testkit/hex.h"

namespace {


TEST(NetFrame, DnpFrameLengthFromItsHeader) {
  struct Case {
    Bytes start;
    int len;
  };
  // Headers from master 3 to outstation 10 with their CRCs. Total = 10 + user bytes + 2 per
  // started block of 16 user bytes; user bytes = L - 5.
  const Case cases[] = {
      {{}, 0},
      {{0x05}, 0},
      {{0x05, 0x64}, 0},
      {Hex("05 64 FF C4 0A 00 03 00 9A"), 0},  // the header is not complete yet
      {Hex("05 64 05 C4 0A 00 03 00 4C 3B"), 10},
      {Hex("05 64 06 C4 0A 00 03 00 1C A8"), 13},
      {Hex("05 64 15 C4 0A 00 03 00 8D 43"), 28},   // 16 user bytes, one block
      {Hex("05 64 16 C4 0A 00 03 00 DD D0"), 31},   // 17 user bytes, two blocks
      {Hex("05 64 FF C4 0A 00 03 00 9A B1"), 292},  // 250 user bytes, 16 blocks
      {Hex("05 64 FF C4 0A 00 03 00 4C 3B"), kSdnpBadHeader},  // a length the CRC does not cover
      {Hex("05 64 05 C4 0A 00 03 00 4C 3C"), kSdnpBadHeader},
      {Hex("05 64 04 C4 0A 00 03 00 AB 8E"), -1},  // shorter than its own header fields
      {{0x06}, -1},
      {{0x05, 0x65}, -1},
      {{'h', 'e', 'l', 'l', 'o'}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(sdnp_frame_len(c.start), c.len) << ToHex(c.start);
}

// What a DNP3 connection's framer makes of a stream given in one piece: the frames it takes, and
// whether it ends the connection.
struct Framed {
  std::vector<Bytes> frames;
  bool closed = false;
};
Framed Frame(const Bytes& stream) {
  SdnpFramer f;
  Framed out;
  std::span<const u8> rest(stream);
  for (;;) {
    const SdnpFramer::Step s = f.next(rest);
    if (s.cut == SdnpFramer::kMore) return out;
    if (s.cut == SdnpFramer::kClose) {
      out.closed = true;
      return out;
    }
    if (s.cut == SdnpFramer::kFrame) out.frames.emplace_back(rest.begin(), rest.begin() + long(s.n));
    rest = rest.subspan(s.n);
  }
}

TEST(NetFrame, ABadHeaderIsDroppedAndTheNextFrameTaken) {
  const Bytes a = Hex("05 64 05 C4 0A 00 03 00 4C 3B");
  const Bytes b = Hex("05 64 06 C4 0A 00 03 00 1C A8 C0 1D 0A");  // one user byte and its CRC
  const Bytes bad = Hex("05 64 FF C4 0A 00 03 00 4C 3B");           // L 255 under a CRC of L 5
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<Bytes> frames;
    bool closed;
  };
  const Case cases[] = {
      {"frames back to back", cat({a, b, a}), {a, b, a}, false},
      {"a bad header does not swallow the next frame", cat({a, bad, b, a}), {a, b, a}, false},
      {"nor does one cut short, or junk after it", cat({Bytes(bad.begin(), bad.end() - 3), Hex("05 01 64 05"), b}), {b}, false},
      {"a stream that never begins a frame", cat({Hex("68 65 6C 6C 6F"), a}), {}, true},
      {"a frame followed by something else", cat({a, Hex("06 05 64"), a}), {a}, true},
      {"no frame within the longest frame's length after a bad header", cat({bad, Bytes(292, 0x55), a}), {}, true},
  };
  for (const Case& c : cases) {
    const Framed got = Frame(c.stream);
    EXPECT_EQ(got.frames, c.frames) << c.what;
    EXPECT_EQ(got.closed, c.closed) << c.what;
  }
}

TEST(NetFrame, OnlineBlocksArePassedWholeOrStreamedWhenLong) {
  // A 5-byte block: header 7 bytes with length 5, then 5 data bytes.
  const Bytes block = {0, 0, 0, 0, 5, 0, 0x0F, 1, 2, 3, 4, 5};
  VexaFramer f;
  for (std::size_t have = 0; have < block.size(); ++have)
    EXPECT_EQ(f.next(std::span(block).first(have)), 0u) << "incomplete block of " << have << " bytes";
  EXPECT_EQ(f.next(block), block.size());

  // The largest block that fits the ring whole, and one byte more, which is passed on as it comes.
  Bytes whole(kVexaWholeBlock, 0xAA);
  whole[4] = u8(kVexaWholeBlock - 7);
  whole[5] = u8((kVexaWholeBlock - 7) >> 8);
  EXPECT_EQ(f.next(std::span(whole).first(kVexaWholeBlock - 1)), 0u);
  EXPECT_EQ(f.next(whole), kVexaWholeBlock);

  Bytes big(100, 0x55);  // the first 100 bytes of a block of 7 + 2000
  big[4] = 2000 & 0xFF;
  big[5] = 2000 >> 8;
  EXPECT_EQ(f.next(big), 100u);
  EXPECT_EQ(f.stream_left, 2007u - 100u);
  EXPECT_EQ(f.next(Bytes(3000, 0)), 1907u);  // the rest of the long block, then a new header
  EXPECT_EQ(f.stream_left, 0u);
}

struct Pair {
  Pair() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
  }
  ~Pair() {
    for (int x : fd)
      if (x >= 0) close(x);
  }
  void Write(const Bytes& b) { ASSERT_EQ(write(fd[1], b.data(), b.size()), ssize_t(b.size())); }
  int fd[2] = {-1, -1};
};

TEST(NetConn, ReceiveKeepsPartialFramesAcrossReads) {
  Pair p;
  NetRxBuf in;
  EXPECT_EQ(net_recv(p.fd[0], in), -2);  // nothing there: not an error, not the end
  p.Write({1, 2, 3});
  EXPECT_EQ(net_recv(p.fd[0], in), 3);
  p.Write({4, 5});
  EXPECT_EQ(net_recv(p.fd[0], in), 2);
  EXPECT_EQ(Bytes(in.data, in.data + in.len), (Bytes{1, 2, 3, 4, 5}));
  in.consume(2);
  EXPECT_EQ(Bytes(in.data, in.data + in.len), (Bytes{3, 4, 5}));
  in.consume(10);
  EXPECT_EQ(in.len, 0u);

  // A full buffer reads nothing more; the bytes wait in the socket.
  p.Write(Bytes(NetRxBuf::kSize + 10, 7));
  while (!in.full()) ASSERT_GT(net_recv(p.fd[0], in), 0);
  EXPECT_EQ(net_recv(p.fd[0], in), -2);
  in.consume(NetRxBuf::kSize);
  EXPECT_EQ(net_recv(p.fd[0], in), 10);

  close(p.fd[1]);
  p.fd[1] = -1;
  EXPECT_EQ(net_recv(p.fd[0], in), 0);  // end of stream
}

// Bytes the stream is to skip (the body of a refused frame) are dropped as they arrive, across
// reads; what follows them is kept.
TEST(NetConn, ReceiveDropsTheBytesToSkip) {
  Pair p;
  NetRxBuf in;
  in.skip = 5;
  p.Write({1, 2, 3});
  EXPECT_EQ(net_recv(p.fd[0], in), 3);
  EXPECT_EQ(in.len, 0u);
  EXPECT_EQ(in.skip, 2u);
  p.Write({4, 5, 6, 7});
  EXPECT_EQ(net_recv(p.fd[0], in), 4);
  EXPECT_EQ(Bytes(in.data, in.data + in.len), (Bytes{6, 7}));
  EXPECT_EQ(in.skip, 0u);
  p.Write({8});
  EXPECT_EQ(net_recv(p.fd[0], in), 1);
  EXPECT_EQ(Bytes(in.data, in.data + in.len), (Bytes{6, 7, 8}));
}

TEST(NetConn, AReplyThePeerDoesNotTakeWaitsAndIsNeverLost) {
  Pair p;
  const int small = 4096;
  setsockopt(p.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  NetTxBuf out;
  Bytes reply(1000);
  std::size_t sent = 0;
  NetSend r = NetSend::kDone;
  for (int i = 0; i < 1000 && r == NetSend::kDone; ++i) {
    for (std::size_t k = 0; k < reply.size(); ++k) reply[k] = u8(sent + k);
    r = net_send(p.fd[0], out, reply);
    sent += reply.size();
  }
  ASSERT_EQ(r, NetSend::kPending);
  EXPECT_EQ(net_send(p.fd[0], out, reply), NetSend::kFailed);  // one reply waits at a time
  // The peer reads everything: each byte arrives once, in order.
  Bytes got;
  while (out.pending() || got.size() < sent) {
    u8 buf[8192];
    const ssize_t n = read(p.fd[1], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf, buf + n);
    ASSERT_NE(net_flush(p.fd[0], out), NetSend::kFailed);
  }
  ASSERT_EQ(got.size(), sent);
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], u8(k)) << k;
  EXPECT_EQ(net_flush(p.fd[0], out), NetSend::kDone);
}

TEST(NetConn, ProbeFailsOnlyOnABrokenConnection) {
  const int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 1), 0);
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  const int c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int s = accept(l, nullptr, nullptr);
  EXPECT_TRUE(net_probe(s));  // quiet but healthy
  linger lg{1, 0};
  setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(c);  // reset
  pollfd p{s, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 60000), 1);  // the reset has arrived
  EXPECT_FALSE(net_probe(s));
  close(s);
  close(l);
}

}  // namespace
