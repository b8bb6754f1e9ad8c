/*
 * Carries out the help routines as plain functions on values and kernel addresses. STRING operands
 * are copied out of kernel memory by Text, and STRING results are written by PutText into the
 * ExtAE or ExtAEs payload, where a later result for the same buffer replaces them. The exchange
 * cell carries REAL values for some conversions and the address for the ANY push and pop. Division
 * and modulo report errors through LzsNccSetError, the conversions through LzsMemFault; both then
 * still return a value.
 */
#include "lzs/ip/lzs_ncc_stub.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <string>

#include "lzs/ip/lzs_ncc.h"
#include "lzs/lib/lzs_conv.h"
#include "lzs/lib/lzs_lib.h"
#include "lzs/mem/lzs_mem.h"
#include "lzs/online/lzs_inf.h"

namespace {

// LzsStubTrunc accepts targets by comparing with k32, so the codes for BOOL and the integers must
// stay the lowest.
enum : u8 { kBool = 0, k8 = 1, k16 = 2, k32 = 3, kReal = 4, kString = 8, kBcd = 28 };
constexpr u16 kSigned = 0x8000;
constexpr u32 kBcdDigits = 8;
// Ten to the power kBcdDigits; the two constants must change together.
constexpr u32 kBcdLimit = 100000000;

// Control comes back after the fault is recorded, so each caller follows this with a return value
// of its own.
void NotSupported() { LzsMemFault(kIpOpcodeNotSupported); }

// The characters of the STRING value at kernel address `a` (empty when it is not all in memory).
std::string Text(tPlcMemPtr a) {
  // Three bytes are the smallest value: the size word and a NUL.
  if (!LzsSpaceContains(a, 3)) return {};
  const u8* p = LzsPtr(a);
  u32 size = LeGet16(p);
  if (size < 3 || !LzsSpaceContains(a, size)) return {};
  const char* c = reinterpret_cast<const char*>(p + 2);
  // A size word of 8 allows at most 5 characters; an earlier NUL ends the text sooner, and a
  // missing one does no harm because the count is bounded.
  return std::string(c, lzs_strnlen(c, size - 3));
}

// Writes `t` as a STRING value into the payload of ANY-accumulator segment `seg`, cut to the
// payload's capacity, with the size word min(capacity, length) + 3. The payload's kernel address,
// 0 when there is no segment.
tPlcMemPtr PutText(tPlcMemPtr seg, const std::string& t) {
  tLzsSpan s = LzsMemSpan(seg);
  // Byte 3 of the segment holds its header size, which is where the payload starts.
  u32 hdr = s.size ? s.p[3] : 0;
  if (!s.size || s.size < hdr + 3) return 0;
  // A 20-byte segment with an 8-byte header has room for 9 characters; a text of 12 is cut to 9
  // and gets size word 12.
  u32 cap = s.size - hdr - 3;
  u32 n = t.size() < cap ? u32(t.size()) : cap;
  u8* p = s.p + hdr;
  LeSet16(p, u16(n + 3));
  for (u32 i = 0; i < n; ++i) p[2 + i] = u8(t[i]);
  p[2 + n] = 0;
  return seg + hdr;
}

// A value rounded half away from zero (or cut toward zero) into the signed 32-bit range; NaN 0.
u32 ToInt(double d, bool round) {
  // NaN fails every comparison below and would reach the integer cast, whose result is then
  // undefined.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return 0x7FFFFFFF;
  if (d <= -2147483648.0) return 0x80000000;
  // 2.5 becomes 3 and -2.5 becomes -3. The limits were tested first, so adding the half cannot
  // carry the cast out of range: 2147483646.7 becomes 2147483647.
  if (round) d = d >= 0 ? d + 0.5 : d - 0.5;
  return u32(i32(d));
}

// Real and Bits copy the bit pattern and convert no value.
float Real(u32 bits) { return std::bit_cast<float>(bits); }
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// 0x1234 gives 4 + 3 * 10 + 2 * 100 + 1 * 1000 = 1234. Digits above 9 are not rejected: 0xA counts
// as 10.
u32 FromBcd(u32 x) {
  u32 v = 0, scale = 1;
  for (u32 i = 0; i < kBcdDigits; ++i, scale *= 10) v += ((x >> (4 * i)) & 0xF) * scale;
  return v;
}

// Keeps the last eight decimal digits: 123456789 becomes 0x23456789.
u32 ToBcd(u32 v) {
  v %= kBcdLimit;
  u32 x = 0;
  for (u32 i = 0; i < kBcdDigits; ++i, v /= 10) x |= (v % 10) << (4 * i);
  return x;
}

u8 Compare(bool c) { return c ? 0xFF : 0; }

}  // namespace

