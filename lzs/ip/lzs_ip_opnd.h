// Operand addressing shared by the instruction families: how NEAR, FAR, BYREF and IND operands
// find their variable, and the load and store rules of every width.
#pragma once
#include "lzs/ip/lzs_ip.h"
#include "lzs/mem/lzs_mem.h"

enum tIpMode : u8 { kModeNear, kModeFar, kModeByref, kModeInd };

// Widths: 1, 2, 4 and 8 bytes, BOOL (one bit of a byte) and ANY (a value with a size word).
constexpr int kWBit = 0;
constexpr int kWAny = -1;

// Where an operand lives. For a BOOL, `mask` selects its bit.
struct tIpOpnd {
  tLzsSpan s;
  u32 off;
  u8 mask;
};

// Resolves the operand at RegIP (consuming its code bytes). For BOOL operands of the FAR, BYREF
// and IND forms the handle word carries the bit number in bits 13-15; other widths use the whole
// word as the instance.
template <tIpMode M, bool Bit>
inline tIpOpnd IpResolve() {
  if constexpr (M == kModeNear) {
    u16 n = LzsMemCodeGetWord();
    return {LzsMemNearSpan(), n, 1};
  } else {
    u16 h, o;
    if constexpr (M == kModeFar) {
      h = LzsMemNearGetWord(LzsMemCodeGetWord());
      o = LzsMemCodeGetWord();
    } else if constexpr (M == kModeByref) {
      u16 n = LzsMemCodeGetWord();
      h = LzsMemNearGetWord(n);
      o = LzsMemNearGetWord(u16(n + 2));
    } else {
      h = RegRef_g.hInst;
      o = RegRef_g.wOffs;
    }
    if constexpr (Bit) return {LzsMemFarSpan(h & kInstMask), o, LzsBitMask(h)};
    return {LzsMemFarSpan(h), o, 1};
  }
}

template <bool Second>
inline tIpAE& IpAcc() {
  if constexpr (Second) return RegAEs_g;
  return RegAE_g;
}
template <bool Second>
inline u8& IpTag() {
  if constexpr (Second) return TypeAEs_g;
  return TypeAE_g;
}

constexpr u8 IpTagOfWidth(int w) {
  return w == kWBit ? kIpBit : w == 1 ? kIpByte : w == 2 ? kIpWord : w == 4 ? kIpDword : w == 8 ? kIp64Bit : kIpAny;
}

// Writes the low `W` bytes of an accumulator; the bytes above keep what they held.
template <int W>
inline void IpAccSet(tIpAE& a, u64 v) {
  if constexpr (W == kWBit || W == 1) a.SetB(u8(v));
  if constexpr (W == 2) a.SetW(u16(v));
  if constexpr (W == 4) a.SetD(u32(v));
  if constexpr (W == 8) a.SetL(v);
}
template <int W>
inline u64 IpAccGet(const tIpAE& a) {
  if constexpr (W == kWBit || W == 1) return a.b();
  if constexpr (W == 2) return a.w();
  if constexpr (W == 4) return a.d();
  if constexpr (W == 8) return a.l();
}

// LD, LDN, LDS, LDNS: accumulator (or second accumulator) := operand, inverted for LDN.
template <tIpMode M, int W, bool Second, bool Not>
inline u8 IpLoad() {
  tIpOpnd o = IpResolve<M, W == kWBit>();
  if constexpr (W == kWAny) {
    LzsSpanGetAny(o.s, o.off, Second);
  } else {
    u64 v = W == kWBit ? LzsSpanGetBit(o.s, o.off, o.mask) : LzsSpanGet<W == kWBit ? 1 : W>(o.s, o.off);
    if constexpr (Not) v = ~v;
    IpAccSet<W>(IpAcc<Second>(), v);
  }
  IpTag<Second>() = IpTagOfWidth(W);
  return 0xFF;
}

// ST, STN: operand := accumulator, inverted for STN. Only ST_IND_ANY touches a tag.
template <tIpMode M, int W, bool Not>
inline u8 IpStore() {
  tIpOpnd o = IpResolve<M, W == kWBit>();
  if constexpr (W == kWAny) {
    LzsSpanSetAny(o.s, o.off);
    if constexpr (M == kModeInd) TypeAE_g = kIpAny;
  } else if constexpr (W == kWBit) {
    u8 v = Not ? u8(~RegAE_g.b()) : RegAE_g.b();
    LzsSpanSetBit(o.s, o.off, o.mask, v & 1);
  } else {
    u64 v = IpAccGet<W>(RegAE_g);
    LzsSpanSet<W>(o.s, o.off, Not ? ~v : v);
  }
  return 0xFF;
}
