// Extension set 1: the bit-string functions NOT, SHL, SHR, ROL, ROR and the integer functions
// ABS, MIN, MAX, MOD and NEG of width BIT, 1, 2 and 4 bytes.
//
// The left (or only) operand is the low part of the accumulator, the right one the low part of
// the second accumulator; the result replaces the left operand in the low bytes and the bytes
// above stay. An instruction that consumes a right operand clears the second tag. None of them
// raises an error.
//
// Every operation is written so that no operand value reaches undefined host behaviour: shifts
// by the width or more give 0, rotates reduce the count modulo the width, negation works on
// unsigned values (the most negative value stays as it is), and MOD of the most negative value
// by -1 gives 0 without the host's division trap.
#pragma once
#include <bit>
#include <type_traits>

#include "lzs/ip/lzs_ip_opnd.h"

// Unsigned and signed integer of a width in bytes.
template <int W>
using tIpUns = std::conditional_t<W == 1, u8, std::conditional_t<W == 2, u16, u32>>;
template <int W>
using tIpSgn = std::make_signed_t<tIpUns<W>>;

template <int W>
IP_INLINE tIpUns<W> IpLeft(const auto& c) {
  return tIpUns<W>(IpAccGet<W>(c.ae));
}
template <int W>
IP_INLINE tIpUns<W> IpRight(const auto& c) {
  return tIpUns<W>(IpAccGet<W>(c.aes));
}

// NOT: complement of the low bytes; for BIT the whole byte, so TRUE and FALSE swap.
template <int W>
IP_INLINE void IpNot(auto& c) {
  IpAccSet<W>(c.ae, tIpUns<W>(~IpLeft<W>(c)));
}

// SHL, SHR: the count is the low 16 bits of the second accumulator, unsigned. A count of the
// width or more shifts every bit out and gives 0. SHR is logical for every width.
template <int W, bool ToLeft>
IP_INLINE void IpShift(auto& c) {
  u16 k = c.aes.w();
  tIpUns<W> v = IpLeft<W>(c);
  if (k >= 8 * W)
    v = 0;
  else
    v = ToLeft ? tIpUns<W>(v << k) : tIpUns<W>(v >> k);
  IpAccSet<W>(c.ae, v);
  TypeAEs_g = kIpUndef;
}

// ROL, ROR: the count is the low 16 bits of the second accumulator modulo the width.
template <int W, bool ToLeft>
IP_INLINE void IpRotate(auto& c) {
  int k = int(c.aes.w() & (8 * W - 1));
  IpAccSet<W>(c.ae, ToLeft ? std::rotl(IpLeft<W>(c), k) : std::rotr(IpLeft<W>(c), k));
  TypeAEs_g = kIpUndef;
}

// Two's complement of the value of a width, computed unsigned: the most negative value maps
// onto itself.
template <int W>
IP_INLINE tIpUns<W> IpNegate(tIpUns<W> v) {
  return tIpUns<W>(0u - v);
}

// ABS of a signed value; the most negative value stays unchanged.
template <int W>
IP_INLINE void IpAbs(auto& c) {
  tIpUns<W> v = IpLeft<W>(c);
  if (tIpSgn<W>(v) < 0) IpAccSet<W>(c.ae, IpNegate<W>(v));
}

// MIN replaces the left operand by the right one when right < left, MAX when left < right.
template <int W, bool Signed, bool Max>
IP_INLINE void IpMinMax(auto& c) {
  tIpUns<W> l = IpLeft<W>(c), r = IpRight<W>(c);
  bool take;
  if constexpr (Signed)
    take = Max ? tIpSgn<W>(l) < tIpSgn<W>(r) : tIpSgn<W>(r) < tIpSgn<W>(l);
  else
    take = Max ? l < r : r < l;
  if (take) IpAccSet<W>(c.ae, r);
  TypeAEs_g = kIpUndef;
}

// MOD: 0 for a zero right operand (no error); else the remainder, unsigned, or signed with the
// sign of the left operand (quotient truncated toward zero). The remainder of any value by -1 is
// 0; it is given directly because the most negative value by -1 traps on the host.
template <int W, bool Signed>
IP_INLINE void IpMod(auto& c) {
  tIpUns<W> l = IpLeft<W>(c), r = IpRight<W>(c), m;
  if (r == 0)
    m = 0;
  else if constexpr (!Signed)
    m = tIpUns<W>(l % r);
  else if (tIpSgn<W>(r) == -1)
    m = 0;
  else
    m = tIpUns<W>(tIpSgn<W>(l) % tIpSgn<W>(r));
  IpAccSet<W>(c.ae, m);
  TypeAEs_g = kIpUndef;
}

template <int W>
IP_INLINE void IpNeg(auto& c) {
  IpAccSet<W>(c.ae, IpNegate<W>(IpLeft<W>(c)));
}