// Reports the error twice, to the native code through the error word and to the kernel's own error
// handling.
void LzsStubError() {
  LzsNccSetError(kLzsNccStubError);
  LzsInfRegisterError(0, kLzsNccStubError);
}

float LzsStubAddsf3(float a, float b) { return a + b; }
float LzsStubSubsf3(float a, float b) { return a - b; }
float LzsStubMulsf3(float a, float b) { return a * b; }
float LzsStubDivsf3(float a, float b) {
  // Zero, subnormals and the smallest normal of either sign count as zero. A NaN divisor fails
  // both tests and goes through the division, which gives NaN.
  if (b >= -FLT_MIN && b <= FLT_MIN) {
    LzsNccSetError(kLzsNccDivError);
    return a;
  }
  return a / b;
}
u8 LzsStubGtf(float a, float b) { return Compare(a > b); }
u8 LzsStubGef(float a, float b) { return Compare(a >= b); }
u8 LzsStubLtf(float a, float b) { return Compare(a < b); }
u8 LzsStubLef(float a, float b) { return Compare(a <= b); }
// Flips the sign bit, so 0.0 becomes -0.0.
float LzsStubNegsf2(float a) { return Real(Bits(a) ^ 0x80000000u); }

u32 LzsStubUmodsi3(u32 a, u32 b) {
  if (!b) {
    LzsNccSetError(kLzsNccModError);
    return a;
  }
  return a % b;
}

i32 LzsStubModsi3(i32 a, i32 b) {
  if (!b) {
    LzsNccSetError(kLzsNccModError);
    return a;
  }
  return b == -1 ? 0 : a % b;  // INT_MIN % -1 would trap
}

// The math shells from here on leave the error word alone: the square root of -1 shows only as a
// NaN result.
float LzsStubExpf(float x) { return float(std::exp(double(x))); }
float LzsStubSqrtf(float x) { return float(std::sqrt(double(x))); }
float LzsStubLogf(float x) { return float(std::log(double(x))); }
float LzsStubLog10f(float x) { return float(std::log10(double(x))); }
float LzsStubSinf(float x) { return float(std::sin(double(x))); }
float LzsStubCosf(float x) { return float(std::cos(double(x))); }
float LzsStubTanf(float x) { return float(std::tan(double(x))); }
float LzsStubAsin(float x) { return float(std::asin(double(x))); }
float LzsStubAcos(float x) { return float(std::acos(double(x))); }
float LzsStubAtan(float x) { return float(std::atan(double(x))); }
// A 32-bit integer exponent is exact in a double, while a float would round one above 2^24.
float LzsStubExptfLong(float a, i32 e) { return float(std::pow(double(a), double(e))); }
float LzsStubExptfUlong(float a, u32 e) { return float(std::pow(double(a), double(e))); }
float LzsStubExptfFloat(float a, float e) { return float(std::pow(double(a), double(e))); }
float LzsStubExptfDouble(float a, double e) { return float(std::pow(double(a), e)); }
// With a NaN on either side the comparison is false and b is returned, so the result depends on
// the operand order; LzsStubMaxf behaves alike.
float LzsStubMinf(float a, float b) { return a <= b ? a : b; }
float LzsStubMaxf(float a, float b) { return a >= b ? a : b; }

// Returns the address of one of the operands and copies nothing into a buffer.
tPlcMemPtr LzsStubMinString(tPlcMemPtr a, tPlcMemPtr b) {
  return lzs_strcmp(Text(b).c_str(), Text(a).c_str()) < 0 ? b : a;
}
tPlcMemPtr LzsStubMaxString(tPlcMemPtr a, tPlcMemPtr b) {
  return lzs_strcmp(Text(b).c_str(), Text(a).c_str()) > 0 ? b : a;
}

u32 LzsStubTrunc(float x, u16 code) {
  // The mask drops the sign flag, which has no effect here.
  u8 src = u8((code >> 8) & 0x7F), dst = u8(code & 0x7F);
  if (src != kReal || dst > k32) {
    NotSupported();
    return 0;
  }
  // Tested before the cut, so 0.25 is true although it truncates to 0.
  if (dst == kBool) return x != 0.0f ? 0xFF : 0;
  double d = x;
  u32 v = std::isnan(d) || d <= 0 ? 0 : d >= 4294967295.0 ? 0xFFFFFFFFu : u32(d);
  // The 32-bit result is masked, not limited to the target: 300.7 to 8 bits gives 300 & 0xFF = 44.
  return dst == k8 ? (v & 0xFF) : dst == k16 ? (v & 0xFFFF) : v;
}

