// The point database on a register space seeded through the register accessors: point lookup by
// kind and position, the session record's checks and snapshot, reads by data type, and the change
// scans with their deadbands.
#include <cmath>
#include <limits>

#include "dnp3/stack/sdnpdata.h"
#include "sdnp_test_util.h"

namespace {

// Checks how the DNP3 point database is built from a session record and its point records, and
// what the read and change callbacks make of the registers behind it. A test writes point records
// and registers, describes the session with SetSession, opens it, and passes the handles it looks
// up to the callbacks. The order matters: opening takes a snapshot of the settings and of the
// present values, and later change scans compare with those values. Several tests run a table of
// cases and open the session again for each row, since a changed record does not reach a session
// that is already open.
constexpr u16 kHr = 40001;  // first holding register

// Unlike the fixture that numbers records in list order, this one leaves the point list to the
// test, so points may sit on any record or share one.
struct Db : ::testing::Test {
  DnpRecords rec;
  std::unique_ptr<SdnpSession> sesn = FakeSession(0);
  // The slot goes into the session and also picks the record, so the two agree.
  void* Open(int slot = 0) {
    sesn->sens_num = u16(slot);
    return sdnpdata_init(sesn.get(), &rec.S(slot));
  }
};

// The counts cut the point list into consecutive runs: with {2, 1, 1, 1, 1, 0}, records 10 and 11
// are binary inputs, 12 a binary output, 13 an analog input, 14 an analog output and 15 a counter.
// The frozen counter shares record 15 with its running counter.
TEST_F(Db, PointsAreFoundByKindAndPositionAndKeptAsOpened) {
  for (int r = 10; r <= 15; ++r) rec.SetPoint(r, u16(kHr + r), 3);
  rec.SetSession(0, 3, {2, 1, 1, 1, 1, 0}, {10, 11, 12, 13, 14, 15});
  void* db = Open();
  ASSERT_NE(db, nullptr);
  // Turns a missing point into -1, so one comparison covers both the record number and a null
  // result.
  auto rec_of = [](void* point) { return point ? int(static_cast<SdnpPoint*>(point)->rec) : -1; };
  EXPECT_EQ(sdnpdata_binInQuantity(db), 2);
  EXPECT_EQ(rec_of(sdnpdata_binInGetPoint(db, 0)), 10);
  EXPECT_EQ(rec_of(sdnpdata_binInGetPoint(db, 1)), 11);
  EXPECT_EQ(rec_of(sdnpdata_binInGetPoint(db, 2)), -1);  // one past the end
  EXPECT_EQ(rec_of(sdnpdata_binOutGetPoint(db, 0)), 12);
  EXPECT_EQ(rec_of(sdnpdata_anlgInGetPoint(db, 0)), 13);
  EXPECT_EQ(rec_of(sdnpdata_anlgOutGetPoint(db, 0)), 14);
  EXPECT_EQ(rec_of(sdnpdata_binCntrGetPoint(db, 0)), 15);
  EXPECT_EQ(rec_of(sdnpdata_frznCntrGetPoint(db, 0)), 15);
  EXPECT_EQ(rec_of(sdnpdata_binCntrGetFrzPoint(db, 0)), 15);
  EXPECT_EQ(rec_of(sdnpdata_anlgOutGetPoint(db, 1)), -1);

  // The configuration service rewrites the records: the open session keeps what it opened with.
  LeSet16(rec.S(0).di_num, 150);
  LeSet16(rec.S(0).io_point[0], 399);
  rec.SetPoint(10, kHr + 100);
  // Sets the register the point had at open. Had the point followed its record to the new
  // register, it would read 0 and the flags would be 0x01.
  write_reg_n(kHr + 10, 1);
  EXPECT_EQ(sdnpdata_binInQuantity(db), 2);
  u8 flags;
  sdnpdata_binInRead(sdnpdata_binInGetPoint(db, 0), &flags);
  EXPECT_EQ(flags, 0x81);
}

// A session may have up to 200 points in all, as in 100 + 50 + 50, on records up to 399. 150 + 51
// is one too many although each count fits by itself.
TEST_F(Db, SessionRecordOutsideTheLimitsIsNotOpened) {
  struct Case {
    const char* name;
    std::array<u16, 6> counts;
    u16 last_point;
    int slot;
    bool opens;
  } cases[] = {
      {"200 points", {100, 0, 50, 0, 50, 0}, 399, 0, true},
      {"201 points", {150, 0, 51, 0, 0, 0}, 0, 0, false},
      {"point record 400", {1, 0, 0, 0, 0, 0}, 400, 0, false},
      {"a count alone past 200", {0, 0, 0, 0, 0, 0xFFFF}, 0, 0, false},
      {"slot 4", {1, 0, 0, 0, 0, 0}, 0, 4, false},
  };
  for (const Case& c : cases) {
    u32 total = 0;
    for (u16 n : c.counts) total += n;
    // Capped at 200, the most a session may have: SetSession copies the whole list into the
    // record, and a count of 65535 must not make it write that many entries.
    std::vector<u16> points(std::min<u32>(total, 200), 0);
    // The record number under test goes last, so a check that stops before the end of the list
    // would miss it.
    if (!points.empty()) points.back() = c.last_point;
    rec.SetSession(0, 3, c.counts, points);
    // Set directly instead of through Open, because slot 4 is to be refused while the record
    // passed in stays that of slot 0.
    sesn->sens_num = u16(c.slot);
    EXPECT_EQ(sdnpdata_init(sesn.get(), &rec.S(0)) != nullptr, c.opens) << c.name;
  }
}

// The flags are built from 0x01 for a valid reading, 0x10 for a local output and 0x80 for the on
// state, so a local output that is on reads 0x91. An unknown data type reads as value 0 with flags
// 0. A binary point is on for a register value other than 0, such as 0x0100.
TEST_F(Db, ReadsByKindAndDataType) {
  enum Kind { kBi, kBo, kCntr, kAi, kAo };
  struct Case {
    const char* name;
    Kind kind;
    u8 type, swap, signal;
    std::vector<u16> regs;  // from 40001
    u8 flags;
    i64 value;  // counters and integer analogs
    u8 value_type;
  } cases[] = {
      {"binary input 0x0100 is on", kBi, 0, 0, 0, {0x0100}, 0x81, 0, 0},
      {"binary input 0", kBi, 0, 0, 0, {0}, 0x01, 0, 0},
      {"local binary output on", kBo, 0, 0, 0x80, {1}, 0x91, 0, 0},
      {"local binary output off", kBo, 0, 0, 0x80, {0}, 0x11, 0, 0},
      {"16-bit counter", kCntr, 3, 0, 0, {0xFFFF}, 0x01, 65535, 0},
      {"32-bit counter, high word first", kCntr, 4, 1, 0, {0x0001, 0x0002}, 0x01, 0x00010002, 0},
      {"32-bit counter, low word first", kCntr, 4, 0, 0, {0x0001, 0x0002}, 0x01, 0x00020001, 0},
      {"counter of an unknown type", kCntr, 7, 0, 0, {5}, 0x00, 0, 0},
      {"16-bit analog input", kAi, 3, 0, 0, {0xFFFB}, 0x01, -5, kDnpAnlgShort},
      {"32-bit analog input", kAi, 4, 1, 0, {0xFFFF, 0xFFFE}, 0x01, -2, kDnpAnlgLong},
      {"analog input of an unknown type", kAi, 9, 0, 0, {5}, 0x00, 0, kDnpAnlgLong},
      {"local analog output", kAo, 3, 0, 0x80, {7}, 0x11, 7, kDnpAnlgShort},
  };
  for (const Case& c : cases) {
    rec.SetPoint(0, kHr, c.type, c.swap, 0, 0, c.signal);
    for (std::size_t i = 0; i < c.regs.size(); ++i) write_reg_n(u16(kHr + i), c.regs[i]);
    std::array<u16, 6> counts{};
    // The positions follow the session's counts: binary inputs, binary outputs, analog inputs,
    // analog outputs, counters. Counters come last here although the enum lists them third.
    counts[c.kind == kBi ? 0 : c.kind == kBo ? 1 : c.kind == kAi ? 2 : c.kind == kAo ? 3 : 4] = 1;
    rec.SetSession(0, 3, counts, {0});
    void* db = Open();
    ASSERT_NE(db, nullptr) << c.name;
    // Starts at a value that none of the rows expects, so a read that leaves the flags alone
    // fails. The count below is preset for the same reason.
    u8 flags = 0xEE;
    DnpAnalogValue a;
    u32 count = 0xEEEE;
    switch (c.kind) {
      case kBi:
        sdnpdata_binInRead(sdnpdata_binInGetPoint(db, 0), &flags);
        break;
      case kBo:
        sdnpdata_binOutRead(sdnpdata_binOutGetPoint(db, 0), &flags);
        break;
      case kCntr:
        sdnpdata_binCntrRead(sdnpdata_binCntrGetPoint(db, 0), &count, &flags);
        EXPECT_EQ(count, u32(c.value)) << c.name;
        break;
      case kAi:
      case kAo:
        if (c.kind == kAi)
          sdnpdata_anlgInRead(sdnpdata_anlgInGetPoint(db, 0), &a, &flags);
        else
          sdnpdata_anlgOutRead(sdnpdata_anlgOutGetPoint(db, 0), &a, &flags);
        EXPECT_EQ(a.type, c.value_type) << c.name;
        // The type tells which member was filled. A 16-bit analog is signed, so 0xFFFB reads as
        // -5, where a counter would take its register as unsigned.
        EXPECT_EQ(a.type == kDnpAnlgShort ? a.value.sval : a.value.lval, c.value) << c.name;
        break;
    }
    EXPECT_EQ(flags, c.flags) << c.name;
  }
  // The float case stands apart because the table holds integer values. The last argument of
  // write_reg_f puts the high word first, to match the point's swap setting of 1.
  rec.SetPoint(0, kHr, 5, 1);
  write_reg_f(kHr, 1.5f, 1);
  rec.SetSession(0, 3, {0, 0, 1, 0, 0, 0}, {0});
  void* db = Open();
  DnpAnalogValue a;
  u8 flags;
  sdnpdata_anlgInRead(sdnpdata_anlgInGetPoint(db, 0), &a, &flags);
  EXPECT_EQ(a.type, kDnpAnlgSFloat);
  EXPECT_EQ(a.value.fval, 1.5f);
}

// Register values: integers for binary, counter and 16/32-bit analog points, floats for type 5.
struct Step {
  // A double holds 32-bit integers exactly and can also carry NaN, so one type serves all the
  // kinds.
  double value;
  bool change;  // for every value after the first (the one at open)
};

// A change is reported when the value lies more than the deadband from the last one reported, not
// from the last one seen: 100 to 110 stays silent at deadband 10, then 111 is 11 away and is
// reported. Counter differences wrap, so 65535 to 2 is 3 counts. Analog differences are taken at
// full width: -30000 to 30000 is 60000, which 16 bits would turn into -5536. A binary point
// compares the register itself, so 1 to 2 counts although both are on.
TEST_F(Db, ChangeScansCompareWithTheLastReportedValueBeyondTheDeadband) {
  enum Kind { kBi, kCntr, kAi };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const i64 lo = std::numeric_limits<i32>::min(), hi = std::numeric_limits<i32>::max();
  struct Case {
    const char* name;
    Kind kind;
    u8 type;
    u32 deadband;
    std::vector<Step> steps;
  } cases[] = {
      {"binary 1 to 2 keeps its state but changes", kBi, 0, 0, {{1, false}, {2, true}, {2, false}, {0, true}}},
      {"16-bit counter wraps by 3, deadband 2", kCntr, 3, 2, {{65535, false}, {2, true}}},
      {"16-bit counter wraps by 3, deadband 3", kCntr, 3, 3, {{65535, false}, {2, false}}},
      {"32-bit counter cleared", kCntr, 4, 10, {{500, false}, {0, true}}},
      {"32-bit counter drifts past the deadband", kCntr, 4, 10, {{100, false}, {110, false}, {111, true}}},
      {"counter of an unknown type", kCntr, 7, 0, {{1, false}, {2, false}}},
      {"analog -100 to 100, deadband 150", kAi, 3, 150, {{-100, false}, {100, true}}},
      {"analog -100 to 100, deadband 200", kAi, 3, 200, {{-100, false}, {100, false}}},
      {"16-bit swing wider than 16 bits", kAi, 3, 30000, {{-30000, false}, {30000, true}}},
      {"32-bit swing wider than 32 bits", kAi, 4, 0x7FFFFFFF, {{double(lo), false}, {double(hi), true}}},
      {"negative deadband: only real changes", kAi, 4, 0xFFFFFFFF, {{5, false}, {5, false}, {6, true}}},
      {"float deadband 0.5", kAi, 5, 0x3F000000, {{10.0, false}, {10.3, false}, {10.6, true}, {10.6, false}}},
      {"float to and from NaN", kAi, 5, 0x3F000000, {{1.0, false}, {nan, true}, {nan, false}, {1.0, true}}},
  };
  for (const Case& c : cases) {
    // For type 5 the deadband word holds the bits of a float, and 0x3F000000 is 0.5. From 10.0,
    // the value 10.3 stays inside it and 10.6 does not.
    rec.SetPoint(0, kHr, c.type, 1, 0, c.deadband);
    // Writes the value in the layout of the point's type, high word first as its swap setting
    // asks. The step through i64 is needed because converting a negative double straight to an
    // unsigned type is undefined. NaN occurs in the float rows alone.
    auto put = [&](double v) {
      if (c.type == 5)
        write_reg_f(kHr, float(v), 1);
      else if (c.type == 4)
        write_reg_ln(kHr, u32(i64(v)), 1);
      else
        write_reg_n(kHr, u16(i64(v)));
    };
    // Must come before Open, which takes this value as the one already reported.
    put(c.steps[0].value);
    std::array<u16, 6> counts{};
    counts[c.kind == kBi ? 0 : c.kind == kAi ? 2 : 4] = 1;
    rec.SetSession(0, 3, counts, {0});
    void* db = Open();
    ASSERT_NE(db, nullptr) << c.name;
    for (std::size_t i = 1; i < c.steps.size(); ++i) {
      put(c.steps[i].value);
      u8 flags = 0;
      bool changed;
      if (c.kind == kBi) {
        changed = sdnpdata_binInChanged(sesn.get(), 0, sdnpdata_binInGetPoint(db, 0), &flags);
      } else if (c.kind == kCntr) {
        u32 v = 0;
        changed = sdnpdata_binCntrChanged(sesn.get(), 0, sdnpdata_binCntrGetPoint(db, 0), &v, &flags);
        if (changed) {
          // The expected value is cut to the counter's width, 16 bits for type 3.
          EXPECT_EQ(v, u32(i64(c.steps[i].value)) & (c.type == 3 ? 0xFFFF : 0xFFFFFFFF)) << c.name;
        }
      } else {
        DnpAnalogValue a;
        changed = sdnpdata_anlgInChanged(sesn.get(), 0, sdnpdata_anlgInGetPoint(db, 0), &a, &flags);
      }
      EXPECT_EQ(changed, c.steps[i].change) << c.name << ", step " << i;
      if (changed) {
        // Masks the state bit, which differs between an on and an off binary point. What remains
        // must be the valid flag alone.
        EXPECT_EQ(flags & 0x7F, 0x01) << c.name;
      }
    }
  }
}

// The local indication belongs to the whole device. Session 0 has one ordinary input and reports
// nothing until session 1 opens with a local output; from then on session 0 reports it as well.
TEST_F(Db, LocalOutputSetsLocalControlForEverySession) {
  rec.SetPoint(1, kHr);
  rec.SetPoint(2, kHr, 0, 0, 0, 0, 0x80);
  rec.SetSession(0, 3, {1, 0, 0, 0, 0, 0}, {1});
  rec.SetSession(1, 4, {0, 1, 0, 0, 0, 0}, {2});
  u16 iin = 0;
  ASSERT_NE(Open(0), nullptr);
  sdnpdata_getIIN(sesn.get(), &iin);
  EXPECT_EQ(iin, 0);
  auto other = FakeSession(1);
  ASSERT_NE(sdnpdata_init(other.get(), &rec.S(1)), nullptr);
  sdnpdata_getIIN(sesn.get(), &iin);  // the first session too
  EXPECT_EQ(iin, kIinLocal);
  EXPECT_TRUE(sdnp_local_mode());
}

// A freeze kept in the point record is still there for a session opened later, and its change mark
// makes the first scan report it.
TEST_F(Db, FrozenCounterCarriesItsFreezeAndReportsItOnce) {
  rec.SetPoint(7, kHr, 4);
  LeSet32(rec.Point(7).frozen_value, 123456);
  rec.Point(7).frz_val_changed = 1;
  // Indexed by the point record, 7, not by the position in the session, which is 0. The fields run
  // from the seconds up to the year, so this is 2031-05-07 10:20:30.
  freeze_time[7] = SdnpDbCfgFrzPt{30, 20, 10, 3, 7, 5, 31};
  rec.SetSession(0, 3, {0, 0, 0, 0, 1, 0}, {7});
  void* db = Open();
  void* point = sdnpdata_frznCntrGetPoint(db, 0);
  u32 v;
  u8 flags;
  DnpTime t;
  sdnpdata_frznCntrRead(point, &v, &flags, &t);
  EXPECT_EQ(v, 123456u);
  EXPECT_EQ(flags, 0x01);
  EXPECT_EQ(t.year, 2031);
  EXPECT_EQ(t.month, 5);
  EXPECT_EQ(t.dayOfMonth, 7);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minutes, 20);
  // DnpTime keeps seconds and milliseconds in one number, so 30 s read as 30000.
  EXPECT_EQ(t.mSecsAndSecs, 30000);
  EXPECT_TRUE(sdnpdata_frznCntrChanged(point, &v, &flags));
  EXPECT_EQ(v, 123456u);
  EXPECT_FALSE(sdnpdata_frznCntrChanged(point, &v, &flags));
  // An empty entry has month 0 and day 0, which must come out as 1 and 1 to form a date.
  freeze_time[7] = SdnpDbCfgFrzPt{};
  sdnpdata_frznCntrRead(point, &v, &flags, &t);  // never frozen: 2000-01-01
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.dayOfMonth, 1);
}

