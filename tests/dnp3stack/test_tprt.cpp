// The transport function: fragments put together from segments, and cut into them.
#include <gtest/gtest.h>

#include "dnp3/stack/dnp_tprt.h"
#include "stack_fake.h"

namespace {

// The constructor fills the whole segment with the header byte; the copy then overwrites
// everything after the first.
Bytes Seg(u8 header, std::initializer_list<u8> data) {
  Bytes s(1 + data.size(), header);
  std::copy(data.begin(), data.end(), s.begin() + 1);
  return s;
}

// In the header byte 0x40 marks the first segment, 0x80 the last, and the low six bits count:
// 0x43, 0x04, 0x85 run 3, 4, 5, and 63 is followed by 0.
TEST(DnpTransport, ReassemblyFollowsFirFinAndTheSequence) {
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    Bytes want;  // the fragment completed by the last segment, empty for none
    int limit;
  } cases[] = {
      {"one segment", {Seg(0xC5, {1, 2})}, {1, 2}, 2048},
      {"three in order", {Seg(0x43, {1}), Seg(0x04, {2}), Seg(0x85, {3})}, {1, 2, 3}, 2048},
      {"sequence wraps", {Seg(0x7F, {1}), Seg(0x80, {2})}, {1, 2}, 2048},
      {"a repeated segment is ignored", {Seg(0x43, {1}), Seg(0x04, {2}), Seg(0x04, {2}), Seg(0x85, {3})}, {1, 2, 3}, 2048},
      {"a gap drops the fragment", {Seg(0x43, {1}), Seg(0x05, {2}), Seg(0x86, {3})}, {}, 2048},
      {"no first segment", {Seg(0x04, {2}), Seg(0x85, {3})}, {}, 2048},
      {"a new first segment starts over", {Seg(0x43, {1}), Seg(0x50, {9}), Seg(0x91, {8})}, {9, 8}, 2048},
      {"longer than the limit", {Seg(0x40, {1, 2, 3}), Seg(0x81, {4, 5})}, {}, 4},
      {"exactly the limit", {Seg(0x40, {1, 2}), Seg(0x81, {3, 4})}, {1, 2, 3, 4}, 4},
  };
  for (const Case& c : cases) {
    DnpTprtRx rx;
    int got = 0;
    // Each call overwrites got, so only the last segment decides; a length of 0 compares equal to
    // the empty want.
    for (const Bytes& s : c.segments) got = dnp_tprt_rx(rx, s.data(), int(s.size()), c.limit);
    EXPECT_EQ(Bytes(rx.buf, rx.buf + got), c.want) << c.name;
  }
}

// Shared with the test through a global, since the link is given nullptr as its callback context.
std::vector<Bytes> sent_l;
void Capture(void*, const u8* frame, int len) { sent_l.emplace_back(frame, frame + len); }
void Ignore(void*, const u8*, int, u16) {}

TEST(DnpTransport, FragmentIsCutIntoSegmentsOf249Bytes) {
  fake::Reset();
  tmwtimer_initialize();
  DnpLinkConfig cfg;
  DnpLink link;
  dnp_link_init(link, &cfg, 10, 3, nullptr, Capture, Ignore);
  DnpTprtTx tx;
  tx.seq = 62;
  Bytes frag(500);
  // The values repeat every 256 bytes, not every 249, so the segments begin with 0, 249 and 242
  // and a swapped or repeated one shows in joined.
  for (std::size_t i = 0; i < frag.size(); ++i) frag[i] = u8(i);
  sent_l.clear();
  ASSERT_TRUE(dnp_tprt_send(tx, link, frag.data(), int(frag.size())));
  ASSERT_EQ(sent_l.size(), 3u);
  // Starting at 62, the sequence runs 62, 63, 0 and leaves 1 for the next fragment; 249 + 249 + 2
  // makes the 500 bytes.
  const u8 headers[3] = {0x40 | 62, 63, 0x80 | 0};
  const std::size_t lengths[3] = {249, 249, 2};
  Bytes joined;
  for (int i = 0; i < 3; ++i) {
    const Unframed u = Unframe(sent_l[i]);
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.ctrl, 0x44);  // unconfirmed user data from the outstation
    EXPECT_EQ(u.user[0], headers[i]);
    EXPECT_EQ(u.user.size() - 1, lengths[i]);
    joined.insert(joined.end(), u.user.begin() + 1, u.user.end());
  }
  EXPECT_EQ(joined, frag);
  EXPECT_EQ(tx.seq, 1);
  dnp_link_close(link);
}

}  // namespace
