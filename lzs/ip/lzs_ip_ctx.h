// The registers an instruction works on: the instruction pointer, the current data segment and
// both accumulators. The run loop holds them in locals (machine registers) and writes them back to
// the register set of lzs_regs.h only where other code needs it; a single step loads them from the
// register set and stores them back around one instruction. Everything else (tags, reference
// register, stacks, ANY accumulators, segment table, the code segment's base and size) is read and
// written in the register set directly: the fewer values the loop holds, the more of them the
// compiler keeps in machine registers.
//
// Instructions are written once, as inline functions of a tIpCtx, for both.
//
// Code operands are read without a test of their own: before an instruction's handler runs, its
// whole length is known to lie in the code (IpDispatch; the run loop's translation).
#pragma once
#include "lzs/mem/lzs_mem.h"

#define IP_INLINE [[gnu::always_inline]] inline

// An accumulator as the loop holds it: its two 32-bit halves apart, so that the narrow views,
// by far the most used, read and write one machine register. The views are those of tIpAE.
struct tIpAcc {
  u32 lo, hi;
  IP_INLINE tIpAcc() = default;
  IP_INLINE explicit tIpAcc(const tIpAE& a) : lo(a.dw1()), hi(a.dw2()) {}
  IP_INLINE tIpAE Whole() const { return tIpAE{l()}; }
  IP_INLINE u8 f() const { return u8(lo); }
  IP_INLINE u8 b() const { return u8(lo); }
  IP_INLINE u16 w() const { return u16(lo); }
  IP_INLINE u32 d() const { return lo; }
  IP_INLINE u64 l() const { return u64(hi) << 32 | lo; }
  IP_INLINE u32 dw1() const { return lo; }
  IP_INLINE u32 dw2() const { return hi; }
  IP_INLINE float r() const { return std::bit_cast<float>(lo); }
  IP_INLINE double lr() const { return std::bit_cast<double>(l()); }
  IP_INLINE void SetB(u8 v) { lo = (lo & ~0xFFu) | v; }
  IP_INLINE void SetW(u16 v) { lo = (lo & ~0xFFFFu) | v; }
  IP_INLINE void SetD(u32 v) { lo = v; }
  IP_INLINE void SetL(u64 v) {
    lo = u32(v);
    hi = u32(v >> 32);
  }
  IP_INLINE void SetR(float v) { lo = std::bit_cast<u32>(v); }
  IP_INLINE void SetLr(double v) { SetL(std::bit_cast<u64>(v)); }
};

// The single step's context: the registers loaded from the register set and stored back around
// one instruction, operands read from the code (after IpDispatch found the whole instruction in
// it), every data access tested where it happens.
//
// The instructions are written against this interface, which the run loop's context
// (lzs_ip_xlat.h) has too: the accumulators ae and aes, Code<N>() for the next operand, Jump(pos),
// the current data segment (Near(), NearHas(), NearWord()) and Far(h) for an instance's data.
// kNearChecked tells that near operands were found inside the data segment before the
// instruction ran, so that their accesses need no test.
struct tIpCtx {
  const u8* pc;  // the next code byte: RegIP in the current code segment
  u8* ds;        // data segment and its size
  u32 dsSize;
  tIpAcc ae, aes;  // RegAE_g, RegAEs_g

  static constexpr bool kNearChecked = false;

  IP_INLINE void Load() {
    pc = IpView_g.cs + RegIP;
    ds = IpView_g.ds;
    dsSize = IpView_g.dsSize;
    ae = tIpAcc(RegAE_g);
    aes = tIpAcc(RegAEs_g);
    IpFar_g.h = tIpFarCache::kNone;
  }
  IP_INLINE void Store() const {
    RegIP = u32(pc - IpView_g.cs);
    RegAE_g = ae.Whole();
    RegAEs_g = aes.Whole();
  }

  // Code operand of N bytes, consumed.
  template <int N>
  IP_INLINE u64 Code() {
    const u8* p = pc;
    pc += N;
    return LeGetN<N>(p);
  }
  // Code position: 0 is the first instruction, any other N the byte N of the segment; a position
  // outside the code stops the run with 254 (lzs_mem.h).
  IP_INLINE void Jump(u16 pos) { pc = IpView_g.cs + LzsMemCodeTarget(pos); }

  IP_INLINE tLzsSpan Near() const { return {ds, dsSize}; }
  IP_INLINE bool NearHas(u32 off, u32 n) const { return LzsSpanReadable(Near(), off, n); }
  // A u16 of the current data (a handle word or a reference's offset); 0 and 250 outside it.
  IP_INLINE u16 NearWord(u32 off) const { return u16(LzsSpanGet<2>(Near(), off)); }
  // Data segment of instance h.
  IP_INLINE tLzsSpan Far(u16 h) { return IpFarSpan(h); }
};

template <int N>
IP_INLINE u64 IpCode(auto& c) {
  return c.template Code<N>();
}
IP_INLINE u8 IpCodeByte(auto& c) { return u8(IpCode<1>(c)); }
IP_INLINE u16 IpCodeWord(auto& c) { return u16(IpCode<2>(c)); }
