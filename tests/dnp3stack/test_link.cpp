// The link layer through the channel: the secondary station's answers to a master, and the
// primary station's confirmed sending with its retries.
#include <gtest/gtest.h>

#include "stack_fake.h"

namespace {

// A read of class 1 data: its answer shows that user data reached the application.
const Bytes kRead = Hex("C0 01 3C 02 06");

struct Answer {
  u8 ctrl;
  u16 dest, src;
  std::size_t user;
};

std::vector<Answer> Answers(Outstation& o) {
  std::vector<Answer> out;
  for (const Bytes& f : o.Frames()) {
    const Unframed u = Unframe(f);
    EXPECT_TRUE(u.ok) << ToHex(f);
    out.push_back({u.ctrl, u.dest, u.src, u.user.size()});
  }
  return out;
}

TEST(DnpLink, LinkStatusAnswersOnlyTheSessionsMasterAtTheOwnAddress) {
  Outstation o;
  o.Feed(Hex("05 64 05 C9 0A 00 03 00 1B C1"));  // master 3 to outstation 10
  const std::vector<Bytes> frames = o.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(ToHex(frames[0]), "05 64 05 0B 03 00 0A 00 C4 25");
  struct Case {
    const char* name;
    u8 ctrl;
    u16 dest, src;
  } ignored[] = {
      {"master without a session", 0xC9, 10, 4},
      {"another outstation", 0xC9, 11, 3},
      {"broadcast", 0xC9, 0xFFFF, 3},
      {"from an outstation (DIR clear)", 0x49, 10, 3},
      {"FCV set on link status", 0xD9, 10, 3},
  };
  for (const Case& c : ignored) {
    o.Feed(LinkFrame(c.ctrl, c.dest, c.src, {}));
    EXPECT_TRUE(o.Frames().empty()) << c.name;
  }
  o.Feed(LinkFrame(0xC1, 10, 3, {}));  // primary function 1 does not exist
  const std::vector<Answer> a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x0F);  // not supported
}

TEST(DnpLink, ConfirmedUserDataNeedsResetAndTakesEachFrameCountBitOnce) {
  Outstation o;
  const Bytes seg = {0xC0, 0xC0, 0x01, 0x3C, 0x02, 0x06};  // transport FIR FIN, then the read
  o.Feed(LinkFrame(0xF3, 10, 3, seg));  // confirmed data, FCB 1, before any reset: discarded
  EXPECT_TRUE(o.Frames().empty());
  o.Feed(LinkFrame(0xC0, 10, 3, {}));  // reset link states
  std::vector<Answer> a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x00);  // ACK
  EXPECT_EQ(a[0].dest, 3);
  EXPECT_EQ(a[0].src, 10);

  o.Feed(LinkFrame(0xF3, 10, 3, seg));  // FCB 1 as expected: ACK and the response
  a = Answers(o);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].ctrl, 0x00);
  EXPECT_EQ(a[1].ctrl, 0x44);
  o.Feed(LinkFrame(0xF3, 10, 3, seg));  // the same bit again: a repeat, confirmed but not taken
  a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x00);
  o.Feed(LinkFrame(0xD2, 10, 3, {}));  // test link states with FCB 0, the bit expected next
  EXPECT_EQ(Answers(o).size(), 1u);
  o.Feed(LinkFrame(0xF3, 10, 3, seg));  // FCB 1 is new again
  EXPECT_EQ(Answers(o).size(), 2u);
}

TEST(DnpLink, ConfirmModeAlwaysResetsThenRepeatsUntilTheRetriesAreSpent) {
  DnpLinkConfig link;
  link.confirmMode = kDnpLinkConfirmAlways;
  link.confirmTimeout = 2000;
  link.maxRetries = 2;
  Outstation o(Outstation::Config(), link);
  o.Request(kRead);
  // The link is reset first; without an answer the reset goes out again twice, then the
  // response is dropped.
  for (int i = 0; i < 3; ++i) {
    std::vector<Answer> a = Answers(o);
    ASSERT_EQ(a.size(), 1u) << i;
    EXPECT_EQ(a[0].ctrl, 0x40) << i;  // reset link states, PRM
    o.Advance(1999);
    EXPECT_TRUE(o.Frames().empty());
    o.Advance(1);
  }
  EXPECT_TRUE(o.Frames().empty());

  // Now the master answers: reset, then the data with FCB 1, then FCB 0 for the next.
  o.Request(kRead);
  EXPECT_EQ(Answers(o)[0].ctrl, 0x40);
  o.Feed(LinkFrame(0x80, 10, 3, {}));  // ACK from the master (DIR set)
  std::vector<Answer> a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x73);  // confirmed user data, FCB 1, FCV
  o.Advance(2000);             // lost: the same frame again
  a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x73);
  o.Feed(LinkFrame(0x80, 10, 3, {}));
  EXPECT_TRUE(o.Frames().empty());
  o.Request(kRead);
  a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x53);  // FCB 0
  o.Feed(LinkFrame(0x81, 10, 3, {}));  // NACK: the master lost its state; reset again
  a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x40);
}

TEST(DnpLink, ConfirmModeSometimesConfirmsOnlyFragmentsOfSeveralFrames) {
  DnpLinkConfig link;
  link.confirmMode = kDnpLinkConfirmSometimes;
  Outstation o(Outstation::Config(), link);
  o.Request(kRead);
  std::vector<Answer> a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x44);  // one frame: unconfirmed
  // 300 binary inputs with flags: more than one frame, so the link is reset and confirmed.
  o.db.bi.resize(300);
  o.Request(Hex("C1 01 01 02 06"));
  a = Answers(o);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ctrl, 0x40);
}

}  // namespace
