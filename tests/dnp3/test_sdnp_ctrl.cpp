// Controls, freezes and string points on the register space: control codes and statuses, local
// points, pattern masks, analog output conversions by data type, freeze with and without clear,
// string reads and writes and their change scan.
#include <cmath>
#include <cstring>
#include <limits>

#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"
#include "sdnp_test_util.h"

namespace {

// Drives the DNP3 callbacks for outputs, counter freezes and strings on a private register space,
// and checks both the status returned and the registers left behind. A test first fills point
// records, then opens slot 0 with Open, which hands out records 0, 1, ... in the order binary
// inputs, binary outputs, analog inputs, analog outputs, counters, strings. The handles that the
// callbacks take come from the database Open returns. A point keeps the settings it was opened
// with, so a changed record needs another Open before it counts. Registers carry Modbus numbers: 1
// is the first coil, 40001 the first holding register.
constexpr u16 kHr = 40001;

// Adds nothing to the fixture; the derived type gives these tests a suite name of their own.
struct Ctrl : SdnpSessionDb {};

// The two top bits, trip 0x80 and close 0x40, outrank the operation in the low bits: 0x81 contains
// pulse on, which alone sets the output, but trip clears it. Accepted rows start from the opposite
// state, so the write is visible, and refused rows must keep the state they started from.
TEST_F(Ctrl, ControlCodesSetTheOutputOrAreRefused) {
  struct Case {
    u8 code;
    u16 before;
    u8 status;
    u16 after;
  } cases[] = {
      {0x41, 0, 0, 1},  // close, pulse on
      {0x81, 1, 0, 0},  // trip, pulse on
      {0x40, 0, 0, 1},  // close alone
      {0x01, 0, 0, 1},  // pulse on
      {0x02, 1, 0, 0},  // pulse off
      {0x03, 0, 0, 1},  // latch on
      {0x04, 1, 0, 0},  // latch off
      {0x05, 1, 4, 1},  // no such operation
      {0x00, 1, 4, 1},
      {0xC1, 0, 4, 0},  // trip and close together
  };
  rec.SetPoint(0, 1);  // coil 00001
  void* db = Open({0, 1, 0, 0, 0, 0});
  void* point = sdnpdata_binOutGetPoint(db, 0);
  for (const Case& c : cases) {
    write_reg_n(1, c.before);
    // The select answers 0 even for the codes that are refused afterwards: the code is judged at
    // operate.
    EXPECT_EQ(sdnpdata_binOutSelect(point, c.code, 1, 1000, 0), 0) << int(c.code);
    EXPECT_EQ(sdnpdata_binOutOperate(point, c.code, 1, 1000, 0), c.status) << int(c.code);
    EXPECT_EQ(read_reg_n(1), c.after) << int(c.code);
  }
}

// Signal type 0x80 marks a point as local. Select and operate both refuse it, and the registers
// still at 0 show that no value slipped through.
TEST_F(Ctrl, LocalOutputsRefuseEveryControl) {
  rec.SetPoint(0, 1, 0, 0, 0, 0, 0x80);
  rec.SetPoint(1, kHr, 3, 0, 0, 0, 0x80);
  void* db = Open({0, 1, 0, 1, 0, 0});
  void* bo = sdnpdata_binOutGetPoint(db, 0);
  void* ao = sdnpdata_anlgOutGetPoint(db, 0);
  DnpAnalogValue v;
  v.value.lval = 5;
  EXPECT_EQ(sdnpdata_binOutSelect(bo, 0x41, 1, 0, 0), kDnpCtlLocal);
  EXPECT_EQ(sdnpdata_binOutOperate(bo, 0x41, 1, 0, 0), kDnpCtlLocal);
  EXPECT_EQ(sdnpdata_anlgOutSelect(ao, &v), kDnpCtlLocal);
  EXPECT_EQ(sdnpdata_anlgOutOperate(ao, &v), kDnpCtlLocal);
  EXPECT_EQ(read_reg_n(1), 0);
  EXPECT_EQ(read_reg_n(kHr), 0);
}

// Bit i of the mask, counted from the low bit of the first byte, belongs to point first + i. In
// {0x05, 0x02} bits 0, 2 and 9 are set, so coils 1, 3 and 10 turn on.
TEST_F(Ctrl, PatternOperatesTheMaskedPointsAndReportsTheFirstRefusal) {
  for (int i = 0; i < 10; ++i) rec.SetPoint(i, u16(1 + i));
  void* db = Open({0, 10, 0, 0, 0, 0});
  const u8 mask[] = {0x05, 0x02};  // points 0, 2 and 9
  EXPECT_EQ(sdnpdata_binOutSelPatternMask(db, 0x03, 1, 0, 0, 0, 9, mask), 0);
  EXPECT_EQ(sdnpdata_binOutOpPatternMask(db, 0x03, 1, 0, 0, 0, 9, mask), 0);
  for (u16 c = 1; c <= 10; ++c) EXPECT_EQ(read_reg_n(c), c == 1 || c == 3 || c == 10 ? 1 : 0) << c;

  const u8 all[] = {0xFF, 0x03};
  // The range 2 to 10 reaches index 10, one past the last output, 9. The next line has its first
  // point after its last, which is a format error, and the one after it carries trip and close
  // together.
  EXPECT_EQ(sdnpdata_binOutSelPatternMask(db, 0x03, 1, 0, 0, 2, 10, all), kDnpCtlNotSupported);  // 10 outputs
  EXPECT_EQ(sdnpdata_binOutOpPatternMask(db, 0x03, 1, 0, 0, 5, 4, all), kDnpCtlFormatError);
  EXPECT_EQ(sdnpdata_binOutOpPatternMask(db, 0xC0, 1, 0, 0, 0, 1, all), kDnpCtlNotSupported);

  // Output 4 under local control: a select checks the range only; at operate the others are still
  // set and the status says that one was refused.
  rec.SetPoint(4, 5, 0, 0, 0, 0, 0x80);
  // Opened again so that the local mark on record 4 takes effect.
  db = Open({0, 10, 0, 0, 0, 0});
  // Coil 3 is still 1 from the first pattern, and coils 4 and 5 are set below, so latch off has
  // something to clear on all three.
  const u8 with4[] = {0x1C};  // points 2, 3, 4
  EXPECT_EQ(sdnpdata_binOutSelPatternMask(db, 0x04, 1, 0, 0, 0, 7, with4), 0);
  write_reg_n(4, 1);
  write_reg_n(5, 1);
  EXPECT_EQ(sdnpdata_binOutOpPatternMask(db, 0x04, 1, 0, 0, 0, 7, with4), kDnpCtlLocal);
  EXPECT_EQ(read_reg_n(3), 0);
  EXPECT_EQ(read_reg_n(4), 0);
  EXPECT_EQ(read_reg_n(5), 1);  // the local output keeps its state
}

// Sets the member that belongs to the type. Casting NaN or a value out of range to an integer type
// is undefined in C++, so rows with such values must use a type that can hold them, as 40000 does
// with a long and 3e9 with a double.
DnpAnalogValue Value(u8 type, double x) {
  DnpAnalogValue v;
  v.type = type;
  if (type == kDnpAnlgShort) v.value.sval = i16(x);
  if (type == kDnpAnlgLong) v.value.lval = i32(x);
  if (type == kDnpAnlgSFloat) v.value.fval = float(x);
  if (type == kDnpAnlgDouble) v.value.dval = x;
  return v;
}

// Fractions are cut toward zero, a value beyond the data type gives status 12, and an unknown data
// type gives 4. Swap 1 puts the high word first: -999999999.75 becomes -999999999, 0xC4653601, in
// registers 0xC465 and 0x3601. 16777217 is 2^24 + 1, which a float cannot hold, so that row fails
// if integers pass through one.
TEST_F(Ctrl, AnalogOutputsConvertToTheirDataTypeOrRefuseTheValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    u8 data_type, swap;
    u8 value_type;
    double value;
    u8 status;
    std::vector<u16> regs;  // 40001 and 40002 afterwards (both 0xAAAA before)
  } cases[] = {
      {"16-bit 1234", 3, 0, kDnpAnlgShort, 1234, 0, {1234, 0xAAAA}},
      {"16-bit -5 as two's complement", 3, 0, kDnpAnlgLong, -5, 0, {0xFFFB, 0xAAAA}},
      {"16-bit 1234.7 cut", 3, 0, kDnpAnlgSFloat, 1234.7, 0, {1234, 0xAAAA}},
      {"16-bit -1.9 cut", 3, 0, kDnpAnlgDouble, -1.9, 0, {0xFFFF, 0xAAAA}},
      {"16-bit 40000 out of range", 3, 0, kDnpAnlgLong, 40000, 12, {0xAAAA, 0xAAAA}},
      {"16-bit -32768", 3, 0, kDnpAnlgLong, -32768, 0, {0x8000, 0xAAAA}},
      {"16-bit NaN", 3, 0, kDnpAnlgDouble, nan, 12, {0xAAAA, 0xAAAA}},
      {"32-bit -2 high word first", 4, 1, kDnpAnlgLong, -2, 0, {0xFFFF, 0xFFFE}},
      {"32-bit 16777217 exact", 4, 0, kDnpAnlgLong, 16777217, 0, {0x0001, 0x0100}},
      {"32-bit from a double, cut", 4, 1, kDnpAnlgDouble, -999999999.75, 0, {0xC465, 0x3601}},
      {"32-bit 3e9 out of range", 4, 1, kDnpAnlgDouble, 3e9, 12, {0xAAAA, 0xAAAA}},
      {"float 1234.5", 5, 1, kDnpAnlgSFloat, 1234.5, 0, {0x449A, 0x5000}},
      {"float from a double", 5, 0, kDnpAnlgDouble, -2.5, 0, {0x0000, 0xC020}},
      {"float from an integer", 5, 1, kDnpAnlgShort, 7, 0, {0x40E0, 0x0000}},
      {"double beyond a float", 5, 1, kDnpAnlgDouble, 1e39, 12, {0xAAAA, 0xAAAA}},
      {"unknown data type", 9, 0, kDnpAnlgLong, 1, 4, {0xAAAA, 0xAAAA}},
  };
  for (const Case& c : cases) {
    rec.SetPoint(0, kHr, c.data_type, c.swap);
    void* db = Open({0, 0, 0, 1, 0, 0});
    void* point = sdnpdata_anlgOutGetPoint(db, 0);
    // Both registers are preset, so a 16-bit point that also wrote its neighbour would be caught.
    write_reg_n(kHr, 0xAAAA);
    write_reg_n(kHr + 1, 0xAAAA);
    const DnpAnalogValue v = Value(c.value_type, c.value);
    // The select applies the same checks as the operate, so a master learns of a bad value before
    // anything is written.
    EXPECT_EQ(sdnpdata_anlgOutSelect(point, &v), c.status) << c.name;
    EXPECT_EQ(read_reg_n(kHr), 0xAAAA) << c.name;  // a select writes nothing
    EXPECT_EQ(sdnpdata_anlgOutOperate(point, &v), c.status) << c.name;
    EXPECT_EQ(read_reg_n(kHr), c.regs[0]) << c.name;
    EXPECT_EQ(read_reg_n(kHr + 1), c.regs[1]) << c.name;
  }
}

