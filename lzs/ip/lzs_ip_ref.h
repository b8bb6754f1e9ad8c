// References, expression and tag stacks, data restore, array element selection and bit references.
//
// An instruction whose operands cannot be read (code or data outside its segment) leaves the
// reference register and the accumulators as they were; the run stops after it with the error.
#pragma once
#include "lzs/ip/lzs_ip_opnd.h"

IP_INLINE tPlchInst IpCurrInst() { return pIpTaskData_g->m_CurrInst; }

IP_INLINE void IpSetRef(u16 h, u16 o) {
  if (!Error_g) RegRef_g = {h, o};
}

// ---- building and moving references ----

IP_INLINE void IpCreateReference(auto& c) {
  u16 o = IpCodeWord(c);
  IpSetRef(IpCurrInst(), o);
}

IP_INLINE void IpCreateReferenceFar(auto& c) {
  u16 h = IpNearWord(c, IpCodeWord(c));
  u16 o = IpCodeWord(c);
  IpSetRef(h, o);
}

IP_INLINE void IpLdReference(auto& c) {
  u16 n = IpCodeWord(c);
  u16 h = IpNearWord(c, n);
  u16 o = IpNearWord(c, u16(n + 2));
  IpSetRef(h, o);
}

// The pair {hInst, wOffs} goes into the data of instance h at o. Both words are written or
// neither: half a pair would name a wrong variable.
IP_INLINE void IpStReference(auto& c) {
  u16 h = IpNearWord(c, IpCodeWord(c));
  u16 o = IpCodeWord(c);
  if (Error_g) return;
  if (u8* p = LzsSpanWr(c.Far(h), o, 4)) {
    LeSet16(p, RegRef_g.hInst);
    LeSet16(p + 2, RegRef_g.wOffs);
  }
}

IP_INLINE void IpAddOffset(auto& c) {
  RegRef_g.wOffs = u16(RegRef_g.wOffs + IpCodeWord(c));
}

// ---- expression and tag stacks ----
// A push that does not fit or a pop from an empty stack stops the run (250); nothing after the
// failing stack operation is done.

IP_INLINE void IpPushAE(auto& c) {
  LzsMemCrPushAE(c.ae.d());
  if (Error_g) return;
  LzsMemCrPushAEType(TypeAE_g);
  if (!Error_g) TypeAE_g = kIpUndef;
}

// The accumulator becomes the second operand and the pushed value comes back as the first.
IP_INLINE void IpPopAE(auto& c) {
  u32 v = LzsMemCrPopAE();
  if (Error_g) return;
  u8 tag = LzsMemCrPopAEType();
  if (Error_g) return;
  TypeAEs_g = TypeAE_g;
  TypeAE_g = tag;
  c.aes.SetD(c.ae.d());
  c.ae.SetD(v);
}

IP_INLINE void IpPushAE8(auto& c) {
  LzsMemCrPushAE(c.ae.dw1());
  if (Error_g) return;
  LzsMemCrPushAE(c.ae.dw2());
  if (Error_g) return;
  LzsMemCrPushAEType(TypeAE_g);
  if (!Error_g) TypeAE_g = kIpUndef;
}

IP_INLINE void IpPopAE8(auto& c) {
  u32 hi = LzsMemCrPopAE();
  if (Error_g) return;
  u32 lo = LzsMemCrPopAE();
  if (Error_g) return;
  u8 tag = LzsMemCrPopAEType();
  if (Error_g) return;
  TypeAEs_g = TypeAE_g;
  TypeAE_g = tag;
  c.aes.SetL(c.ae.l());
  c.ae.SetL(u64(hi) << 32 | lo);
}

// The reference travels as one 32-bit value, bit number included, without a tag.
IP_INLINE void IpPushRef() { LzsMemCrPushAE(u32(RegRef_g.hInst) << 16 | RegRef_g.wOffs); }
IP_INLINE void IpPopRef() {
  u32 v = LzsMemCrPopAE();
  IpSetRef(u16(v >> 16), u16(v));
}

// ANY values move without a tag. Popping one makes the value in ExtAE the second operand
// (ExtAEs) and brings the pushed one back into ExtAE.
IP_INLINE void IpPushAEAny(auto& c) {
  LzsMemCrPushExtAE();
  if (!Error_g) TypeAE_g = kIpUndef;
}
IP_INLINE void IpPopAEAny(auto& c) {
  LzsMemCrPopExtAE();
  if (!Error_g) TypeAE_g = kIpAny;
}

// ---- data restore ----

// Re-initialises an instance's data as a warm start does: retained sections and special bytes
// keep their values.
IP_INLINE void IpRestoreData(auto& c) {
  tPlchInst h = IpNearWord(c, IpCodeWord(c));
  if (!Error_g && !LzsMemRestoreDataSeg(h)) LzsMemFault(kIpErrorRestoreData);
}

// ---- array element selection and bit references ----

