// Operand addressing shared by the instruction families: how NEAR, FAR, BYREF and IND operands
// find their variable, and the load and store rules of every width.
#pragma once
#include "lzs/ip/lzs_ip.h"
#include "lzs/ip/lzs_ip_ctx.h"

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

// A u16 of the current data (a handle word or a reference's offset).
IP_INLINE u16 IpNearWord(const tIpCtx& c, u32 off) { return u16(LzsSpanGet<2>(c.Near(), off)); }

// Resolves the operand at the instruction pointer (consuming its code bytes). For BOOL operands
// of the FAR, BYREF and IND forms the handle word carries the bit number in bits 13-15; other
// widths use the whole word as the instance.
template <tIpMode M, bool Bit>
IP_INLINE tIpOpnd IpResolve(tIpCtx& c) {
  if constexpr (M == kModeNear) {
    u16 n = IpCodeWord(c);
    return {c.Near(), n, 1};
  } else {
    u16 h, o;
    if constexpr (M == kModeFar) {
      h = IpNearWord(c, IpCodeWord(c));
      o = IpCodeWord(c);
    } else if constexpr (M == kModeByref) {
      u16 n = IpCodeWord(c);
      h = IpNearWord(c, n);
      o = IpNearWord(c, u16(n + 2));
    } else {
      h = RegRef_g.hInst;
      o = RegRef_g.wOffs;
    }
    if constexpr (Bit) return {LzsMemFarSpan(h & kInstMask), o, LzsBitMask(h)};
    return {LzsMemFarSpan(h), o, 1};
  }
}

template <bool Second>
IP_INLINE tIpAcc& IpAcc(tIpCtx& c) {
  if constexpr (Second) return c.aes;
  return c.ae;
}
template <bool Second>
IP_INLINE u8& IpTag(tIpCtx& c) {
  if constexpr (Second) return c.taes;
  return c.tae;
}

constexpr u8 IpTagOfWidth(int w) {
  return w == kWBit ? kIpBit : w == 1 ? kIpByte : w == 2 ? kIpWord : w == 4 ? kIpDword : w == 8 ? kIp64Bit : kIpAny;
}

// Writes the low `W` bytes of an accumulator; the bytes above keep what they held.
template <int W>
IP_INLINE void IpAccSet(tIpAcc& a, u64 v) {
  if constexpr (W == kWBit || W == 1) a.SetB(u8(v));
  if constexpr (W == 2) a.SetW(u16(v));
  if constexpr (W == 4) a.SetD(u32(v));
  if constexpr (W == 8) a.SetL(v);
}
template <int W>
IP_INLINE u64 IpAccGet(const tIpAcc& a) {
  if constexpr (W == kWBit || W == 1) return a.b();
  if constexpr (W == 2) return a.w();
  if constexpr (W == 4) return a.d();
  if constexpr (W == 8) return a.l();
}

// LD, LDN, LDS, LDNS: accumulator (or second accumulator) := operand, inverted for LDN.
template <tIpMode M, int W, bool Second, bool Not>
IP_INLINE void IpLoad(tIpCtx& c) {
  tIpOpnd o = IpResolve<M, W == kWBit>(c);
  if constexpr (W == kWAny) {
    LzsSpanGetAny(o.s, o.off, Second);
  } else {
    u64 v = W == kWBit ? LzsSpanGetBit(o.s, o.off, o.mask) : LzsSpanGet<W == kWBit ? 1 : W>(o.s, o.off);
    if constexpr (Not) v = ~v;
    IpAccSet<W>(IpAcc<Second>(c), v);
  }
  IpTag<Second>(c) = IpTagOfWidth(W);
}

// ST, STN: operand := accumulator, inverted for STN. Only ST_IND_ANY touches a tag.
template <tIpMode M, int W, bool Not>
IP_INLINE void IpStore(tIpCtx& c) {
  tIpOpnd o = IpResolve<M, W == kWBit>(c);
  if constexpr (W == kWAny) {
    LzsSpanSetAny(o.s, o.off);
    if constexpr (M == kModeInd) c.tae = kIpAny;
  } else if constexpr (W == kWBit) {
    u8 v = Not ? u8(~c.ae.b()) : c.ae.b();
    LzsSpanSetBit(o.s, o.off, o.mask, v & 1);
  } else {
    u64 v = IpAccGet<W>(c.ae);
    LzsSpanSet<W>(o.s, o.off, Not ? ~v : v);
  }
}

// Constants: immediates of 1, 2, 4 or 8 bytes or of ANY size, TRUE and FALSE.
template <bool Second, int W>
IP_INLINE void IpLoadConst(tIpCtx& c) {
  if constexpr (W == kWAny) {
    // The ANY constant is copied through the code accessor of the register set.
    RegIP = u32(c.ip);
    LzsMemCodeGetAny(Second);
    c.ip = RegIP;
  } else {
    u64 v = IpCode<W>(c);
    if (W == 8 && Error_g) return;  // constant cut off at the end of the code
    IpAccSet<W>(IpAcc<Second>(c), v);
  }
  IpTag<Second>(c) = IpTagOfWidth(W);
}
template <bool Second>
IP_INLINE void IpLoadBool(tIpCtx& c, bool v) {
  IpAcc<Second>(c).SetB(v ? 0xFF : 0);
  IpTag<Second>(c) = kIpBit;
}

// S and R set or clear a BOOL when the accumulator's low byte is nonzero (the whole byte, not
// bit 0); the operand's code bytes are consumed either way.
template <tIpMode M, bool Set>
IP_INLINE void IpSetReset(tIpCtx& c) {
  tIpOpnd o = IpResolve<M, true>(c);
  if (c.ae.b()) LzsSpanSetBit(o.s, o.off, o.mask, Set);
}