// A plain freeze stores the count last reported, 700, though the register already holds 1000.
// Freeze and clear stores the 1000 and zeroes the point's own registers, one for type 3 and two
// for type 4, so no counts are lost between the two steps.
TEST_F(Ctrl, FreezeKeepsTheLastReportedCountAndFreezeAndClearTheCountNow) {
  struct Case {
    const char* name;
    u8 type;
    bool clear;
    std::vector<u16> regs;  // 40001..40003 afterwards
    u32 frozen;
  } cases[] = {
      {"32-bit freeze and clear", 4, true, {0, 0, 0x5555}, 1000},
      {"32-bit freeze", 4, false, {1000, 0, 0x5555}, 700},
      {"16-bit freeze and clear", 3, true, {0, 1000, 0x5555}, 1000},  // the next register is not its own
      {"16-bit freeze", 3, false, {1000, 1000, 0x5555}, 700},
  };
  for (const Case& c : cases) {
    rec.SetPoint(0, kHr, c.type);  // low word first
    // The records outlive the row, so the change mark is cleared to keep an earlier freeze from
    // being reported here.
    rec.Point(0).frz_val_changed = 0;
    // Zeroed before Open, because the value found at open is what the first change scan compares
    // with.
    for (int i = 0; i < 3; ++i) write_reg_n(u16(kHr + i), 0);
    void* db = Open({0, 0, 0, 0, 1, 0});
    void* point = sdnpdata_binCntrGetPoint(db, 0);
    // 700 reported, then 300 counts more before the freeze.
    write_reg_n(kHr, 700);
    u32 count;
    u8 flags;
    // This scan is part of the set-up: it makes 700 the last reported count, which the plain
    // freeze then stores.
    ASSERT_TRUE(sdnpdata_binCntrChanged(sesn.get(), 0, point, &count, &flags)) << c.name;
    write_reg_n(kHr, 1000);
    // For a 16-bit counter this is a foreign register that must survive the clear. For a 32-bit
    // one it is the high word and has to be 0 for the count to be 1000.
    write_reg_n(kHr + 1, c.type == 3 ? 1000 : 0);
    write_reg_n(kHr + 2, 0x5555);
    DnpTime before, after;
    tmwtarg_getDateTime(&before);
    ASSERT_TRUE(sdnpdata_binCntrFreeze(sesn.get(), 0, point, c.clear)) << c.name;
    tmwtarg_getDateTime(&after);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_reg_n(u16(kHr + i)), c.regs[i]) << c.name << " register " << i;

    u32 v;
    DnpTime t;
    // The frozen counter has the same position as its running counter and needs no count of its
    // own in the session.
    void* frozen = sdnpdata_frznCntrGetPoint(db, 0);
    sdnpdata_frznCntrRead(frozen, &v, &flags, &t);
    EXPECT_EQ(v, c.frozen) << c.name;
    EXPECT_EQ(flags, 0x01);
    // The freeze reads the clock between the two readings, so its time must match one of them.
    EXPECT_TRUE(dnp_time_to_ms(t) == dnp_time_to_ms(before) || dnp_time_to_ms(t) == dnp_time_to_ms(after)) << c.name;
    // A freeze is reported as a change once; the second scan finds nothing new.
    EXPECT_TRUE(sdnpdata_frznCntrChanged(frozen, &v, &flags)) << c.name;
    EXPECT_EQ(v, c.frozen);
    EXPECT_FALSE(sdnpdata_frznCntrChanged(frozen, &v, &flags)) << c.name;
    // After a clear the change scan starts from 0: the clear itself is no change.
    const bool changed = sdnpdata_binCntrChanged(sesn.get(), 0, point, &count, &flags);
    // Without a clear the register's 1000 still differs from the reported 700, so the scan reports
    // it.
    EXPECT_EQ(changed, !c.clear) << c.name;
  }
  // Type 5, a float, cannot be frozen as a counter. The call returns false and leaves no change
  // mark.
  rec.SetPoint(0, kHr, 5);
  rec.Point(0).frz_val_changed = 0;
  void* db = Open({0, 0, 0, 0, 1, 0});
  EXPECT_FALSE(sdnpdata_binCntrFreeze(sesn.get(), 0, sdnpdata_binCntrGetPoint(db, 0), true));
  EXPECT_EQ(rec.Point(0).frz_val_changed, 0);
}

