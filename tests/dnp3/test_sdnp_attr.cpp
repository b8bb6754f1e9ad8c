// The device attribute table: its fixed values, the counts of the owning session, the identity
// texts copied with a bound per field, writes to the writable entries and their loss at the next
// rebuild.
#include <cstring>
#include <string>

#include "dnp3/sdnp_attr.h"
#include "init/param_map.h"
#include "sdnp_test_util.h"

namespace {

struct Attr : ::testing::Test {
  DnpRecords rec;
  std::unique_ptr<SdnpSession> s0 = FakeSession(0), s1 = FakeSession(1);
  u8 hard[64] = {};
  u8* prev_hard = HARD_INFO_ADDR;
  void SetUp() override {
    HARD_INFO_ADDR = hard;
    std::memcpy(hard, "SN123456", 8);
    OtherCfg& o = rec.C().OTHER;
    std::strcpy(o.LocationName, "location001");
    std::strcpy(o.OutStationName, "abc");
    std::strcpy(o.OutStationID, "00000001");
    std::strcpy(o.UserName, "admin");
  }
  void TearDown() override { HARD_INFO_ADDR = prev_hard; }

  DnpAttrValue Read(u8 var) {
    DnpAttrValue v;
    void* set = sdnpdata_deviceAttrGetPoint(nullptr, 0);
    EXPECT_NE(set, nullptr);
    void* a = set ? sdnpdata_deviceAttrGetVar(set, var) : nullptr;
    EXPECT_NE(a, nullptr) << int(var);
    if (a) {
      EXPECT_TRUE(sdnpdata_deviceAttrRead(a, &v));
    }
    return v;
  }
  std::string Text(u8 var) {
    const DnpAttrValue v = Read(var);
    return std::string(reinterpret_cast<const char*>(v.text), v.length);
  }
  bool Write(u8 var, const std::string& text) {
    DnpAttrValue v;
    v.type = kDnpAttrVstr;
    v.length = u8(text.size());
    std::memcpy(v.text, text.data(), text.size());
    return sdnpdata_deviceAttrWrite(sdnpdata_deviceAttrGetVar(m_Attrib, var), &v);
  }
};

TEST_F(Attr, FixedValuesAndTheOwningSessionsCounts) {
  rec.SetSession(0, 3, {3, 0, 0, 0, 0, 0}, {0, 1, 2});
  rec.SetSession(1, 4, {0, 2, 5, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7});
  ASSERT_NE(sdnpdata_init(s0.get(), &rec.S(0)), nullptr);
  struct Case {
    u8 var, type, length;
    double value;
  } s0cases[] = {
      {238, 2, 4, 2}, {239, 2, 4, 3}, {220, 2, 4, 0}, {221, 2, 4, 0}, {211, 2, 1, 1}, {216, 2, 1, 10},
      {217, 2, 4, 100}, {219, 3, 1, 1}, {230, 3, 1, 0}, {235, 2, 4, 0}, {240, 2, 4, 2048}, {241, 2, 4, 2048},
  };
  for (const Case& c : s0cases) {
    const DnpAttrValue v = Read(c.var);
    EXPECT_EQ(v.type, c.type) << int(c.var);
    EXPECT_EQ(v.length, c.length) << int(c.var);
    EXPECT_EQ(v.num, c.value) << int(c.var);
  }
  EXPECT_EQ(Text(242), "software");
  EXPECT_EQ(Text(243), "hardware ");
  EXPECT_EQ(Text(245), "location001");
  EXPECT_EQ(Text(246), "00000001");
  EXPECT_EQ(Text(247), "abc");
  EXPECT_EQ(Text(248), "SN123456");
  EXPECT_EQ(Text(249), "2:2005");
  EXPECT_EQ(Text(250), "Quarnell 6392");
  EXPECT_EQ(Text(252), "Halvetta Automation");

  // The list in table order: 211 first, 252 last, 244 and 251 absent; 245-247 writable.
  u8 var = 0, prop = 0, n = 0, last = 0;
  std::string writable;
  while (sdnpdata_deviceAttrNext(m_Attrib, var, &var, &prop)) {
    ++n;
    if (n == 1) {
      EXPECT_EQ(var, 211);
    }
    if (prop) writable += std::to_string(var) + " ";
    EXPECT_GT(var, last);
    last = var;
  }
  EXPECT_EQ(n, 40);
  EXPECT_EQ(last, 252);
  EXPECT_EQ(writable, "245 246 247 ");

  // The session opened last owns the table.
  ASSERT_NE(sdnpdata_init(s1.get(), &rec.S(1)), nullptr);
  EXPECT_EQ(Read(239).num, 0);
  EXPECT_EQ(Read(224).num, 2);
  EXPECT_EQ(Read(223).num, 1);
  EXPECT_EQ(Read(233).num, 5);
  EXPECT_EQ(Read(232).num, 4);
  EXPECT_EQ(Read(221).num, 1);
  EXPECT_EQ(Read(220).num, 0);
}

TEST_F(Attr, TextFieldsStopAtTheirFieldsEnd) {
  // An ID without its terminating zero runs into the user name in the record: the attribute ends
  // with the field.
  OtherCfg& o = rec.C().OTHER;
  std::memset(o.OutStationID, '7', sizeof o.OutStationID);
  std::memset(o.LocationName, 'L', sizeof o.LocationName);
  rec.SetSession(0, 3, {0, 0, 0, 0, 0, 0}, {});
  ASSERT_NE(sdnpdata_init(s0.get(), &rec.S(0)), nullptr);
  EXPECT_EQ(Text(246), std::string(32, '7'));
  EXPECT_EQ(Text(245), std::string(32, 'L'));
  EXPECT_EQ(Text(247), "abc");
}

TEST_F(Attr, WritesChangeTheTableUntilTheNextRebuild) {
  rec.SetSession(0, 3, {0, 0, 0, 0, 0, 0}, {});
  ASSERT_NE(sdnpdata_init(s0.get(), &rec.S(0)), nullptr);
  EXPECT_TRUE(Write(245, "plant-7"));
  EXPECT_EQ(Text(245), "plant-7");
  EXPECT_STREQ(rec.C().OTHER.LocationName, "location001");
  const std::string seventy(70, 'x');
  EXPECT_TRUE(Write(247, seventy));
  EXPECT_EQ(Text(247), std::string(64, 'x'));
  // Read-only entries are refused and keep their values; so is the maximum transmit fragment
  // size, which the stack keeps at 2048 whatever a master writes.
  EXPECT_FALSE(Write(250, "other"));
  EXPECT_EQ(Text(250), "Quarnell 6392");
  DnpAttrValue smaller;
  smaller.type = kDnpAttrUint;
  smaller.length = 4;
  smaller.num = 512;
  EXPECT_FALSE(sdnpdata_deviceAttrWrite(sdnpdata_deviceAttrGetVar(m_Attrib, 240), &smaller));
  EXPECT_EQ(Read(240).num, 2048);
  u8 next = 0, property = 0xFF;
  ASSERT_TRUE(sdnpdata_deviceAttrNext(nullptr, 239, &next, &property));
  EXPECT_EQ(next, 240);
  EXPECT_EQ(property, 0);  // the list tells the master it may not write it
  UpdataObject0(&rec.S(0));
  EXPECT_EQ(Text(245), "location001");
  EXPECT_EQ(Text(247), "abc");
  // A record without an open session rebuilds nothing.
  EXPECT_TRUE(Write(245, "again"));
  UpdataObject0(&rec.S(2));
  EXPECT_EQ(Text(245), "again");
}

}  // namespace
