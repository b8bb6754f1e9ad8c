// LREAL and REAL instructions: EQ_8 and NE_8, the LREAL operators and functions, the REAL
// functions and TRUNC. (The 8-byte loads and stores are those of lzs_ip_opnd.h.)
//
// An 8-byte value is the whole accumulator (`l` view): low 32-bit word first, an LREAL in the
// IEEE double layout of that pair. A REAL is the low 32 bits. The left operand is in the
// accumulator, the right one in the second accumulator, the result goes to the accumulator. The
// math functions are the platform's double routines; a REAL argument is widened to double and the
// result rounded back to single. Domain errors and overflow are not reported: NaN and infinities
// are stored as the library returns them.
#pragma once
#include <cmath>
#include <cstdint>

#include "lzs/ip/lzs_ip_arith.h"

// Divisors of smaller magnitude stop DIV_DOUBLE with a division error: 2^-52.
constexpr double kIpDivMinDouble = 0x1p-52;
// LOG is the natural logarithm divided by this constant (not log10, whose last bit may differ).
constexpr double kIpLn10 = 2.302585092994046;
constexpr u64 kIpSign64 = u64(1) << 63;
constexpr u32 kIpSign32 = u32(1) << 31;

// 64-bit integers: only equality is carried out; it compares all 8 bytes.
IP_INLINE void IpEq8(auto& c, bool equal) { IpCompared(c, (c.ae.l() == c.aes.l()) == equal); }

// LREAL operators: accumulator := f(left, right); comparisons are FALSE when a NaN takes part.
template <class F>
IP_INLINE void IpDoubleOp(auto& c, F f) {
  c.ae.SetLr(IpFloatResult(c.ae.lr(), c.aes.lr(), f));
  TypeAEs_g = kIpUndef;
}
template <class F>
IP_INLINE void IpDoubleCmp(auto& c, F f) {
  IpCompared(c, f(c.ae.lr(), c.aes.lr()));
}
// A divisor of magnitude below 2^-52 stops the run with 251; nothing else changes.
IP_INLINE void IpDoubleDiv(auto& c) {
  if (std::fabs(c.aes.lr()) < kIpDivMinDouble) return LzsMemFault(kIpDivisionByZero);
  IpDoubleOp(c, std::divides<double>());
}

// MIN: the right operand replaces the left one unless right >= left, so also when a NaN takes
// part. MAX: unless left >= right. The bits are copied as they stand.
template <bool Max>
IP_INLINE void IpMinMaxDouble(auto& c) {
  if (!(Max ? c.ae.lr() >= c.aes.lr() : c.aes.lr() >= c.ae.lr())) c.ae.SetL(c.aes.l());
  TypeAEs_g = kIpUndef;
}
// REAL MIN: the right operand replaces the left one unless left <= right; MAX: unless left >=
// right. A NaN on either side therefore yields the right operand.
template <bool Max>
IP_INLINE void IpMinMaxFloat(auto& c) {
  if (!(Max ? c.ae.r() >= c.aes.r() : c.ae.r() <= c.aes.r())) c.ae.SetD(c.aes.d());
  TypeAEs_g = kIpUndef;
}

// ABS and NEG clear or invert the sign bit.
IP_INLINE void IpAbsDouble(auto& c) { c.ae.SetL(c.ae.l() & ~kIpSign64); }
IP_INLINE void IpNegDouble(auto& c) { c.ae.SetL(c.ae.l() ^ kIpSign64); }
IP_INLINE void IpAbsFloat(auto& c) { c.ae.SetD(c.ae.d() & ~kIpSign32); }
IP_INLINE void IpNegFloat(auto& c) { c.ae.SetD(c.ae.d() ^ kIpSign32); }

// Math functions of the accumulator, LREAL in place, REAL widened and narrowed. Tags unchanged.
inline double IpLog(double x) { return std::log(x) / kIpLn10; }
template <class F>
IP_INLINE void IpDoubleFn(auto& c, F f) {
  c.ae.SetLr(f(c.ae.lr()));
}
template <class F>
IP_INLINE void IpFloatFn(auto& c, F f) {
  c.ae.SetR(float(f(double(c.ae.r()))));
}

// EXPT: the accumulator to the power e, by the library's pow; the exponent is the right operand
// read as the instruction says. Tags unchanged.
IP_INLINE void IpExptDouble(auto& c, double e) { c.ae.SetLr(std::pow(c.ae.lr(), e)); }
IP_INLINE void IpExptFloat(auto& c, double e) { c.ae.SetR(float(std::pow(double(c.ae.r()), e))); }

// TRUNC (main code 0xEF): source cast code, target cast code.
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
// The second tag is not touched.

// Cast codes that TRUNC accepts.
constexpr u8 kIpCastReal = 4;
constexpr u8 kIpCastLreal = 6;
constexpr u8 kIpCastSigned = 0x80;

// Truncation toward zero into 32 bits, defined for every double. Unsigned: NaN and every value
// below 1 give 0, values of 2^32 and above (and +inf) 0xFFFFFFFF. Signed: NaN gives 0, values
// beyond the range of a DINT give its nearest end.
inline u32 IpTruncUnsigned(double v) {
  if (!(v >= 1.0)) return 0;
  if (v >= 4294967296.0) return 0xFFFFFFFF;
  return u32(v);
}
inline u32 IpTruncSigned(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return u32(INT32_MAX);
  if (v <= -2147483649.0) return u32(INT32_MIN);
  return u32(i32(v));
}

IP_INLINE void IpTrunc(auto& c) {
  u8 from = IpCodeByte(c);
  u8 to = IpCodeByte(c);
  double v;
  if (from == kIpCastReal) {
    v = c.ae.r();
  } else if (from == kIpCastLreal) {
    v = c.ae.lr();
  } else {
    return LzsMemFault(kIpOpcodeNotSupported);
  }
  u8 kind = to & ~kIpCastSigned;
  if (kind == 0) {
    c.ae.SetB(v == 0.0 ? 0x00 : 0xFF);
    TypeAE_g = kIpBit;
    return;
  }
  if (kind > 3) return LzsMemFault(kIpOpcodeNotSupported);
  u32 n = (to & kIpCastSigned) ? IpTruncSigned(v) : IpTruncUnsigned(v);
  if (kind == 1) {
    c.ae.SetB(u8(n));
    TypeAE_g = kIpByte;
  } else if (kind == 2) {
    c.ae.SetW(u16(n));
    TypeAE_g = kIpWord;
  } else {
    c.ae.SetD(n);
    TypeAE_g = kIpDword;
  }
}