// Works in two steps, source to a 32-bit integer v, then v to the target. Code 0x8204 is a signed
// 16-bit source to REAL: 0xFFFF is extended to 0xFFFFFFFF and comes out as the bits of -1.0.
u32 LzsStubTypecast(u32 x, u16 code) {
  u8 src = u8((code >> 8) & 0x7F), dst = u8(code & 0x7F);
  bool sgn = code & kSigned;
  u32 v;
  switch (src) {
    case kBool:
      // Only bit 0 counts, so a BOOL of 0xFF and one of 1 both become 1.
      v = x & 1;
      break;
    case k8:
      v = sgn ? u32(i32(std::int8_t(x))) : x & 0xFF;
      break;
    case k16:
      v = sgn ? u32(i32(i16(x))) : x & 0xFFFF;
      break;
    case k32:
      v = x;
      break;
    case kReal:
      v = ToInt(Real(dst == kString ? LzsNccGetCell(kNccCellExchange) : x), true);
      break;
    case kString:
      // Leaves before the integer step, which would lose the fraction.
      if (dst == kReal) {
        float f = float(lzs_atof(Text(x).c_str()));
        LzsNccSetCell(kNccCellExchange, Bits(f));
        return Bits(f);
      }
      v = u32(lzs_atol(Text(x).c_str()));
      break;
    case kBcd:
      v = FromBcd(x);
      break;
    default:
      NotSupported();
      return 0;
  }
  switch (dst) {
    case kBool:
      return v ? 0xFF : 0;
    case k8:
      return v & 0xFF;
    case k16:
    case k32:
      return v;
    case kReal:
      // The sign flag of the source decides how v is read: 0xFFFFFFFF is -1.0 with it and about
      // 4.29e9 without.
      return Bits(sgn ? float(i32(v)) : float(v));
    case kString: {
      char buf[kLzsCastTextMax > kLzsNumTextMax ? kLzsCastTextMax : kLzsNumTextMax];
      // The text is made from the REAL itself, since v has already been rounded.
      if (src == kReal)
        lzs_ftostr(Real(LzsNccGetCell(kNccCellExchange)), buf);
      else
        lzs_ltoa(i32(v), buf, 10);
      return PutText(RegExtAE, buf);
    }
    case kBcd:
      return ToBcd(v);
    default:
      NotSupported();
      return 0;
  }
}

tPlcMemPtr LzsStubConcatString(tPlcMemPtr a, tPlcMemPtr b) {
  // Both operands are copied before anything is written, so either may lie in the target buffer.
  std::string t = Text(a) + Text(b);
  // The cell alternates 44, 48, 44, so a result survives the next CONCAT and is overwritten by the
  // one after that. A value other than 48 selects ExtAE.
  bool second = LzsNccGetCell(kNccCellConcat) == kNccCellExtAEs;
  LzsNccSetCell(kNccCellConcat, second ? kNccCellExtAE : kNccCellExtAEs);
  return PutText(second ? RegExtAEs : RegExtAE, t);
}

u32 LzsStubFindString(tPlcMemPtr a, tPlcMemPtr b) {
  std::string s = Text(a), f = Text(b);
  const char* at = lzs_strstr(s.c_str(), f.c_str());
  // "CD" in "ABCD" is found at offset 2, which gives position 3.
  return at ? u32(at - s.c_str()) + 1 : 0;
}

double LzsStubAdddf3(double a, double b) { return a + b; }
double LzsStubSubdf3(double a, double b) { return a - b; }
double LzsStubMuldf3(double a, double b) { return a * b; }
double LzsStubDivdf3(double a, double b) {
  // The same rule as in LzsStubDivsf3, with the limits of double.
  if (b >= -DBL_MIN && b <= DBL_MIN) {
    LzsNccSetError(kLzsNccDivError);
    return a;
  }
  return a / b;
}
u8 LzsStubGtdf2(double a, double b) { return a > b; }
u8 LzsStubGedf2(double a, double b) { return a >= b; }
u8 LzsStubLtdf2(double a, double b) { return a < b; }
u8 LzsStubLedf2(double a, double b) { return a <= b; }
double LzsStubNegdf2(double a) { return std::bit_cast<double>(std::bit_cast<u64>(a) ^ (u64(1) << 63)); }
u8 LzsStubGtDouble(double a, double b) { return Compare(a > b); }
u8 LzsStubGeDouble(double a, double b) { return Compare(a >= b); }
u8 LzsStubLtDouble(double a, double b) { return Compare(a < b); }
u8 LzsStubLeDouble(double a, double b) { return Compare(a <= b); }
double LzsStubNegDouble(double a) { return LzsStubNegdf2(a); }
double LzsStubMinDouble(double a, double b) { return a <= b ? a : b; }
double LzsStubMaxDouble(double a, double b) { return a >= b ? a : b; }
// An i32, u32 or float exponent converts to double exactly, so the four variants differ only in
// the type they accept.
double LzsStubExptdLong(double a, i32 e) { return std::pow(a, double(e)); }
double LzsStubExptdUlong(double a, u32 e) { return std::pow(a, double(e)); }
double LzsStubExptdFloat(double a, float e) { return std::pow(a, double(e)); }
double LzsStubExptdDouble(double a, double e) { return std::pow(a, e); }

