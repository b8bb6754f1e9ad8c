// Arithmetic and move functions of firmware table 1: MOVE, ADD, SUB, MUL, DIV, MOD, EXPT, ABS.
// Inputs stand at 16 and 17 (1-byte types), 16 and 18 (2-byte types), 16 and 20 (4-byte types,
// REAL and the EXPT exponent of any type); the result at 12, ENO at bit 0 of 9.
#include <cerrno>
#include <limits>

#include "oem/generation.h"
#include "tests/lzs/test_fb_kit.h"

namespace {

using namespace fbt;

const float kInf = std::numeric_limits<float>::infinity();
const Bytes kNan = D(0x7FC00000);

// Two inputs of one width: 1-byte at 16 and 17, 2-byte at 16 and 18, 4-byte at 16 and 20.
Case Two(u16 number, const Bytes& a, const Bytes& b, const Bytes& r, Eno e) {
  return {number, {{16, a}, {u16(16 + a.size()), b}}, r, e};
}
Case One(u16 number, const Bytes& a, const Bytes& r, Eno e) { return {number, {{16, a}}, r, e}; }
Case Expt(u16 number, float base, const Bytes& exp, const Bytes& r, Eno e) {
  return {number, {{16, F(base)}, {20, exp}}, r, e};
}

TEST(FbArith, IntAndUintGroupWritesEnoOnlyOnFailure) {
  CheckAll({
      One(0x4002, W(-1234), W(-1234), kKept),               // MOVE_INT
      Two(0x4003, W(30000), W(10000), W(0), kFalse),        // ADD_INT
      Two(0x4003, W(1), W(2), W(3), kKept),
      Two(0x4003, W(-32768), W(-1), W(0), kFalse),
      Two(0x4003, W(32767), W(-32768), W(-1), kKept),
      Two(0x4004, W(5), W(7), W(-2), kKept),                // SUB_INT
      Two(0x4004, W(-32768), W(1), W(0), kFalse),
      Two(0x4004, W(32767), W(-1), W(0), kFalse),
      Two(0x4004, W(0), W(-32767), W(32767), kKept),
      Two(0x4005, W(181), W(181), W(32761), kKept),         // MUL_INT
      Two(0x4005, W(182), W(181), W(0), kFalse),
      Two(0x4005, W(300), W(0), W(0), kKept),
      Two(0x4005, W(-1), W(-32768), W(0), kFalse),
      Two(0x4005, W(-32768), W(-1), W(0), kFalse),
      Two(0x4005, W(-2), W(16384), W(-32768), kKept),
      Two(0x4005, W(256), W(128), W(0), kFalse),
      Two(0x4006, W(5), W(0), Kept(2), kFalse),             // DIV_INT: a zero divisor keeps the result
      Two(0x4006, W(-7), W(2), W(-3), kKept),
      Two(0x4006, W(-32768), W(-1), W(0), kFalse),
      Two(0x4007, W(-7), W(2), W(-1), kKept),               // MOD_INT
      Two(0x4007, W(5), W(0), Kept(2), kFalse),
      Two(0x4007, W(-32768), W(-1), W(0), kKept),
      One(0x4009, W(65535), W(65535), kKept),               // MOVE_UINT
      Two(0x400A, W(40000), W(30000), W(0), kFalse),        // ADD_UINT
      Two(0x400A, W(40000), W(40000), Kept(2), kFalse),     // both at or above 32768
      Two(0x400A, W(32768), W(32767), W(65535), kKept),
      Two(0x400B, W(1), W(2), W(0), kFalse),                // SUB_UINT
      Two(0x400B, W(5), W(5), W(0), kKept),
      Two(0x400C, W(255), W(257), W(65535), kKept),         // MUL_UINT
      Two(0x400C, W(256), W(256), W(0), kFalse),
      Two(0x400C, W(300), W(0), W(0), kKept),
      Two(0x400D, W(5), W(0), W(0), kFalse),                // DIV_UINT
      Two(0x400D, W(65535), W(2), W(32767), kKept),
      Two(0x400E, W(5), W(0), W(0), kFalse),                // MOD_UINT
      Two(0x400E, W(65535), W(10), W(5), kKept),
  });
}

TEST(FbArith, TypedAddSubMulReportEveryCall) {
  CheckAll({
      Two(0x400F, B8(127), B8(1), B8(0x80), kTrue),  // ADD_SINT wraps
      Two(0x400F, B8(-128), B8(-1), B8(127), kTrue),
      Two(0x4010, D(2147483647), D(1), D(0), kFalse),  // ADD_DINT
      Two(0x4010, D(-5), D(3), D(-2), kTrue),
      Two(0x4011, B8(200), B8(56), B8(0), kFalse),  // ADD_USINT
      Two(0x4011, B8(200), B8(55), B8(255), kTrue),
      Two(0x4012, D(0xFFFFFFFF), D(1), D(0), kFalse),  // ADD_UDINT
      Two(0x4012, D(4000000000), D(294967295), D(0xFFFFFFFF), kTrue),
      Two(0x4013, F(1.5f), F(2.25f), F(3.75f), kTrue),  // ADD_REAL
      Two(0x4013, F(3e38f), F(3e38f), F(0.0f), kFalse),
      Two(0x4013, F(kInf), F(1.0f), F(0.0f), kFalse),
      Two(0x4013, kNan, F(1.0f), kNan, kTrue),
      Two(0x4014, B8(-2), B8(3), B8(-6), kTrue),  // MUL_SINT
      Two(0x4014, B8(-16), B8(8), B8(0x80), kTrue),
      Two(0x4014, B8(16), B8(8), B8(0), kFalse),
      Two(0x4015, D(-2147483648LL), D(-1), D(0), kFalse),  // MUL_DINT
      Two(0x4015, D(-1), D(-2147483648LL), D(0), kFalse),
      Two(0x4015, D(46341), D(46341), D(0), kFalse),
      Two(0x4015, D(46340), D(-46340), D(-2147395600LL), kTrue),
      Two(0x4015, D(5), D(0), D(0), kTrue),
      Two(0x4016, B8(15), B8(17), B8(255), kTrue),  // MUL_USINT
      Two(0x4016, B8(16), B8(16), B8(0), kFalse),
      Two(0x4017, D(65536), D(65536), D(0), kFalse),  // MUL_UDINT
      Two(0x4017, D(65535), D(65537), D(0xFFFFFFFF), kTrue),
      Two(0x4018, F(1.5f), F(-2.0f), F(-3.0f), kTrue),  // MUL_REAL
      Two(0x4018, F(1e30f), F(1e30f), F(0.0f), kFalse),
      Two(0x4018, F(1e-30f), F(1e-30f), F(0.0f), kTrue),  // underflow is no failure
      Two(0x4019, B8(-128), B8(1), B8(127), kTrue),  // SUB_SINT wraps
      Two(0x401A, D(-2147483648LL), D(1), D(0), kFalse),  // SUB_DINT
      Two(0x401A, D(10), D(20), D(-10), kTrue),
      Two(0x401B, B8(1), B8(2), B8(0), kFalse),  // SUB_USINT
      Two(0x401B, B8(2), B8(1), B8(1), kTrue),
      Two(0x401C, D(1), D(2), D(0), kFalse),  // SUB_UDINT
      Two(0x401C, D(0xFFFFFFFF), D(1), D(0xFFFFFFFE), kTrue),
      Two(0x401D, F(1.0f), F(0.25f), F(0.75f), kTrue),  // SUB_REAL
      Two(0x401D, F(-3e38f), F(3e38f), F(0.0f), kFalse),
  });
}

TEST(FbArith, TypedDivModAndZeroDivisors) {
  CheckAll({
      Two(0x401E, B8(-7), B8(2), B8(-3), kTrue),  // DIV_SINT
      Two(0x401E, B8(-128), B8(-1), B8(0x80), kTrue),
      Two(0x401E, B8(5), B8(0), B8(0), kFalse),
      Two(0x401F, D(-2147483648LL), D(-1), D(0), kFalse),  // DIV_DINT
      Two(0x401F, D(7), D(0), D(0), kFalse),
      Two(0x401F, D(-7), D(2), D(-3), kTrue),
      Two(0x4020, B8(255), B8(16), B8(15), kTrue),  // DIV_USINT
      Two(0x4020, B8(1), B8(0), B8(0), kFalse),
      Two(0x4021, D(0xFFFFFFFF), D(2), D(0x7FFFFFFF), kTrue),  // DIV_UDINT
      Two(0x4021, D(1), D(0), D(0), kFalse),
      Two(0x4022, F(1.0f), F(1.0e-8f), F(0.0f), kFalse),  // DIV_REAL: divisor below 2^-23
      Two(0x4022, F(-1.0f), F(-1.0e-8f), F(0.0f), kFalse),
      Two(0x4022, F(1.0f), D(0x34000000), F(8388608.0f), kTrue),  // 2^-23 itself divides
      Two(0x4022, F(3.0e38f), F(0.5f), F(0.0f), kFalse),  // infinite quotient
      Two(0x4022, F(1.0f), F(4.0f), F(0.25f), kTrue),
      Two(0x4023, B8(-7), B8(2), B8(-1), kTrue),  // MOD_SINT
      Two(0x4023, B8(5), B8(0), B8(0), kFalse),
      Two(0x4023, B8(-128), B8(-1), B8(0), kTrue),
      Two(0x4024, D(-2147483648LL), D(-1), D(0), kTrue),  // MOD_DINT
      Two(0x4024, D(7), D(0), D(0), kFalse),
      Two(0x4024, D(7), D(-3), D(1), kTrue),
      Two(0x4025, B8(200), B8(7), B8(4), kTrue),  // MOD_USINT
      Two(0x4025, B8(200), B8(0), B8(0), kFalse),
      Two(0x4026, D(0xFFFFFFFF), D(10), D(5), kTrue),  // MOD_UDINT
      Two(0x4026, D(1), D(0), D(0), kFalse),
  });
}

TEST(FbArith, MovesAndAbs) {
  CheckAll({
      One(0x4027, B8(0x80), B8(0x80), kTrue),  // MOVE_SINT
      One(0x4028, D(-2), D(-2), kTrue),  // MOVE_DINT
      One(0x4029, B8(0xFE), B8(0xFE), kTrue),  // MOVE_USINT
      One(0x402A, D(0xDEADBEEF), D(0xDEADBEEF), kTrue),  // MOVE_UDINT
      One(0x402B, D(0x7FC00001), D(0x7FC00001), kTrue),  // MOVE_REAL keeps a NaN's bits
      One(0x4079, W(-32768), W(0), kFalse),  // ABS_INT
      One(0x4079, W(-5), W(5), kTrue),
      One(0x407A, B8(-5), B8(5), kTrue),  // ABS_SINT
      One(0x407A, B8(-128), B8(0), kFalse),
      One(0x407B, D(-2147483648LL), D(0), kFalse),  // ABS_DINT
      One(0x407B, D(-7), D(7), kTrue),
      One(0x407C, D(0x80000000), D(0x80000000), kTrue),  // ABS_REAL: -0.0 stays
      One(0x407C, F(-2.5f), F(2.5f), kTrue),
      One(0x407C, D(0xFFC00000), D(0xFFC00000), kTrue),  // a NaN stays
  });
  // MOVE_BYTE, the last entry of table 1, which the earlier kernel does not have.
  if constexpr (!kLegacyGeneration) CheckAll({One(0x412F, B8(0x5A), B8(0x5A), kTrue)});
}

TEST(FbArith, ExptRefusalsAndRanges) {
  CheckAll({
      Expt(0x402C, -2.0f, W(3), F(-8.0f), kTrue),  // EXPT_INT
      Expt(0x402C, 0.0f, W(0), F(0.0f), kFalse),
      Expt(0x402C, 0.0f, W(-1), F(0.0f), kFalse),
      Expt(0x402C, 0.0f, W(2), F(0.0f), kTrue),
      Expt(0x402C, 10.0f, W(39), F(0.0f), kFalse),  // infinite in single precision
      Expt(0x402C, 10.0f, W(-50), F(0.0f), kTrue),  // finite in double, 0.0 in single
      Expt(0x402C, 2.0f, W(0xFFFF), F(0.5f), kTrue),  // -1 as INT
      Expt(0x402D, 2.0f, B8(-1), F(0.5f), kTrue),  // EXPT_SINT
      Expt(0x402D, 0.0f, B8(-1), F(0.0f), kFalse),
      Expt(0x402E, 2.0f, D(10), F(1024.0f), kTrue),  // EXPT_DINT
      Expt(0x402E, 2.0f, D(-1), F(0.5f), kTrue),
      Expt(0x402E, 0.0f, D(0), F(0.0f), kFalse),
      Expt(0x402F, 0.0f, W(0), F(0.0f), kFalse),  // EXPT_UINT
      Expt(0x402F, 2.0f, W(0xFFFF), F(0.0f), kFalse),  // 65535 as UINT: infinite
      Expt(0x402F, 0.0f, W(0xFFFF), F(0.0f), kTrue),
      Expt(0x4030, 0.0f, B8(0), F(0.0f), kFalse),  // EXPT_USINT
      Expt(0x4030, 2.0f, B8(0xFF), F(0.0f), kFalse),  // 255 as USINT
      Expt(0x4030, 2.0f, B8(3), F(8.0f), kTrue),
      Expt(0x4031, 0.0f, D(0), F(0.0f), kFalse),  // EXPT_UDINT
      Expt(0x4031, 2.0f, D(0xFFFFFFFF), F(0.0f), kFalse),
      Expt(0x4031, 3.0f, D(2), F(9.0f), kTrue),
      Expt(0x4032, -8.0f, F(1.0f / 3.0f), F(0.0f), kFalse),  // EXPT_REAL: every negative base
      Expt(0x4032, -2.0f, F(2.0f), F(0.0f), kFalse),
      Expt(0x4032, 0.0f, F(0.0f), F(0.0f), kFalse),
      Expt(0x4032, 0.0f, F(1.5f), F(0.0f), kTrue),
      Expt(0x4032, 4.0f, F(0.5f), F(2.0f), kTrue),
  });
}

// The REAL functions leave the standard library's error indicator cleared, also after a range
// error (pow and exp below the smallest double).
TEST(FbArith, MathErrorsLeaveErrnoCleared) {
  Frame fr;
  struct Case {
    u16 number;
    float in1;
    Bytes in2;
    Bytes result;
    u8 eno;
  } cases[] = {
      {0x402C, 10.0f, W(-400), F(0.0f), 1},   // EXPT_INT: underflow in double, ENO TRUE
      {0x4032, 1e30f, F(20.0f), F(0.0f), 0},  // EXPT_REAL: overflow in double
      {0x4080, -800.0f, {}, F(0.0f), 1},      // EXP underflow
      {0x4080, 800.0f, {}, F(0.0f), 0},       // EXP overflow
  };
  for (const Case& c : cases) {
    fr.Fill();
    fr.Place({{16, F(c.in1)}, {20, c.in2}});
    errno = EINTR;
    ASSERT_EQ(fr.Call(c.number), 255);
    EXPECT_EQ(errno, 0) << std::hex << c.number;
    EXPECT_EQ(Hex(fr.Data() + 12, 4), Hex(c.result.data(), 4)) << std::hex << c.number;
    EXPECT_EQ(fr.Data()[9] & 1, c.eno) << std::hex << c.number;
  }
}

}  // namespace
