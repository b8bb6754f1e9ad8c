// Requests the master builds: object headers from the command line's object arguments, class reads,
// time objects, and the IIN restart bit cleared.
#include <gtest/gtest.h>

#include "tests/dnp3master/dnp3m_test_util.h"
#include "tools/dnp3master/request.h"

using namespace dnp3m;

// The object text is group:variation:range:qualifier, with the last two parts optional; no range,
// or "all", gives qualifier 06. The largest number picks the field width: a stop of 255 fits
// qualifier 00, 256 needs 01, and 70000 (0x11170, sent 70 11 01 00) needs 02. Counts go from 07 to
// 08 and index lists from 17 to 28 in the same way, while a fourth part can force a wider form
// than the numbers need.
TEST(Dnp3Request, RequestObjectsGiveTheirHeaders) {
  const struct {
    const char* obj;
    const char* header;
  } cases[] = {
      {"30:1", "1E0106"},
      {"60:1:all", "3C0106"},
      {"30:1:0-4", "1E01000004"},
      {"30:1:0-255", "1E010000FF"},
      {"30:1:10-256", "1E01010A000001"},
      {"1:2:70000-70001", "0102027011010071110100"},
      {"32:0:c5", "20000705"},
      {"32:0:c256", "2000080001"},
      {"20:1:i1,5,7", "14011703010507"},
      {"20:1:i300", "14012801002C01"},
      {"20:1:i3:0x28", "1401280100 0300"},
      {"30:1:0-4:0x01", "1E0101 0000 0400"},
      {"2:0:c1:0x08", "0200080100"},
  };
  for (const auto& c : cases) {
    RequestObject obj;
    std::string error;
    ASSERT_TRUE(ParseRequestObject(c.obj, obj, error)) << c.obj << ": " << error;
    Bytes out;
    ASSERT_TRUE(PutObjectHeader(out, obj)) << c.obj;
    std::string want(c.header);
    std::erase(want, ' ');
    EXPECT_EQ(ToHex(out), want) << c.obj;
  }
}