u32 LzsStubTypecastFromDouble(double d, u8 target) {
  switch (target) {
    case kBool:
      // Rounded before the test: 0.4 is false and 0.5 true, unlike in LzsStubTrunc.
      return ToInt(d, true) ? 0xFF : 0;
    case k8:
      // Saturation applies to 32 bits only and the low byte is then taken: 300.0 gives 44.
      return ToInt(d, true) & 0xFF;
    case k16:
      return ToInt(d, true) & 0xFFFF;
    case k32:
      return ToInt(d, true);
    case kReal:
      // The result travels in the exchange cell; the returned 0 carries no value.
      LzsNccSetCell(kNccCellExchange, Bits(float(d)));
      return 0;
    case kString: {
      char buf[kLzsCastTextMax];
      lzs_dtostr(d, buf);
      return PutText(RegExtAE, buf);
    }
    default:
      NotSupported();
      return 0;
  }
}

double LzsStubTypecastToDouble(u32 v, u8 source) {
  bool sgn = source & 0x80;
  switch (source & 0x7F) {
    case kBool:
      // Here a nonzero value in any bit is true, while LzsStubTypecast looks at bit 0 alone.
      return v ? 1.0 : 0.0;
    case k8:
      return double(v & 0xFF);
    case k16:
      // 0xFFFF gives -1.0 with the sign flag and 65535.0 without it.
      return sgn ? double(i16(v)) : double(v & 0xFFFF);
    case k32:
      return sgn ? double(i32(v)) : double(v);
    case kReal:
      // The argument v is ignored for a REAL source.
      return double(Real(LzsNccGetCell(kNccCellExchange)));
    case kString:
      return lzs_atof(Text(v).c_str());
    default:
      NotSupported();
      return double(v);
  }
}

// Copies the value into the ExtAE payload and pushes it from there, so the former ExtAE content is
// lost.
void LzsStubPushAeAny() {
  tPlcMemPtr a = LzsNccGetCell(kNccCellExchange);
  u8* ae = LzsMemExtAE(0);
  u16 size = LzsSpaceContains(a, 2) ? LeGet16(LzsPtr(a)) : 0;
  // The size word counts itself, hence the minimum of 2. All checks come before the copy, so a
  // fault leaves ExtAE and the stack as they were.
  if (!ae || size < 2 || size > LzsMemExtAELimit(0) || !LzsSpaceContains(a, size)) return LzsMemFault(kIpArryIndexInvalid);
  for (u16 i = 0; i < size; ++i) ae[i] = LzsPtr(a)[i];
  LzsMemCrPushExtAE();
  // Cell 12 mirrors RegAESP and is brought up to date after the stack operation.
  LzsNccSetCell(kNccCellAESP, RegAESP);
}

void LzsStubPopAeAny() {
  tPlcMemPtr a = LzsNccGetCell(kNccCellExchange);
  u8* ae = LzsMemExtAE(0);
  // Written before the pop, into the payload that is current at this point. If a check fails the
  // write is skipped but the pop still takes place.
  if (ae && LzsSpaceContains(a, 4) && LzsMemExtAELimit(0) >= 4) LeSet32(ae, LeGet32(LzsPtr(a)));
  LzsMemCrPopExtAE();
  LzsNccSetCell(kNccCellAESP, RegAESP);
  // The payload cells are derived again from the registers after the pop, by the same rule as in
  // LzsNccInitializeHelpSeg.
  LzsNccSetCell(kNccCellExtAE, RegExtAE ? RegExtAE + LzsGetSegHeaderSize(RegExtAE) : 0);
  LzsNccSetCell(kNccCellExtAEs, RegExtAEs ? RegExtAEs + LzsGetSegHeaderSize(RegExtAEs) : 0);
}
