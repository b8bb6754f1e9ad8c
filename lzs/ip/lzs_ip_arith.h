// Arithmetic, logic and comparison instructions. The left operand is in the accumulator, the
// right one in the second accumulator; the result replaces the low bytes of the left operand and
// the bytes above stay. Every instruction that completes clears the second tag, the right operand
// having been consumed.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "lzs/ip/lzs_ip_opnd.h"

// Operand of width W (1, 2, 4 bytes, or the BOOL byte), unsigned or as a two's-complement value.
template <int W>
IP_INLINE u32 IpUns(const tIpAcc& a) {
  return u32(IpAccGet<W>(a));
}
template <int W>
IP_INLINE i32 IpSgn(const tIpAcc& a) {
  if constexpr (W == 1) return std::int8_t(a.b());
  if constexpr (W == 2) return std::int16_t(a.w());
  if constexpr (W == 4) return std::int32_t(a.d());
}

template <int W>
IP_INLINE void IpIntResult(auto& c, u32 v) {
  IpAccSet<W>(c.ae, v);
  TypeAEs_g = kIpUndef;
}

// AND, OR, XOR (the whole low byte for BIT) and ADD, SUB, MUL modulo 2^(8W): the signed and
// unsigned members give the same bits. The operation runs on u32, so it never overflows.
template <int W, class F>
IP_INLINE void IpIntOp(auto& c, F f) {
  IpIntResult<W>(c, f(IpUns<W>(c.ae), IpUns<W>(c.aes)));
}

// DIV truncates toward zero. A zero divisor (its low W bytes) gives 251 and changes nothing, not
// even the tags. The signed quotient is formed in 64 bits, so that the most negative value
// divided by -1 gives the most negative value again once cut to the width, without a host trap.
template <int W, bool Signed>
IP_INLINE void IpIntDiv(auto& c) {
  if (IpUns<W>(c.aes) == 0) return LzsMemFault(kIpDivisionByZero);
  if constexpr (Signed)
    IpIntResult<W>(c, u32(std::int64_t(IpSgn<W>(c.ae)) / IpSgn<W>(c.aes)));
  else
    IpIntResult<W>(c, IpUns<W>(c.ae) / IpUns<W>(c.aes));
}

// f(a, b) for REAL and LREAL; with a NaN operand the result is the first NaN operand made quiet,
// whichever way round the compiler has the processor take the operands of an addition or a
// multiplication (which NaN the processor passes on depends on that order, and the two run loops
// are compiled apart).
template <class T, class F>
IP_INLINE T IpFloatResult(T a, T b, F f) {
  const T r = f(a, b);
  if (__builtin_expect(r == r, 1) || (a == a && b == b)) return r;
  using U = std::conditional_t<sizeof(T) == 8, u64, u32>;
  constexpr U kQuiet = U(1) << (sizeof(T) == 8 ? 51 : 22);
  return std::bit_cast<T>(U(std::bit_cast<U>(a != a ? a : b) | kQuiet));
}

// REAL: IEEE single precision, rounding to nearest; infinities and NaN are stored as computed.
template <class F>
IP_INLINE void IpRealOp(auto& c, F f) {
  c.ae.SetR(IpFloatResult(c.ae.r(), c.aes.r(), f));
  TypeAEs_g = kIpUndef;
}

// A REAL divisor below the single-precision epsilon (2^-23) in magnitude counts as zero.
IP_INLINE void IpRealDiv(auto& c) {
  if (std::fabs(c.aes.r()) < 0x1p-23f) return LzsMemFault(kIpDivisionByZero);
  IpRealOp(c, std::divides<float>());
}

// Comparisons write TRUE (0xFF) or FALSE into the low byte and tag the accumulator BOOL.
IP_INLINE void IpCompared(auto& c, bool v) {
  c.ae.SetB(v ? 0xFF : 0);
  TypeAE_g = kIpBit;
  TypeAEs_g = kIpUndef;
}
// BOOL: only bit 0 counts, FALSE below TRUE.
template <class C>
IP_INLINE void IpCmpBit(auto& c, C cmp) {
  IpCompared(c, cmp(c.ae.b() & 1, c.aes.b() & 1));
}
template <int W, class C>
IP_INLINE void IpCmpUns(auto& c, C cmp) {
  IpCompared(c, cmp(IpUns<W>(c.ae), IpUns<W>(c.aes)));
}
template <int W, class C>
IP_INLINE void IpCmpSgn(auto& c, C cmp) {
  IpCompared(c, cmp(IpSgn<W>(c.ae), IpSgn<W>(c.aes)));
}
// REAL: IEEE comparison; every comparison with a NaN is FALSE.
template <class C>
IP_INLINE void IpCmpReal(auto& c, C cmp) {
  IpCompared(c, cmp(c.ae.r(), c.aes.r()));
}
