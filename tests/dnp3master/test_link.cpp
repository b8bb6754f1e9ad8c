// The link layer: CRC, frame encoding against frames checked by hand, and the reader that cuts
// frames out of a stream and refuses bad ones.
#include <gtest/gtest.h>

#include "tests/dnp3master/dnp3m_test_util.h"
#include "tools/dnp3master/crc.h"
#include "tools/dnp3master/link.h"

using namespace dnp3m;
using dnp3m_test::H;

TEST(Dnp3Crc, CheckValueAndKnownHeader) {
  const std::string_view check = "123456789";
  EXPECT_EQ(Crc(std::span(reinterpret_cast<const u8*>(check.data()), check.size())), 0xEA82);
  // The CRC travels low byte first, so 0x21E9 appears as E9 21 in a frame.
  EXPECT_EQ(Crc(H("056405C001000004")), 0x21E9);  // sent E9 21
  // The bitwise reference must meet the same check value, or frames built with it would prove
  // nothing about the table-driven code.
  EXPECT_EQ(dnp3m_test::RefCrc(reinterpret_cast<const u8*>(check.data()), check.size()), 0xEA82);
}

// The wire text holds the complete frame with its CRCs; the cases split it into header and data
// blocks, which the compiler joins again.
struct EncodeCase {
  const char* what;
  LinkFrame frame;
  const char* wire;
};

// The length byte counts control, both addresses and the data, but no CRCs: 15 data bytes give 5 +
// 15 = 20, or 0x14. Sixteen bytes still fit one block, while the seventeenth opens a second with
// its own CRC.
TEST(Dnp3Link, EncodesFrames) {
  const EncodeCase cases[] = {
      {"reset link states 1024 -> 1", {0xC0, 1, 1024, {}}, "056405C001000004E921"},
      {"request link status 1 -> 10", {0xC9, 10, 1, {}}, "056405C90A000100FEDA"},
      {"integrity poll, one block of 15",
       {0xC4, 10, 1, H("C0C0013C02063C03063C04063C0106")},
       "056414C40A0001008FED" "C0C0013C02063C03063C04063C01068A51"},
      {"exactly one full block",
       {0xC4, 10, 1, H("000102030405060708090A0B0C0D0E0F")},
       "056415C40A0001006858" "000102030405060708090A0B0C0D0E0FEC10"},
      {"a full block and one byte",
       {0xC4, 10, 1, H("000102030405060708090A0B0C0D0E0F10")},
       "056416C40A00010038CB" "000102030405060708090A0B0C0D0E0FEC10" "10944D"},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(ToHex(EncodeLinkFrame(c.frame)), c.wire) << c.what;
  // The largest frame: 250 data bytes in 15 full blocks and one of 10.
  LinkFrame big{0x44, 1, 10, Bytes(250, 0xAA)};
  Bytes wire = EncodeLinkFrame(big);
  // A header of 10, the 250 data bytes and two CRC bytes for each of 16 blocks make 292.
  EXPECT_EQ(wire.size(), 10u + 250 + 2 * 16);
  // 5 + 250 is the largest value the length byte can hold.
  EXPECT_EQ(wire[2], 255);
  // The argument is the length byte, not the data size, so 5 means a bare header of 10 bytes.
  EXPECT_EQ(LinkFrameSize(255), wire.size());
  EXPECT_EQ(LinkFrameSize(5), 10u);
}

TEST(Dnp3Link, ReaderReassemblesFramesFromSingleBytes) {
  Bytes stream = H("056405C001000004E921" "056416C40A00010038CB" "000102030405060708090A0B0C0D0E0FEC10" "10944D");
  LinkReader r;
  std::vector<LinkFrame> frames;
  for (u8 b : stream) {
    // Next is asked after each byte and has to report no frame, rather than an error, while one is
    // incomplete.
    r.Feed(std::span(&b, 1));
    while (std::optional<LinkFrame> f = r.Next()) frames.push_back(*f);
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].control, 0xC0);
  EXPECT_EQ(frames[0].dest, 1);
  EXPECT_EQ(frames[0].src, 1024);
  EXPECT_TRUE(frames[0].data.empty());
  EXPECT_EQ(frames[1].control, 0xC4);
  EXPECT_EQ(frames[1].dest, 10);
  EXPECT_EQ(frames[1].src, 1);
  EXPECT_EQ(ToHex(frames[1].data), "000102030405060708090A0B0C0D0E0F10");
  // No byte may remain buffered once both frames are out.
  EXPECT_TRUE(r.Empty());
}

TEST(Dnp3Link, ReaderRefusesBadFrames) {
  const struct {
    const char* what;
    const char* bytes;
  } cases[] = {
      {"header CRC", "056405C001000004E920"},
      {"first data block CRC", "056416C40A00010038CB" "000102030405060708090A0B0C0D0E0FEC11" "10944D"},
      {"last data block CRC", "056416C40A00010038CB" "000102030405060708090A0B0C0D0E0FEC10" "10944E"},
      {"first start byte", "066405C001000004E921"},
      {"second start byte", "056505C001000004E921"},
      {"length below 5", "0564040001000004C0C5"},
  };
  for (const auto& c : cases) {
    // A new reader for each case keeps the bytes of a refused frame out of the next one.
    LinkReader r;
    r.Feed(H(c.bytes));
    // Next does the checking and throws; a wrong start byte is refused too, not skipped in search
    // of a later frame.
    EXPECT_THROW(r.Next(), ProtocolError) << c.what;
  }
}
