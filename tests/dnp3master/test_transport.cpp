// Transport segments: FIR on the first, FIN on the last, a 6-bit sequence that wraps, at most 249
// fragment bytes each; reassembly refuses what breaks the sequence.
#include <gtest/gtest.h>

#include "tests/dnp3master/dnp3m_test_util.h"
#include "tools/dnp3master/transport.h"

using namespace dnp3m;
using dnp3m_test::H;

TEST(Dnp3Transport, SegmentsAFragment) {
  Bytes fragment(600);
  for (size_t i = 0; i < fragment.size(); ++i) fragment[i] = u8(i);
  u8 seq = 62;
  std::vector<Bytes> s = SegmentFragment(fragment, seq);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].size(), 250u);
  EXPECT_EQ(s[1].size(), 250u);
  EXPECT_EQ(s[2].size(), 1u + 600 - 2 * 249);
  EXPECT_EQ(s[0][0], 0x40 | 62);  // FIR
  EXPECT_EQ(s[1][0], 63);
  EXPECT_EQ(s[2][0], 0x80 | 0);  // FIN, the sequence wrapped
  EXPECT_EQ(seq, 1);
  EXPECT_EQ(s[1][1], u8(249));
  EXPECT_EQ(s[2][1], u8(498));

  u8 one = 5;
  std::vector<Bytes> single = SegmentFragment(H("C0 00"), one);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(ToHex(single[0]), "C5C000");
  EXPECT_EQ(one, 6);
}

TEST(Dnp3Transport, ReassemblesInSequence) {
  TransportReader r;
  EXPECT_EQ(r.Add(H("7F 01 02")), std::nullopt);  // FIR, seq 63
  EXPECT_EQ(r.Add(H("00 03")), std::nullopt);     // seq 0 after 63
  EXPECT_EQ(r.Add(H("81 04")), H("01 02 03 04"));
  EXPECT_EQ(r.Add(H("C9 AA")), H("AA"));  // a fragment in one segment, any sequence
}

TEST(Dnp3Transport, RefusesBrokenSequences) {
  const struct {
    const char* what;
    std::vector<const char*> segments;
  } cases[] = {
      {"empty segment", {""}},
      {"no FIR first", {"81 01"}},
      {"sequence skipped", {"40 01", "02 02"}},
      {"sequence repeated", {"40 01", "00 02"}},
      {"new FIR before FIN", {"40 01", "41 02"}},
  };
  for (const auto& c : cases) {
    TransportReader r;
    for (size_t i = 0; i + 1 < c.segments.size(); ++i) r.Add(H(c.segments[i]));
    EXPECT_THROW(r.Add(H(c.segments.back())), ProtocolError) << c.what;
  }
  TransportReader big;
  Bytes segment(250, 0);
  segment[0] = 0x40;
  big.Add(segment);
  // 264 segments of 249 bytes pass 65536.
  for (int seq = 1; seq < 264; ++seq) {
    segment[0] = u8(seq & 0x3F);
    if (seq < 263) {
      big.Add(segment);
    } else {
      EXPECT_THROW(big.Add(segment), ProtocolError) << "fragment above 65536 bytes";
    }
  }
}
