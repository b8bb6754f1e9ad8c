// 64-bit, LREAL and REAL instructions: the 8-byte loads and stores, EQ_8 and NE_8, the LREAL
// operators and functions, the REAL functions and TRUNC.
//
// An 8-byte value is the whole accumulator (`l` view): low 32-bit word first, an LREAL in the
// IEEE double layout of that pair. A REAL is the low 32 bits. The left operand is in RegAE_g, the
// right one in RegAEs_g, the result goes to RegAE_g. The math functions are the platform's double
// routines; a REAL argument is widened to double and the result rounded back to single. Domain
// errors and overflow are not reported: NaN and infinities are stored as the library returns them.
#include <cmath>
#include <cstdint>

#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_opnd.h"

namespace {

constexpr u64 kSign64 = u64(1) << 63;
constexpr u32 kSign32 = u32(1) << 31;
// Divisors of smaller magnitude stop DIV_DOUBLE with a division error: 2^-52.
constexpr double kDivMinDouble = 0x1p-52;
// LOG is the natural logarithm divided by this constant (not log10, whose last bit may differ).
constexpr double kLn10 = 2.302585092994046;

// Cast codes that TRUNC accepts.
constexpr u8 kCastReal = 4;
constexpr u8 kCastLreal = 6;
constexpr u8 kCastSigned = 0x80;

// The right operand has been consumed.
u8 Consumed() {
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

// Result of a comparison: TRUE 0xFF or FALSE 0x00 in the low byte, tagged BOOL.
u8 Compared(bool v) {
  RegAE_g.SetB(v ? 0xFF : 0x00);
  TypeAE_g = kIpBit;
  return Consumed();
}

// LREAL operators: RegAE_g := f(left, right).
template <class F>
u8 DoubleOp(F f) {
  RegAE_g.SetLr(f(RegAE_g.lr(), RegAEs_g.lr()));
  return Consumed();
}
template <class F>
u8 DoubleCmp(F f) {
  return Compared(f(RegAE_g.lr(), RegAEs_g.lr()));
}

// Math functions of the accumulator, LREAL in place, REAL widened and narrowed. Tags unchanged.
template <class F>
u8 DoubleFn(F f) {
  RegAE_g.SetLr(f(RegAE_g.lr()));
  return 0xFF;
}
template <class F>
u8 FloatFn(F f) {
  RegAE_g.SetR(float(f(double(RegAE_g.r()))));
  return 0xFF;
}
double Log(double x) { return std::log(x) / kLn10; }

// EXPT: the accumulator to the power e, by the library's pow. Tags unchanged.
u8 ExptDouble(double e) {
  RegAE_g.SetLr(std::pow(RegAE_g.lr(), e));
  return 0xFF;
}
u8 ExptFloat(double e) {
  RegAE_g.SetR(float(std::pow(double(RegAE_g.r()), e)));
  return 0xFF;
}

// Truncation toward zero into 32 bits, defined for every double. Unsigned: NaN and every value
// below 1 give 0, values of 2^32 and above (and +inf) 0xFFFFFFFF. Signed: NaN gives 0, values
// beyond the range of a DINT give its nearest end.
u32 TruncUnsigned(double v) {
  if (!(v >= 1.0)) return 0;
  if (v >= 4294967296.0) return 0xFFFFFFFF;
  return u32(v);
}
u32 TruncSigned(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return u32(INT32_MAX);
  if (v <= -2147483649.0) return u32(INT32_MIN);
  return u32(i32(v));
}

}  // namespace

// ---- 8-byte loads and stores: low word at the offset, high word at offset + 4 ----

u8 IpIP_EX_LD_NEAR_8() { return IpLoad<kModeNear, 8, false, false>(); }
u8 IpIP_EX_LD_FAR_8() { return IpLoad<kModeFar, 8, false, false>(); }
u8 IpIP_EX_LD_BYREF_8() { return IpLoad<kModeByref, 8, false, false>(); }
u8 IpIP_EX_LD_IND_8() { return IpLoad<kModeInd, 8, false, false>(); }
u8 IpIP_EX_LDN_NEAR_8() { return IpLoad<kModeNear, 8, false, true>(); }
u8 IpIP_EX_LDN_FAR_8() { return IpLoad<kModeFar, 8, false, true>(); }
u8 IpIP_EX_LDN_BYREF_8() { return IpLoad<kModeByref, 8, false, true>(); }
u8 IpIP_EX_LDN_IND_8() { return IpLoad<kModeInd, 8, false, true>(); }
u8 IpIP_EX_LDS_NEAR_8() { return IpLoad<kModeNear, 8, true, false>(); }
u8 IpIP_EX_LDS_FAR_8() { return IpLoad<kModeFar, 8, true, false>(); }
u8 IpIP_EX_LDS_BYREF_8() { return IpLoad<kModeByref, 8, true, false>(); }
u8 IpIP_EX_LDS_IND_8() { return IpLoad<kModeInd, 8, true, false>(); }
u8 IpIP_EX_LDNS_NEAR_8() { return IpLoad<kModeNear, 8, true, true>(); }
u8 IpIP_EX_LDNS_FAR_8() { return IpLoad<kModeFar, 8, true, true>(); }
u8 IpIP_EX_LDNS_BYREF_8() { return IpLoad<kModeByref, 8, true, true>(); }
u8 IpIP_EX_LDNS_IND_8() { return IpLoad<kModeInd, 8, true, true>(); }

// LD_CONST_8, LDS_CONST_8: eight code bytes, low word first.
template <bool Second>
static u8 LoadConst8() {
  u64 v = LzsMemCodeGetQword();
  if (Error_g) return 0xFF;  // constant cut off at the end of the code
  IpAcc<Second>().SetL(v);
  IpTag<Second>() = kIp64Bit;
  return 0xFF;
}
u8 IpIP_EX_LD_CONST_8() { return LoadConst8<false>(); }
u8 IpIP_EX_LDS_CONST_8() { return LoadConst8<true>(); }

u8 IpIP_EX_ST_NEAR_8() { return IpStore<kModeNear, 8, false>(); }
u8 IpIP_EX_ST_FAR_8() { return IpStore<kModeFar, 8, false>(); }
u8 IpIP_EX_ST_BYREF_8() { return IpStore<kModeByref, 8, false>(); }
u8 IpIP_EX_ST_IND_8() { return IpStore<kModeInd, 8, false>(); }
u8 IpIP_EX_STN_NEAR_8() { return IpStore<kModeNear, 8, true>(); }
u8 IpIP_EX_STN_FAR_8() { return IpStore<kModeFar, 8, true>(); }
u8 IpIP_EX_STN_BYREF_8() { return IpStore<kModeByref, 8, true>(); }
u8 IpIP_EX_STN_IND_8() { return IpStore<kModeInd, 8, true>(); }

// ---- 64-bit integers: only equality is carried out; it compares all 8 bytes ----

u8 IpIP_EX_EQ_8() { return Compared(RegAE_g.l() == RegAEs_g.l()); }
u8 IpIP_EX_NE_8() { return Compared(RegAE_g.l() != RegAEs_g.l()); }

// ---- LREAL operators ----

u8 IpIP_EX_ADD_DOUBLE() {
  return DoubleOp([](double a, double b) { return a + b; });
}
u8 IpIP_EX_SUB_DOUBLE() {
  return DoubleOp([](double a, double b) { return a - b; });
}
u8 IpIP_EX_MUL_DOUBLE() {
  return DoubleOp([](double a, double b) { return a * b; });
}
// A divisor of magnitude below 2^-52 stops the run with 251; nothing else changes.
u8 IpIP_EX_DIV_DOUBLE() {
  if (std::fabs(RegAEs_g.lr()) < kDivMinDouble) {
    LzsMemFault(kIpDivisionByZero);
    return 0xFF;
  }
  return DoubleOp([](double a, double b) { return a / b; });
}

// Comparisons are FALSE when a NaN takes part.
u8 IpIP_EX_GT_DOUBLE() {
  return DoubleCmp([](double a, double b) { return a > b; });
}
u8 IpIP_EX_GE_DOUBLE() {
  return DoubleCmp([](double a, double b) { return a >= b; });
}
u8 IpIP_EX_LE_DOUBLE() {
  return DoubleCmp([](double a, double b) { return a <= b; });
}
u8 IpIP_EX_LT_DOUBLE() {
  return DoubleCmp([](double a, double b) { return a < b; });
}

// MIN: the right operand replaces the left one unless right >= left, so also when a NaN takes
// part. MAX: unless left >= right. The bits are copied as they stand.
u8 IpIP_EX_MIN_DOUBLE() {
  if (!(RegAEs_g.lr() >= RegAE_g.lr())) RegAE_g.SetL(RegAEs_g.l());
  return Consumed();
}
u8 IpIP_EX_MAX_DOUBLE() {
  if (!(RegAE_g.lr() >= RegAEs_g.lr())) RegAE_g.SetL(RegAEs_g.l());
  return Consumed();
}

// ABS and NEG clear or invert the sign bit (bit 31 of the high word).
u8 IpIP_EX_ABS_DOUBLE() {
  RegAE_g.SetL(RegAE_g.l() & ~kSign64);
  return 0xFF;
}
u8 IpIP_EX_NEG_DOUBLE() {
  RegAE_g.SetL(RegAE_g.l() ^ kSign64);
  return 0xFF;
}

// ---- LREAL functions ----

u8 IpIP_EX_EXP_DOUBLE() {
  return DoubleFn([](double x) { return std::exp(x); });
}
u8 IpIP_EX_SQRT_DOUBLE() {
  return DoubleFn([](double x) { return std::sqrt(x); });
}
u8 IpIP_EX_LN_DOUBLE() {
  return DoubleFn([](double x) { return std::log(x); });
}
// LOG, unlike LN, also clears TypeAEs_g.
u8 IpIP_EX_LOG_DOUBLE() {
  DoubleFn(Log);
  return Consumed();
}
u8 IpIP_EX_SIN_DOUBLE() {
  return DoubleFn([](double x) { return std::sin(x); });
}
u8 IpIP_EX_COS_DOUBLE() {
  return DoubleFn([](double x) { return std::cos(x); });
}
u8 IpIP_EX_TAN_DOUBLE() {
  return DoubleFn([](double x) { return std::tan(x); });
}
u8 IpIP_EX_ASIN_DOUBLE() {
  return DoubleFn([](double x) { return std::asin(x); });
}
u8 IpIP_EX_ACOS_DOUBLE() {
  return DoubleFn([](double x) { return std::acos(x); });
}
u8 IpIP_EX_ATAN_DOUBLE() {
  return DoubleFn([](double x) { return std::atan(x); });
}

// EXPT with an LREAL base. The exponent is the right operand read as the instruction says; the
// tags stay as they are.
u8 IpIP_EX_EXPT_DOUBLE() { return ExptDouble(RegAEs_g.lr()); }
u8 IpIP_EX_EXPT_DOUBLE_1_SGN() { return ExptDouble(std::int8_t(RegAEs_g.b())); }
u8 IpIP_EX_EXPT_DOUBLE_1() { return ExptDouble(RegAEs_g.b()); }
u8 IpIP_EX_EXPT_DOUBLE_2_SGN() { return ExptDouble(i16(RegAEs_g.w())); }
u8 IpIP_EX_EXPT_DOUBLE_2() { return ExptDouble(RegAEs_g.w()); }
u8 IpIP_EX_EXPT_DOUBLE_4_SGN() { return ExptDouble(i32(RegAEs_g.d())); }
u8 IpIP_EX_EXPT_DOUBLE_4() { return ExptDouble(RegAEs_g.d()); }
u8 IpIP_EX_EXPT_DOUBLE_FLOAT() { return ExptDouble(RegAEs_g.r()); }
u8 IpIP_EX_EXPT_DOUBLE_DOUBLE() { return ExptDouble(RegAEs_g.lr()); }

// ---- REAL functions (the low 32 bits) ----

u8 IpIP_EX_ABS_FLOAT() {
  RegAE_g.SetD(RegAE_g.d() & ~kSign32);
  return 0xFF;
}
u8 IpIP_EX_NEG_FLOAT() {
  RegAE_g.SetD(RegAE_g.d() ^ kSign32);
  return 0xFF;
}

// MIN: the right operand replaces the left one unless left <= right; MAX: unless left >= right.
// A NaN on either side therefore yields the right operand.
u8 IpIP_EX_MIN_FLOAT() {
  if (!(RegAE_g.r() <= RegAEs_g.r())) RegAE_g.SetD(RegAEs_g.d());
  return Consumed();
}
u8 IpIP_EX_MAX_FLOAT() {
  if (!(RegAE_g.r() >= RegAEs_g.r())) RegAE_g.SetD(RegAEs_g.d());
  return Consumed();
}

u8 IpIP_EX_EXPT_1() { return ExptFloat(RegAEs_g.b()); }
u8 IpIP_EX_EXPT_1_SGN() { return ExptFloat(std::int8_t(RegAEs_g.b())); }
u8 IpIP_EX_EXPT_2() { return ExptFloat(RegAEs_g.w()); }
u8 IpIP_EX_EXPT_2_SGN() { return ExptFloat(i16(RegAEs_g.w())); }
u8 IpIP_EX_EXPT_4() { return ExptFloat(RegAEs_g.d()); }
u8 IpIP_EX_EXPT_4_SGN() { return ExptFloat(i32(RegAEs_g.d())); }
u8 IpIP_EX_EXPT_FLOAT() { return ExptFloat(RegAEs_g.r()); }

u8 IpIP_EX_EXP() {
  return FloatFn([](double x) { return std::exp(x); });
}
u8 IpIP_EX_SQRT() {
  return FloatFn([](double x) { return std::sqrt(x); });
}
u8 IpIP_EX_LN() {
  return FloatFn([](double x) { return std::log(x); });
}
u8 IpIP_EX_LOG() {
  FloatFn(Log);
  return Consumed();
}
u8 IpIP_EX_SIN() {
  return FloatFn([](double x) { return std::sin(x); });
}
u8 IpIP_EX_COS() {
  return FloatFn([](double x) { return std::cos(x); });
}
u8 IpIP_EX_TAN() {
  return FloatFn([](double x) { return std::tan(x); });
}
u8 IpIP_EX_ASIN() {
  return FloatFn([](double x) { return std::asin(x); });
}
u8 IpIP_EX_ACOS() {
  return FloatFn([](double x) { return std::acos(x); });
}
u8 IpIP_EX_ATAN() {
  return FloatFn([](double x) { return std::atan(x); });
}

// ---- TRUNC (main code 0xEF): source cast code, target cast code ----
//
// The source is a REAL (4, widened to double) or an LREAL (6); any other source stops the run
// with 253. The target, without its signed mark (bit 7), selects:
//   0        BOOL: 0x00 when the value is zero (either sign), else 0xFF; tag BOOL.
//   1, 2, 3  the value truncated toward zero into 32 bits, of which the low 8, 16 or 32 bits are
//            written; tag BYTE, WORD or DWORD. Unsigned targets saturate to 0..0xFFFFFFFF (every
//            negative value gives 0, NaN 0). Signed targets (bit 7 set: SINT, INT, DINT) keep the
//            sign and saturate to the DINT range (NaN gives 0), so TRUNC(-3.7) is -3 and not 0.
//   other    no conversion exists: the run stops with 253 and nothing is written, rather than
//            going on with the REAL bits as if they had been converted.
// TypeAEs_g is not touched.
u8 IpIP_OP_TRUNC() {
  u8 from = LzsMemCodeGetByte();
  u8 to = LzsMemCodeGetByte();
  if (Error_g) return 0xFF;  // operand cut off at the end of the code
  double v;
  if (from == kCastReal) {
    v = RegAE_g.r();
  } else if (from == kCastLreal) {
    v = RegAE_g.lr();
  } else {
    LzsMemFault(kIpOpcodeNotSupported);
    return 0xFF;
  }
  u8 kind = to & ~kCastSigned;
  if (kind == 0) {
    RegAE_g.SetB(v == 0.0 ? 0x00 : 0xFF);
    TypeAE_g = kIpBit;
    return 0xFF;
  }
  if (kind > 3) {
    LzsMemFault(kIpOpcodeNotSupported);
    return 0xFF;
  }
  u32 n = (to & kCastSigned) ? TruncSigned(v) : TruncUnsigned(v);
  if (kind == 1) {
    RegAE_g.SetB(u8(n));
    TypeAE_g = kIpByte;
  } else if (kind == 2) {
    RegAE_g.SetW(u16(n));
    TypeAE_g = kIpWord;
  } else {
    RegAE_g.SetD(n);
    TypeAE_g = kIpDword;
  }
  return 0xFF;
}
