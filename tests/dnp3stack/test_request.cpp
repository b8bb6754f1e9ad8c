// The request parser: every qualifier this outstation takes, and every way a header can lie about
// the bytes behind it.
#include <gtest/gtest.h>

#include "dnp3/stack/dnp_request.h"
#include "stack_fake.h"

namespace {

// Gives the parser the data size of one object in a write: a byte count, or kDnpObjBits for
// objects packed one bit each. The groups are decimal here but hexadecimal in the tables below: 50
// is 0x32 and 80 is 0x50.
int Size(u8 group, u8 variation) {
  if (group == 50 && variation == 1) return 6;
  if (group == 80 && variation == 1) return kDnpObjBits;
  return kDnpObjUnknown;
}

// The buffer travels with the header because h.index() reads the indices from it later. Moving the
// vector keeps its storage, but a copied Got would have h pointing into the original's bytes.
struct Got {
  Bytes frag;  // the header points into it
  DnpParse r = kParseEnd;
  DnpObjHeader h;
  u32 left = 0;
};

Got ParseOne(const Bytes& objects, bool write) {
  Got g;
  g.frag.assign(2 + objects.size(), 0xC0);
  g.frag[1] = write ? 2 : 1;
  std::copy(objects.begin(), objects.end(), g.frag.begin() + 2);
  u8 ac, fc;
  DnpRequestParser ps;
  EXPECT_TRUE(dnp_request_begin(g.frag.data(), u32(g.frag.size()), ac, fc, ps));
  // The reads here carry no object data, so no size function is needed. In a write the object
  // bytes are taken along with the header, so left reaches 0 there too.
  g.r = dnp_request_next(ps, write ? Size : nullptr, g.h);
  g.left = ps.left;
  return g;
}

// Ranges and counts are little-endian and ranges include both ends: 00 01 to FF 01 is 256 to 511,
// hence 511 - 256 + 1 = 256 objects.
TEST(DnpRequest, HeadersOfEveryQualifier) {
  struct Case {
    const char* name;
    const char* bytes;
    bool write;
    u32 start, stop, count;
    u8 prefix;
    bool all;
  } cases[] = {
      {"start-stop 8", "01 02 00 03 07", false, 3, 7, 5, 0, false},
      {"start-stop 16", "1E 01 01 00 01 FF 01", false, 256, 511, 256, 0, false},
      {"all", "3C 01 06", false, 0, 0, 0, 0, true},
      {"count 8", "3C 02 07 05", false, 0, 0, 5, 0, false},
      {"count 16", "3C 02 08 2C 01", false, 0, 0, 300, 0, false},
      {"index 8", "01 02 17 02 04 09", false, 0, 0, 2, 1, false},
      {"index 16", "01 02 28 02 00 04 00 00 01", false, 0, 0, 2, 2, false},
      {"time write", "32 01 07 01 00 00 00 00 00 00", true, 0, 0, 1, 0, false},
      {"bits write", "50 01 00 07 07 00", true, 7, 7, 1, 0, false},
  };
  for (const Case& c : cases) {
    const Got g = ParseOne(Hex(c.bytes), c.write);
    ASSERT_EQ(g.r, kParseOk) << c.name;
    EXPECT_EQ(g.left, 0u) << c.name << ": the header's bytes are all taken";
    EXPECT_EQ(g.h.start, c.start) << c.name;
    EXPECT_EQ(g.h.stop, c.stop) << c.name;
    EXPECT_EQ(g.h.count, c.count) << c.name;
    EXPECT_EQ(g.h.prefix, c.prefix) << c.name;
    EXPECT_EQ(g.h.all, c.all) << c.name;
  }
  const Got idx = ParseOne(Hex("01 02 28 02 00 04 00 00 01"), false);
  ASSERT_EQ(idx.r, kParseOk);
  EXPECT_EQ(idx.h.index(0), 4);
  EXPECT_EQ(idx.h.index(1), 256);
}

// Counts are held against the bytes that follow. Bits 0 to 16 are 17 bits and need three bytes
// where one is left; 65535 times of 6 bytes need 393210 where six are left.
TEST(DnpRequest, FieldsThatOverrunOrContradictAreRefused) {
  struct Case {
    const char* name;
    const char* bytes;
    bool write;
    DnpParse want;
  } cases[] = {
      {"header cut short", "01 02", false, kParseParamError},
      {"range cut short", "01 02 01 00 00 05", false, kParseParamError},
      {"start above stop", "01 02 00 05 03", false, kParseParamError},
      {"count cut short", "3C 02 08 01", false, kParseParamError},
      {"more indices than bytes", "01 02 17 03 01 02", false, kParseParamError},
      {"16-bit indices past the end", "01 02 28 FF FF 00 00", false, kParseParamError},
      {"qualifier unknown", "01 02 39 01", false, kParseParamError},
      {"reserved qualifier bit", "01 02 86", false, kParseParamError},
      {"time object cut short", "32 01 07 01 00 00 00", true, kParseParamError},
      {"65535 time objects", "32 01 08 FF FF 00 00 00 00 00 00", true, kParseParamError},
      {"bits past the end", "50 01 00 00 10 00", true, kParseParamError},
      {"packed bits with indices", "50 01 17 01 07 00", true, kParseParamError},
      {"object of unknown size", "0C 01 17 01 00", true, kParseUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseOne(Hex(c.bytes), c.write).r, c.want) << c.name;
  u8 ac, fc;
  DnpRequestParser ps;
  // A fragment must hold both the control and the function byte before any header can be parsed.
  const u8 one = 0xC0;
  EXPECT_FALSE(dnp_request_begin(&one, 1, ac, fc, ps));
}

}  // namespace
