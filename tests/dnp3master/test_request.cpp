// Requests the master builds: object headers from the command line's object arguments, class reads,
// time objects, and the IIN restart bit cleared.
#include <gtest/gtest.h>

#include "tests/dnp3master/dnp3m_test_util.h"
#include "tools/dnp3master/request.h"

using namespace dnp3m;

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
  EXPECT_EQ(ToHex(ClassObjects(integrity)), "3C02063C03063C04063C0106");
  // 2023-11-14 22:13:20.123 UTC = 1700000000123 ms = 0x018BCFE5687B.
  EXPECT_EQ(ToHex(TimeObject(1, 1700000000123)), "320107017B68E5CF8B01");
  EXPECT_EQ(ToHex(TimeObject(3, 0xFFFFFFFFFFFF)), "32030701FFFFFFFFFFFF");
  EXPECT_EQ(ToHex(ClearRestartObject()), "500100070700");
  EXPECT_FALSE(ExpectsResponse(0));
  EXPECT_FALSE(ExpectsResponse(6));  // direct operate, no ack
  EXPECT_TRUE(ExpectsResponse(1));
  EXPECT_TRUE(ExpectsResponse(24));
}