// All five points sit on record 0 with class 2, so differing answers come from the kind of point
// and not from its settings.
TEST_F(Db, VariationsModesAndClassesByKind) {
  rec.SetPoint(0, kHr, 3, 0, kDnpClass2);
  rec.SetSession(0, 3, {1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0});
  void* db = Open();
  void* bi = sdnpdata_binInGetPoint(db, 0);
  void* bo = sdnpdata_binOutGetPoint(db, 0);
  void* ai = sdnpdata_anlgInGetPoint(db, 0);
  void* ao = sdnpdata_anlgOutGetPoint(db, 0);
  void* cn = sdnpdata_binCntrGetPoint(db, 0);
  // static default variation, event default variation, event mode, event class
  EXPECT_EQ((std::array<int, 4>{sdnpdata_binInDefVariation(bi), sdnpdata_binInEventDefVariation(bi, 2),
                                sdnpdata_binInEventMode(bi), sdnpdata_binInEventClass(bi)}),
            (std::array<int, 4>{1, 3, 0, 2}));
  EXPECT_EQ((std::array<int, 4>{sdnpdata_binCntrDefVariation(cn), sdnpdata_binCntrEventDefVariation(cn, 2),
                                sdnpdata_binCntrEventMode(cn), sdnpdata_binCntrEventClass(cn)}),
            (std::array<int, 4>{5, 1, 1, 2}));
  // The frozen counter callbacks accept the running counter's handle, because both kinds use the
  // same point.
  EXPECT_EQ((std::array<int, 4>{sdnpdata_frznCntrDefVariation(cn), sdnpdata_frznCntrEventDefVariation(cn, 2),
                                sdnpdata_frznCntrEventMode(cn), sdnpdata_frznCntrEventClass(cn)}),
            (std::array<int, 4>{9, 1, 0, 2}));
  EXPECT_EQ((std::array<int, 4>{sdnpdata_anlgInDefVariation(ai), sdnpdata_anlgInEventDefVariation(ai, 2),
                                sdnpdata_anlgInEventMode(ai), sdnpdata_anlgInEventClass(ai)}),
            (std::array<int, 4>{3, 1, 0, 2}));
  // Outputs report no events; nothing is written or assigned through these callbacks.
  EXPECT_EQ(sdnpdata_binOutDefVariation(bo), 2);
  // The record says class 2, yet an output answers 0: the configured class does not apply to
  // outputs.
  EXPECT_EQ(sdnpdata_binOutEventClass(bo), 0);
  EXPECT_EQ(sdnpdata_anlgOutDefVariation(ao), 2);
  EXPECT_EQ(sdnpdata_anlgOutEventClass(ao), 0);
  EXPECT_FALSE(sdnpdata_binOutWrite(bo, 1));
  EXPECT_FALSE(sdnpdata_binInAssignClass(bi, 1));
  EXPECT_FALSE(sdnpdata_anlgInAssignClass(ai, 1));
  EXPECT_TRUE(sdnpdata_binInIsClass0(bi));
  EXPECT_EQ(sdnpdata_anlgInDBandQuantity(db), 0);
  EXPECT_EQ(sdnpdata_IINQuantity(db), 16);
}

}  // namespace
