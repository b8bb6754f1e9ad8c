// The earlier board's DNP3 outstation on the register space: its simpler controls, its session
// records without counters and strings, no local control, and the stack without counters, frozen
// counters and octet strings. Expectations written from the earlier integration's rules.
#include "dnp3/stack/dnp_object.h"
#include "dnp3/stack/sdnpdata.h"
#include "tests/dnp3/sdnp_test_util.h"

namespace {

constexpr u16 kHr = 40001;

struct EarlierDb : SdnpSessionDb {};

TEST_F(EarlierDb, ControlsActByOperationTypeAlone) {
  struct Case {
    u8 code;
    u16 before;
    u8 status;
    u16 after;
  } cases[] = {
      {0x41, 0, 0, 1},  // close, pulse on
      {0x81, 0, 0, 1},  // trip, pulse on: the trip is ignored
      {0x02, 1, 0, 0},  // pulse off
      {0x03, 0, 0, 1},  // latch on
      {0x04, 1, 0, 0},  // latch off
      {0x00, 1, 0, 0},  // nul
      {0xC3, 0, 0, 1},  // trip and close together, latch on
      {0x05, 1, 4, 1},  // no such operation: nothing written, refused
      {0x0F, 0, 4, 0},
  };
  rec.SetPoint(0, 1, 0, 0, 0, 0, 0x80);  // the byte that marks local control elsewhere is reserved
  void* db = Open({0, 1, 0, 0, 0, 0});
  void* point = sdnpdata_binOutGetPoint(db, 0);
  for (const Case& c : cases) {
    write_reg_n(1, c.before);
    EXPECT_EQ(sdnpdata_binOutSelect(point, c.code, 1, 1000, 0), 0) << int(c.code);
    EXPECT_EQ(sdnpdata_binOutOperate(point, c.code, 1, 1000, 0), c.status) << int(c.code);
    EXPECT_EQ(coil_bit(0), c.after) << int(c.code);
  }
  u8 flags = 0;
  sdnpdata_binOutRead(point, &flags);
  EXPECT_EQ(flags & 0x10, 0);  // never reported as locally forced
  u16 iin = 0;
  sdnpdata_getIIN(sesn.get(), &iin);
  EXPECT_EQ(iin, 0);
}

TEST_F(EarlierDb, PatternControlsAreNotSupported) {
  for (int i = 0; i < 3; ++i) rec.SetPoint(i, u16(1 + i));
  void* db = Open({0, 3, 0, 0, 0, 0});
  const u8 mask[] = {0x07};
  EXPECT_EQ(sdnpdata_binOutSelPatternMask(db, 0x03, 1, 0, 0, 0, 2, mask), 4);
  EXPECT_EQ(sdnpdata_binOutOpPatternMask(db, 0x03, 1, 0, 0, 0, 2, mask), 4);
  for (u16 c = 1; c <= 3; ++c) EXPECT_EQ(coil_bit(u16(c - 1)), 0) << c;
}

TEST_F(EarlierDb, AnalogOutputsTakeOnlyTheirOwnType) {
  rec.SetPoint(0, kHr, 3);           // 16-bit
  rec.SetPoint(1, kHr + 1, 4, 1);    // 32-bit, high word first
  rec.SetPoint(2, kHr + 3, 5, 0);    // float, low word first
  void* db = Open({0, 0, 0, 3, 0, 0});
  auto value = [](u8 type, double x) {
    DnpAnalogValue v;
    v.type = type;
    if (type == kDnpAnlgShort) v.value.sval = i16(x);
    if (type == kDnpAnlgLong) v.value.lval = i32(x);
    if (type == kDnpAnlgSFloat) v.value.fval = float(x);
    if (type == kDnpAnlgDouble) v.value.dval = x;
    return v;
  };
  struct Case {
    u16 point;
    DnpAnalogValue v;
    u8 status;
  } cases[] = {
      {0, value(kDnpAnlgLong, 7), 4},       // a 32-bit value to a 16-bit point
      {0, value(kDnpAnlgShort, 1234), 0},
      {0, value(kDnpAnlgSFloat, 5), 4},
      {1, value(kDnpAnlgShort, 9), 4},
      {1, value(kDnpAnlgLong, 0x12345678), 0},
      {2, value(kDnpAnlgDouble, 2.5), 4},
      {2, value(kDnpAnlgSFloat, 1.5), 0},
  };
  for (const Case& c : cases) {
    void* p = sdnpdata_anlgOutGetPoint(db, c.point);
    EXPECT_EQ(sdnpdata_anlgOutSelect(p, &c.v), 0);
    EXPECT_EQ(sdnpdata_anlgOutOperate(p, &c.v), c.status) << c.point << " type " << int(c.v.type);
  }
  EXPECT_EQ(read_reg_n(kHr), 1234);
  EXPECT_EQ(read_reg_n(kHr + 1), 0x1234);
  EXPECT_EQ(read_reg_n(kHr + 2), 0x5678);
  EXPECT_EQ(read_reg_n(kHr + 3), 0x0000);  // 1.5f = 0x3FC00000, low word first
  EXPECT_EQ(read_reg_n(kHr + 4), 0x3FC0);
}

TEST_F(EarlierDb, RecordsHaveNoCountersOrStrings) {
  rec.SetPoint(0, 10001);
  rec.SetPoint(1, kHr, 3);
  // Counter and string counts lie in reserved bytes of this program's session record.
  void* db = Open({1, 0, 1, 0, 2, 3});
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(sdnpdata_binInQuantity(db), 1);
  EXPECT_EQ(sdnpdata_anlgInQuantity(db), 1);
  EXPECT_EQ(sdnpdata_binCntrQuantity(db), 0);
  EXPECT_EQ(sdnpdata_strQuantity(db), 0);
  // 200 reserved counts do not make the record too long.
  rec.SetSession(0, 3, {1, 0, 0, 0, 200, 0}, {0});
  EXPECT_TRUE(sdnp_sens_valid(rec.S(0)));
}

// A swing of a 16-bit analog input wider than 16 bits still counts as a change.
TEST_F(EarlierDb, WideSixteenBitSwingIsAChange) {
  rec.SetPoint(0, kHr, 3, 0, 1, 100);
  write_reg_n(kHr, u16(-30000));
  void* db = Open({0, 0, 1, 0, 0, 0});
  write_reg_n(kHr, 30000);
  DnpAnalogValue a;
  u8 flags = 0;
  EXPECT_TRUE(sdnpdata_anlgInChanged(sesn.get(), 0, sdnpdata_anlgInGetPoint(db, 0), &a, &flags));
}

TEST(EarlierStack, OffersInputsAndOutputsOnly) {
  struct Case {
    u8 group;
    bool known;
  } statics[] = {{1, true}, {10, true}, {30, true}, {40, true}, {20, false}, {21, false}, {110, false}},
    events[] = {{2, true}, {32, true}, {22, false}, {23, false}, {111, false}};
  for (const Case& c : statics) {
    DnpKind k;
    EXPECT_EQ(dnp_kind_of_static(c.group, k), c.known) << int(c.group);
  }
  for (const Case& c : events) {
    DnpKind k;
    EXPECT_EQ(dnp_kind_of_event(c.group, k), c.known) << int(c.group);
  }
  for (DnpKind k : {kKindCntr, kKindFrzCntr, kKindString}) EXPECT_EQ(dnp_kind(k).quantity(nullptr), 0) << int(k);
}

}  // namespace
