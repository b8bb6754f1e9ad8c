// Link frames on the wire: the link check, building, and finding good frames in a byte stream
// however it is cut and whatever noise lies between them.
#include <gtest/gtest.h>

#include "dnp3/stack/dnp_crc.h"
#include "dnp3/stack/dnp_frame.h"
#include "stack_fake.h"

namespace {

TEST(DnpFrame, CheckOfTheStandardVectorAndOfKnownFrames) {
  // The published check vector: header 05 64 05 C0 01 00 00 04 carries E9 21.
  const Bytes v = Hex("05 64 05 C0 01 00 00 04");
  EXPECT_EQ(dnp_crc(v.data(), v.size()), 0x21E9);
  EXPECT_EQ(MasterCrc(v.data(), v.size()), 0x21E9);
  // Request link status from master 3 to outstation 10, and its answer.
  const Bytes req = Hex("05 64 05 C9 0A 00 03 00 1B C1");
  EXPECT_TRUE(dnp_crc_ok(req.data(), 8));
  u8 out[kDnpFrameMax];
  const int n = dnp_frame_build(out, 0x0B, 3, 10, nullptr, 0);
  EXPECT_EQ(ToHex(Bytes(out, out + n)), "05 64 05 0B 03 00 0A 00 C4 25");
}

TEST(DnpFrame, UserDataGoesInBlocksOfSixteenEachWithItsCheck) {
  Bytes user;
  for (int i = 0; i < 33; ++i) user.push_back(u8(i * 7));
  u8 out[kDnpFrameMax];
  const int n = dnp_frame_build(out, 0x44, 3, 10, user.data(), int(user.size()));
  EXPECT_EQ(n, 10 + 33 + 3 * 2);
  EXPECT_EQ(Bytes(out, out + n), LinkFrame(0x44, 3, 10, user));  // the master's own framing agrees
  EXPECT_EQ(dnp_frame_size(250), 292);
  EXPECT_EQ(dnp_frame_user_max(292), 250);
  EXPECT_EQ(dnp_frame_user_max(28), 16);
}

std::vector<Bytes> Assemble(const Bytes& stream, std::size_t piece) {
  DnpFrameAsm a;
  std::vector<Bytes> got;
  for (std::size_t at = 0; at < stream.size();) {
    const int n = int(std::min(piece, stream.size() - at));
    int taken = 0;
    while (taken < n) {
      taken += dnp_frame_push(a, stream.data() + at + taken, n - taken);
      DnpFrame f;
      while (dnp_frame_next(a, f)) got.push_back(LinkFrame(f.ctrl, f.dest, f.src, Bytes(f.data, f.data + f.len)));
    }
    at += std::size_t(n);
  }
  return got;
}

TEST(DnpFrame, AssemblerFindsEveryGoodFrameAndOnlyThose) {
  const Bytes good1 = LinkFrame(0xC4, 10, 3, Hex("C0 C1 01 3C 02 06"));
  Bytes long_user(40, 0x5A);
  const Bytes good2 = LinkFrame(0xC4, 10, 3, long_user);
  Bytes bad_header = good1;
  bad_header[8] ^= 1;
  Bytes bad_block = good2;
  bad_block[20] ^= 0x80;
  Bytes short_len = Hex("05 64 04 C9 0A 00 03 00");
  const u16 c = MasterCrc(short_len.data(), 8);
  short_len.push_back(u8(c));
  short_len.push_back(u8(c >> 8));
  // A frame hidden in the user data of a frame whose check fails is found by looking again.
  const Bytes status = Hex("05 64 05 C9 0A 00 03 00 1B C1");
  Bytes carrier_user(1, 0x11);
  carrier_user.insert(carrier_user.end(), status.begin(), status.end());
  Bytes carrier = LinkFrame(0xC4, 10, 3, carrier_user);
  carrier[10] ^= 0xFF;  // breaks the block's check, not the hidden frame's bytes

  struct Case {
    const char* name;
    std::vector<Bytes> parts;
    std::vector<Bytes> want;
  } cases[] = {
      {"two frames", {good1, good2}, {good1, good2}},
      {"noise before and between", {Hex("00 05 05 64 FF 12"), good1, Hex("05"), good2}, {good1, good2}},
      {"header check broken", {bad_header, good2}, {good2}},
      {"block check broken", {bad_block, good1}, {good1}},
      {"length below five", {short_len, good1}, {good1}},
      {"frame inside a broken one", {carrier}, {status}},
  };
  for (const Case& c : cases) {
    Bytes stream;
    for (const Bytes& p : c.parts) stream.insert(stream.end(), p.begin(), p.end());
    for (std::size_t piece : {std::size_t(1), std::size_t(7), stream.size()})
      EXPECT_EQ(Assemble(stream, piece), c.want) << c.name << ", pieces of " << piece;
  }
}

}  // namespace
