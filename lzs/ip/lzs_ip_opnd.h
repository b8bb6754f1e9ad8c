// Operand addressing shared by the instruction families: how NEAR, FAR, BYREF and IND operands
// find their variable, and the load and store rules of every width.
#pragma once
#include "lzs/ip/lzs_ip.h"
#include "lzs/ip/lzs_ip_ctx.h"

enum tIpMode : u8 { kModeNear, kModeFar, kModeByref, kModeInd };

// Widths: 1, 2, 4 and 8 bytes, BOOL (one bit of a byte) and ANY (a value with a size word).
constexpr int kWBit = 0;
constexpr int kWAny = -1;

// Where an operand lives. For a BOOL, `mask` selects its bit. `checked`: the operand was found
// inside its segment before the instruction ran, so its accesses need no test.
struct tIpOpnd {
  tLzsSpan s;
  u32 off;
  u8 mask;
  bool checked;
};

IP_INLINE tIpOpnd IpNoOperand() {
  LzsMemFault(kIpArryIndexInvalid);
  return {{nullptr, 0}, 0, 0, false};
}

// A u16 of the current data (a handle word or a reference's offset).
IP_INLINE u16 IpNearWord(const auto& c, u32 off) { return c.NearWord(off); }

// Resolves the operand at the instruction pointer (consuming its code bytes). For BOOL operands
// of the FAR, BYREF and IND forms the handle word carries the bit number in bits 13-15; other
// widths use the whole word as the instance. A handle word or reference pair outside the data
// gives 250 and an operand in no segment, so that nothing is read or written.
template <tIpMode M, bool Bit>
IP_INLINE tIpOpnd IpResolve(auto& c) {
  if constexpr (M == kModeNear) {
    u16 n = IpCodeWord(c);
    return {c.Near(), n, 1, c.kNearChecked};
  } else {
    u16 h, o;
    if constexpr (M == kModeFar) {
      u16 n = IpCodeWord(c);
      o = IpCodeWord(c);
      if (!c.NearHas(n, 2)) return IpNoOperand();
      h = LeGet16(c.ds + n);
    } else if constexpr (M == kModeByref) {
      u16 n = IpCodeWord(c);
      if (!c.NearHas(n, 4)) return IpNoOperand();
      h = LeGet16(c.ds + n);
      o = LeGet16(c.ds + n + 2);
    } else {
      h = RegRef_g.hInst;
      o = RegRef_g.wOffs;
    }
    if constexpr (Bit) return {c.Far(h & kInstMask), o, LzsBitMask(h), false};
    return {c.Far(h), o, 1, false};
  }
}

template <bool Second>
IP_INLINE tIpAcc& IpAcc(auto& c) {
  if constexpr (Second) return c.aes;
  return c.ae;
}
template <bool Second>
IP_INLINE u8& IpTag() {
  if constexpr (Second) return TypeAEs_g;
  return TypeAE_g;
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

// Whether the operand's N bytes lie in its segment (for a store: behind the segment's header);
// 250 otherwise. The instructions return at once after a violation, so that the run loop's test
// for an error follows only that path.
template <int N>
IP_INLINE bool IpReadable(const tIpOpnd& o) {
  if (o.checked || __builtin_expect(LzsSpanReadable(o.s, o.off, N), 1)) return true;
  LzsMemFault(kIpArryIndexInvalid);
  return false;
}
template <int N>
IP_INLINE bool IpWritable(const tIpOpnd& o) {
  if (o.checked || __builtin_expect(LzsSpanWritable(o.s, o.off, N), 1)) return true;
  LzsMemFault(kIpArryIndexInvalid);
  return false;
}

// Little-endian value of N bytes (N = 1, 2, 4, 8) at an operand known to lie in its segment.
template <int N>
IP_INLINE u64 IpGet(const tIpOpnd& o) {
  const u8* p = o.s.p + o.off;
  return LeGetN<N>(p);
}
// A store into a segment never changes Error_g, a kernel variable outside the arena. Said to the
// compiler, which otherwise takes every byte store for a possible change of it, the run loop's
// test for an error after a store folds away.
template <class F>
IP_INLINE void IpSegmentStore(F store) {
  const u8 e = Error_g;
  store();
  if (Error_g != e) __builtin_unreachable();
}
template <int N>
IP_INLINE void IpPut(const tIpOpnd& o, u64 v) {
  u8* p = o.s.p + o.off;
  IpSegmentStore([&] { LeSetN<N>(p, v); });
}
IP_INLINE void IpPutBit(const tIpOpnd& o, bool set) {
  u8* p = o.s.p + o.off;
  IpSegmentStore([&] { *p = set ? u8(*p | o.mask) : u8(*p & ~o.mask); });
}

// LD, LDN, LDS, LDNS: accumulator (or second accumulator) := operand, inverted for LDN.
template <tIpMode M, int W, bool Second, bool Not>
IP_INLINE void IpLoad(auto& c) {
  tIpOpnd o = IpResolve<M, W == kWBit>(c);
  if constexpr (W == kWAny) {
    LzsSpanGetAny(o.s, o.off, Second);
  } else {
    constexpr int N = W == kWBit ? 1 : W;
    if (!IpReadable<N>(o)) return;
    u64 v = IpGet<N>(o);
    if constexpr (W == kWBit) v = (v & o.mask) ? 0xFF : 0;
    if constexpr (Not) v = ~v;
    IpAccSet<W>(IpAcc<Second>(c), v);
  }
  IpTag<Second>() = IpTagOfWidth(W);
}

// ST, STN: operand := accumulator, inverted for STN. Only ST_IND_ANY touches a tag.
template <tIpMode M, int W, bool Not>
IP_INLINE void IpStore(auto& c) {
  tIpOpnd o = IpResolve<M, W == kWBit>(c);
  if constexpr (W == kWAny) {
    LzsSpanSetAny(o.s, o.off);
    if constexpr (M == kModeInd) TypeAE_g = kIpAny;
  } else if constexpr (W == kWBit) {
    if (!IpWritable<1>(o)) return;
    u8 v = Not ? u8(~c.ae.b()) : c.ae.b();
    IpPutBit(o, v & 1);
  } else {
    if (!IpWritable<W>(o)) return;
    u64 v = IpAccGet<W>(c.ae);
    IpPut<W>(o, Not ? ~v : v);
  }
}

// Constants: immediates of 1, 2, 4 or 8 bytes or of ANY size, TRUE and FALSE.
template <bool Second, int W>
IP_INLINE void IpLoadConst(auto& c) {
  if constexpr (W == kWAny) {
    // The ANY constant is copied through the code accessor of the register set (only the single
    // step runs this instruction).
    RegIP = u32(c.pc - IpView_g.cs);
    LzsMemCodeGetAny(Second);
    c.pc = IpView_g.cs + RegIP;
  } else {
    IpAccSet<W>(IpAcc<Second>(c), IpCode<W>(c));
  }
  IpTag<Second>() = IpTagOfWidth(W);
}
template <bool Second>
IP_INLINE void IpLoadBool(auto& c, bool v) {
  IpAcc<Second>(c).SetB(v ? 0xFF : 0);
  IpTag<Second>() = kIpBit;
}

// S and R set or clear a BOOL when the accumulator's low byte is nonzero (the whole byte, not
// bit 0); the operand's code bytes are consumed either way.
template <tIpMode M, bool Set>
IP_INLINE void IpSetReset(auto& c) {
  tIpOpnd o = IpResolve<M, true>(c);
  if (c.ae.b() && IpWritable<1>(o)) IpPutBit(o, Set);
}