TEST(Dnp3Request, BadRequestObjectsAreRefused) {
  // A forced qualifier must suit the kind of range and hold its numbers: 0x07 fails on a
  // start-stop range, 0x00 on a stop of 300. The other rows break the text itself, such as a group
  // above one byte, a backward range, a trailing comma or a fifth part.
  for (const char* bad : {"30", "30:", "30:1:", "256:1", "30:1:5-4", "30:1:x", "30:1:c", "30:1:i", "30:1:i1,",
                          "30:1:0-4:0x07", "30:1:c3:0x17", "30:1:0-300:0x00", "30:1:i1:0x06", "30:1:all:0x5B",
                          "30:1:0-4:zz", "30:1:0-4:0x01:1"}) {
    RequestObject obj;
    std::string error;
    EXPECT_FALSE(ParseRequestObject(bad, obj, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(Dnp3Request, ClassTimeAndRestartObjects) {
  const int integrity[] = {1, 2, 3, 0};
  // Class n is group 60 variation n + 1, so class 0 comes out as 3C 01, and the headers keep the
  // order of the list.
  EXPECT_EQ(ToHex(ClassObjects(integrity)), "3C02063C03063C04063C0106");
  // 2023-11-14 22:13:20.123 UTC = 1700000000123 ms = 0x018BCFE5687B.
  EXPECT_EQ(ToHex(TimeObject(1, 1700000000123)), "320107017B68E5CF8B01");
  EXPECT_EQ(ToHex(TimeObject(3, 0xFFFFFFFFFFFF)), "32030701FFFFFFFFFFFF");
  // Writes index 7 of group 80, start and stop both 7, with a packed value byte of 0.
  EXPECT_EQ(ToHex(ClearRestartObject()), "500100070700");
  EXPECT_FALSE(ExpectsResponse(0));
  EXPECT_FALSE(ExpectsResponse(6));  // direct operate, no ack
  EXPECT_TRUE(ExpectsResponse(1));
  EXPECT_TRUE(ExpectsResponse(24));
}

// Control codes and pattern masks are read as hexadecimal, indexes, counts and times as decimal.
// Left out, the count becomes 1 and both times 0.
TEST(Dnp3Request, ControlsGiveTheirObjects) {
  const struct {
    std::string text;
    const char* objects;  // empty: only that it is taken
  } cases[] = {
      {"crob:0:41", "0C0117 01 00 41 01 00000000 00000000 00"},
      {"crob:300:81:2:1000:500", "0C0128 0100 2C01 81 02 E8030000 F4010000 00"},
      {"pattern:0-9:0502:03", "0C0207 01 03 01 00000000 00000000 00 0C0300 00 09 0502"},
      {"pattern:8-300:" + std::string(74, '0') + ":04", ""},  // 293 points take 37 mask bytes
      {"ao:1:2:-5", "290117 01 02 FBFFFFFF 00"},
      {"ao:2:0:1234", "290217 01 00 D204 00"},
      {"ao:3:1:1234.5", "290317 01 01 00509A44 00"},
      {"ao:4:1:1.5", "290417 01 01 000000000000F83F 00"},
  };
  for (const auto& c : cases) {
    Bytes out;
    std::string error;
    ASSERT_TRUE(ParseControl(c.text, out, error)) << c.text << ": " << error;
    std::string want(c.objects);
    std::erase(want, ' ');
    if (!want.empty()) {
      EXPECT_EQ(ToHex(out), want) << c.text;
    }
  }
  // Ten points need two mask bytes, so the single byte 05 is refused, and 70000 does not fit the
  // 2-byte index.
  for (const char* bad : {"crob:0", "crob:0:4G", "crob:70000:41", "pattern:9-0:01:41", "pattern:0-9:05:41",
                          "ao:5:0:1", "ao:1:0:x", "relay:0:41"}) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(ParseControl(bad, out, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

// Hexadecimal with spaces for reading, without for comparing.
std::string Packed(std::string s) {
  std::erase(s, ' ');
  return s;
}

TEST(Dnp3Request, AttributeStringAndFileObjects) {
  EXPECT_EQ(ToHex(AttributeRead(252)), Packed("00FC000000"));
  EXPECT_EQ(ToHex(AttributeWrite(245, 1, dnp3m_test::H("706C616E742D37"))), Packed("00F50000000107706C616E742D37"));
  EXPECT_EQ(ToHex(OctetStringWrite(3, dnp3m_test::H("4142"))), Packed("6E02170103" "4142"));
  // Authentication: user at 12, password behind it, key 0.
  EXPECT_EQ(ToHex(FileAuthentication("admin", "853")), Packed("46025B01 1400 0C00 0500 1100 0300 00000000 61646D696E 383533"));
  // The size 0x1F is 26 fixed bytes plus 5 of name, and the name offset 0x1A is those same 26.
  // Octal 0600 is 0x180, sent 80 01.
  EXPECT_EQ(ToHex(FileCommand("dnp/a", 2, 1024, 7, 0x11223344, 0600)),
            Packed("46035B01 1F00 1A00 0500 000000000000 8001 44332211 00000000 0200 0004 0700 646E702F61"));
  EXPECT_EQ(ToHex(FileCommandStatus(0x12345678, 9)), Packed("46045B01 0D00 78563412 00000000 0000 0900 00"));
  // The last-block mark is bit 31 of the block number, so block 2 goes out as 02 00 00 80.
  EXPECT_EQ(ToHex(FileTransport(5, 2, true, dnp3m_test::H("6869"))), Packed("46055B01 0A00 05000000 02000080 6869"));
  EXPECT_EQ(ToHex(FileDescriptor("dnp", 4)),
            Packed("46075B01 1700 1400 0300 0000 00000000 000000000000 0000 0400 646E70"));
}