// The index of the dimension record r counted from its lower bound, and the dimension's extent;
// false and 250 when the index lies outside the bounds. Both differences are non-negative then
// and fit 16 bits when taken unsigned.
IP_INLINE bool IpArrayDim(const u8* r, u16& k, u16& extent) {
  const i16 lo = i16(LeGet16(r)), hi = i16(LeGet16(r + 2)), idx = i16(LeGet16(r + 4));
  if (idx < lo || idx > hi) {
    LzsMemFault(kIpArryIndexInvalid);
    return false;
  }
  k = u16(idx - lo);
  extent = u16(hi - lo + 1);
  return true;
}

// Offset of element k of the elements at p of `size` bytes each; a BOOL element (size 0) is bit
// k mod 8 of byte k.
IP_INLINE u16 IpArrayElement(u16 p, u16 size, u16 k, u8* bit) {
  if (size == 0) {
    *bit = u8(k % 8);
    return u16(p + k);
  }
  return u16(p + u32(size) * k);
}

// Offset of the element that the current indexes in the descriptor of the array at offset o of
// the instance data s select.
// Descriptor: u16 size, u16 element size (0: BOOL), a byte, byte d, then d records of
// {i16 lower, i16 upper, i16 index}; the elements start at 6 + 6d, plus 2 when d is even.
// Everything is computed in 16 bits; the element's size is not compared with the array's, so
// a later access through the reference is held to the instance's segment by the accessors.
// For a BOOL array element k is bit k mod 8 of byte k, and *bit receives that bit number.
// An index outside its bounds gives 250 and the offset 0 (2 when d is even).
IP_INLINE u16 IpSetArrayPointer(tLzsSpan s, u16 o, u8* bit) {
  *bit = 0;
  u16 k, extent;
  // The usual array, of one dimension, whose head and record lie in the segment: the same
  // computation without the general loop (the elements start at 12).
  if (__builtin_expect(u64(o) + 12 <= s.size && s.p[o + 5] == 1 && !Error_g, 1)) {
    const u8* a = s.p + o;
    if (!IpArrayDim(a + 6, k, extent)) return 0;
    return IpArrayElement(u16(o + 12u), LeGet16(a + 2), k, bit);
  }
  // The head (size at 2, d at 5) and the d records must lie in the segment; whichever part does
  // not, the answer is 250 and the offset for the d that could be read (0 when none).
  if (u64(o) + 6 > s.size) {
    LzsMemFault(kIpArryIndexInvalid);
    return 2;
  }
  const u8* a = s.p + o;
  u16 size = LeGet16(a + 2);
  u8 d = a[5];
  u16 pad = d % 2 == 0 ? 2 : 0;
  if (Error_g) return pad;
  if (u64(o) + 6 + 6u * d > s.size) {
    LzsMemFault(kIpArryIndexInvalid);
    return pad;
  }
  u16 c = 0;
  for (u32 i = 0; i < d; ++i) {
    if (!IpArrayDim(a + 6 + 6 * i, k, extent)) return pad;
    c = u16(k + u32(c) * extent);
  }
  return IpArrayElement(u16(o + 6u + 6u * d + pad), size, c, bit);
}

IP_INLINE void IpSelectArrayInd(auto& c) {
  u8 bit = 0;
  RegRef_g.wOffs = IpSetArrayPointer(c.Far(RegRef_g.hInst), RegRef_g.wOffs, &bit);
  RegRef_g.hInst = u16(RegRef_g.hInst + bit * 8192u);
  TypeAE_g = TypeAEs_g = kIpUndef;
}

// Moves the reference to bit b of the addressed word: byte b / 8, bit number b mod 8 in bits
// 13-15 of the handle. A position above 31, or a reference that carries a bit number already,
// gives 247 and leaves the reference as it is.
IP_INLINE void IpBitRef(u16 h, u16 o, u8 b) {
  if (Error_g) return;
  RegRef_g = {h, o};
  if (b > 31 || RegRef_g.hInst > kInstMask) return LzsMemFault(kIpInvalidBitRef);
  RegRef_g.wOffs = u16(RegRef_g.wOffs + b / 8);
  RegRef_g.hInst = u16(RegRef_g.hInst + b * 8192u);
}

IP_INLINE void IpCreateBitRefNear(auto& c) {
  u16 o = IpCodeWord(c);
  u8 b = IpCodeByte(c);
  IpBitRef(IpCurrInst(), o, b);
}

IP_INLINE void IpCreateBitRefFar(auto& c) {
  u16 n = IpCodeWord(c);
  u16 o = IpCodeWord(c);
  u8 b = IpCodeByte(c);
  IpBitRef(IpNearWord(c, n), o, b);
}

IP_INLINE void IpCreateBitRefByref(auto& c) {
  u16 n = IpCodeWord(c);
  u8 b = IpCodeByte(c);
  u16 h = IpNearWord(c, n);
  u16 o = IpNearWord(c, u16(n + 2));
  IpBitRef(h, o, b);
}

IP_INLINE void IpCreateBitRefInd(auto& c) {
  u8 b = IpCodeByte(c);
  IpBitRef(RegRef_g.hInst, RegRef_g.wOffs, b);
}
