// Device attributes (group 0) through the whole stack: one attribute, all of them, their list,
// integers, floats and texts on the wire, writes taken or refused. Requests and responses are
// written out by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "stack_fake.h"

namespace {

std::string Ask(Outstation& o, const std::string& apdu) {
  o.Request(Hex(apdu));
  const std::vector<Bytes> r = o.Responses();
  return r.size() == 1 ? ToHex(r[0]) : "responses: " + std::to_string(r.size());
}

std::string Want(const std::string& text) { return ToHex(Hex(text)); }

FakeAttr Num(u8 var, u8 type, u8 len, double v, u8 prop = 0) {
  FakeAttr a{var, prop, {}};
  a.value.type = type;
  a.value.length = len;
  a.value.num = v;
  return a;
}

FakeAttr Text(u8 var, const char* t, u8 prop = 0) {
  FakeAttr a{var, prop, {}};
  a.value.type = kDnpAttrVstr;
  a.value.length = u8(std::strlen(t));
  std::memcpy(a.value.text, t, a.value.length);
  return a;
}

void Attrs(Outstation& o) {
  o.db.attrs = {Num(239, kDnpAttrUint, 4, 3), Num(230, kDnpAttrInt, 1, -2), Num(240, kDnpAttrUint, 4, 2048),
                Text(245, "loc", kDnpAttrWritable), Num(100, kDnpAttrFlt, 4, 1.5), Num(101, kDnpAttrFlt, 8, -0.25),
                Text(252, "ACME")};
}

TEST(DnpAttr, ReadsOneAttributeByType) {
  Outstation o;
  Attrs(o);
  struct Case {
    const char* var;
    const char* object;
  } cases[] = {
      {"EF", "00 EF 00 00 00 02 04 03 00 00 00"},                // unsigned, 4 bytes
      {"E6", "00 E6 00 00 00 03 01 FE"},                         // signed -2 in one byte
      {"FC", "00 FC 00 00 00 01 04 41 43 4D 45"},                // visible string
      {"64", "00 64 00 00 00 04 04 00 00 C0 3F"},                // float 1.5
      {"65", "00 65 00 00 00 04 08 00 00 00 00 00 00 D0 BF"},    // double -0.25
  };
  u8 seq = 0;
  for (const Case& c : cases) {
    char s[8];
    std::snprintf(s, sizeof s, "%X", 0xC0 | seq);
    EXPECT_EQ(Ask(o, std::string(s) + " 01 00 " + c.var + " 00 00 00"), Want(std::string(s) + " 81 80 00 " + c.object))
        << c.var;
    seq = u8((seq + 1) & 15);
  }
  // An attribute the point does not have, and a point without attributes.
  EXPECT_EQ(Ask(o, "C5 01 00 F9 00 00 00"), Want("C5 81 80 02"));
  EXPECT_EQ(Ask(o, "C6 01 00 FC 00 01 01"), Want("C6 81 80 04"));
}

TEST(DnpAttr, ReadsAllAttributesAndTheirList) {
  Outstation o;
  o.db.attrs = {Num(239, kDnpAttrUint, 1, 3), Text(245, "ab", kDnpAttrWritable)};
  EXPECT_EQ(Ask(o, "C0 01 00 FE 06"), Want("C0 81 80 00 00 EF 00 00 00 02 01 03 00 F5 00 00 00 01 02 61 62"));
  EXPECT_EQ(Ask(o, "C1 01 00 FF 00 00 00"), Want("C1 81 80 00 00 FF 00 00 00 FE 04 EF 00 F5 01"));
}

TEST(DnpAttr, WritesOnlyWritableAttributes) {
  Outstation o;
  Attrs(o);
  EXPECT_EQ(Ask(o, "C0 02 00 F5 00 00 00 01 05 70 6C 61 6E 74"), Want("C0 81 80 00"));
  EXPECT_EQ(Ask(o, "C1 01 00 F5 00 00 00"), Want("C1 81 80 00 00 F5 00 00 00 01 05 70 6C 61 6E 74"));
  // Read-only, unknown, a length past the fragment, a bad integer length, all-points.
  EXPECT_EQ(Ask(o, "C2 02 00 F0 00 00 00 02 04 00 04 00 00"), Want("C2 81 80 04"));
  EXPECT_EQ(o.db.attrs[2].value.num, 2048);
  EXPECT_EQ(Ask(o, "C3 02 00 F9 00 00 00 01 01 41"), Want("C3 81 80 02"));
  EXPECT_EQ(Ask(o, "C4 02 00 F5 00 00 00 01 09 41"), Want("C4 81 80 04"));
  EXPECT_EQ(Ask(o, "C5 02 00 EF 00 00 00 02 05 01 02 03 04 05"), Want("C5 81 80 04"));
  EXPECT_EQ(Ask(o, "C6 02 00 F5 06"), Want("C6 81 80 04"));
}

}  // namespace
