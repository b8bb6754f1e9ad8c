// STRING and ANY instructions and the array stores of extension set 2.
//
// The first text is the one in ExtAE, the second the one in ExtAEs. A text starts behind its
// accumulator's size word and ends at its NUL or at the end of the accumulator's usable bytes,
// whichever comes first: an ANY value loaded from data need not hold a NUL, and no scan or copy
// leaves the text area. A task without an ANY accumulator stops with 250 on these instructions.
// The work on the texts is in lzs_ip_string.cpp; what is here sets the accumulators and tags.
#pragma once
#include "lzs/ip/lzs_ip_opnd.h"

// Each returns false, with 250 raised, when a text cannot be reached.
// The texts compared as lzs_strcmp does (the sign of its 16-bit view) into *cmp.
bool IpAnyCompare(int* cmp);
bool IpAnyLen(u16* len);
bool IpAnyLeft(u16 l);
bool IpAnyRight(u16 r);
bool IpAnyConcat();
bool IpAnyFind(u16* pos);
bool IpAnyMinMax(bool max);

// TRUE (0xFF) or FALSE in the low byte of the accumulator, tagged BOOL; the second tag stays.
template <class Pred>
IP_INLINE void IpCompareAny(auto& c, Pred pred) {
  int cmp;
  if (!IpAnyCompare(&cmp)) return;
  c.ae.SetB(pred(cmp, 0) ? 0xFF : 0);
  TypeAE_g = kIpBit;
}

IP_INLINE void IpLen(auto& c) {
  u16 len;
  if (!IpAnyLen(&len)) return;
  c.ae.SetW(len);
  TypeAE_g = kIpWord;
}

// LEFT, RIGHT (the count unsigned in the low word of the second accumulator), CONCAT, MIN, MAX:
// the result replaces the first text; the second operand is consumed.
template <bool (*F)(u16)>
IP_INLINE void IpAnyCount(auto& c) {
  if (F(c.aes.w())) TypeAEs_g = kIpUndef;
}
IP_INLINE void IpConcat(auto& c) {
  if (IpAnyConcat()) TypeAEs_g = kIpUndef;
}
template <bool Max>
IP_INLINE void IpMinMaxAny(auto& c) {
  if (IpAnyMinMax(Max)) TypeAEs_g = kIpUndef;
}

IP_INLINE void IpFind(auto& c) {
  u16 pos;
  if (!IpAnyFind(&pos)) return;
  c.ae.SetW(pos);
  TypeAE_g = kIpWord;
  TypeAEs_g = kIpUndef;
}

// STRING store (the text cut to the variable's capacity, then a NUL) and array store (equal
// sizes, else 244; only the elements): the variable's size word and descriptor stay.
template <tIpMode M, void (*Store)(tLzsSpan, u32)>
IP_INLINE void IpStoreAny(auto& c) {
  tIpOpnd o = IpResolve<M, false>(c);
  if (!Error_g) Store(o.s, o.off);
  if constexpr (M == kModeInd) {
    if (!Error_g) TypeAE_g = kIpAny;
  }
}