// The length starts at 0xEE, so a read that failed to set it shows up as a long wrong text rather
// than an empty one. The buffer holds 255 bytes, the largest `max` a caller can pass.
std::string Read(void* point, u8 max = 255) {
  u8 buf[255];
  u8 len = 0xEE;
  sdnpdata_strRead(point, max, buf, &len);
  return std::string(buf, buf + len);
}

// For a string point the data type is its maximum length in bytes, and swap 1 means the high byte
// comes first. Register 0x4142 reads "AB" with swap 1 and "BA" with swap 0. A zero byte ends the
// text.
TEST_F(Ctrl, StringsLieTwoBytesToARegisterInTheConfiguredOrder) {
  rec.SetPoint(0, kHr, 6, 1);
  rec.SetPoint(1, kHr + 10, 6, 0);
  rec.SetPoint(2, kHr + 20, 0, 1);
  void* db = Open({0, 0, 0, 0, 0, 3});
  void* high = sdnpdata_strGetPoint(db, 0);
  void* low = sdnpdata_strGetPoint(db, 1);
  void* none = sdnpdata_strGetPoint(db, 2);
  write_reg_n(kHr, 0x4142);
  write_reg_n(kHr + 1, 0x4300);
  EXPECT_EQ(Read(high), "ABC");
  EXPECT_EQ(Read(high, 2), "AB");
  write_reg_n(kHr + 10, 0x4142);
  write_reg_n(kHr + 11, 0x0043);
  EXPECT_EQ(Read(low), "BAC");
  // Fills the registers without a zero byte, so the read can stop at nothing but the maximum
  // length: "GH" in the fourth register is left out.
  write_reg_n(kHr + 11, 0x4443);
  write_reg_n(kHr + 12, 0x4645);
  write_reg_n(kHr + 13, 0x4847);
  EXPECT_EQ(Read(low), "BACDEF");  // six at most
  EXPECT_EQ(Read(none), "");

  struct Case {
    const char* name;
    void* point;
    std::string text;
    bool ok;
    std::vector<u16> regs;  // from the point's register
  } cases[] = {
      {"shorter: a zero ends it", high, "AB", true, {0x4142, 0x0000, 0xAAAA, 0xAAAA}},
      {"odd length", high, "ABC", true, {0x4142, 0x4300, 0xAAAA, 0xAAAA}},
      {"exactly the maximum: no zero", high, "ABCDEF", true, {0x4142, 0x4344, 0x4546, 0xAAAA}},
      {"longer: cut and reported", high, "ABCDEFGH", false, {0x4142, 0x4344, 0x4546, 0xAAAA}},
      {"empty", high, "", true, {0x0000, 0xAAAA, 0xAAAA, 0xAAAA}},
      {"low byte first", low, "ABC", true, {0x4241, 0x0043, 0xAAAA, 0xAAAA}},
      {"maximum length 0 takes nothing", none, "AB", false, {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}},
  };
  // The points lie ten registers apart, so the four checked here belong to one string. The fill
  // value shows where writing stopped: "AB" needs a second register for its zero, while six
  // characters fill the maximum and leave the fourth register alone.
  for (const Case& c : cases) {
    const u16 reg = sdnp_reg(*static_cast<SdnpPoint*>(c.point));
    for (u16 i = 0; i < 4; ++i) write_reg_n(u16(reg + i), 0xAAAA);
    EXPECT_EQ(sdnpdata_strWrite(c.point, reinterpret_cast<const u8*>(c.text.data()), u8(c.text.size())), c.ok) << c.name;
    for (u16 i = 0; i < 4; ++i) EXPECT_EQ(read_reg_n(u16(reg + i)), c.regs[i]) << c.name << " register " << i;
  }
}

// The scan compares a check over the text, not the registers, so it reports once per change of
// text.
TEST_F(Ctrl, StringChangeScanComparesTheTextsCheck) {
  rec.SetPoint(0, kHr, 8, 1);
  // Written before Open, so "AB" is the text known at open and the first scan has nothing to
  // report.
  write_reg_n(kHr, 0x4142);
  void* db = Open({0, 0, 0, 0, 0, 1});
  void* point = sdnpdata_strGetPoint(db, 0);
  u8 buf[255], len = 0;
  EXPECT_FALSE(sdnpdata_strChanged(sesn.get(), 0, point, 255, buf, &len));  // as at open
  write_reg_n(kHr + 1, 0x4300);
  ASSERT_TRUE(sdnpdata_strChanged(sesn.get(), 0, point, 255, buf, &len));
  EXPECT_EQ(std::string(buf, buf + len), "ABC");
  EXPECT_FALSE(sdnpdata_strChanged(sesn.get(), 0, point, 255, buf, &len));
  write_reg_n(kHr + 2, 0x4400);  // behind the zero: no change of the text
  EXPECT_FALSE(sdnpdata_strChanged(sesn.get(), 0, point, 255, buf, &len));
}

}  // namespace
