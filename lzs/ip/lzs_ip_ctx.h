// The registers an instruction works on, as the run loop keeps them: the instruction pointer, the
// current code and data segments (bases and sizes) and both accumulators with their tags. The run
// loop holds them in locals (machine registers) and writes them back to the register set of
// lzs_regs.h only where other code needs it; a single step loads them from the register set and
// stores them back around one instruction. Everything else (reference register, stacks, ANY
// accumulators, segment table) is read and written in the register set directly.
//
// Instructions are written once, as inline functions of a tIpCtx, for both.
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

struct tIpCtx {
  // Machine-word wide, so that they index code without being widened first.
  u64 ip;           // RegIP
  const u8* cs;     // code segment and its size
  u64 csSize;
  u8* ds;           // data segment and its size
  u32 dsSize;
  tIpAcc ae, aes;   // RegAE_g, RegAEs_g
  u8 tae, taes;     // TypeAE_g, TypeAEs_g

  // From the register set: after a run starts and after anything that may change it.
  IP_INLINE void Load() {
    ip = RegIP;
    cs = IpView_g.cs;
    csSize = IpView_g.csSize;
    ds = IpView_g.ds;
    dsSize = IpView_g.dsSize;
    ae = tIpAcc(RegAE_g);
    aes = tIpAcc(RegAEs_g);
    tae = TypeAE_g;
    taes = TypeAEs_g;
  }
  // Back into the register set. The segments are not written: no instruction that works on a
  // tIpCtx changes the current instance.
  IP_INLINE void Store() const {
    RegIP = u32(ip);
    RegAE_g = ae.Whole();
    RegAEs_g = aes.Whole();
    TypeAE_g = tae;
    TypeAEs_g = taes;
  }

  tLzsSpan Near() const { return {ds, dsSize}; }
};

// Code operand of N bytes at the instruction pointer, consumed; 0 and 254 behind the end of the
// code, the pointer then staying where it was.
template <int N>
IP_INLINE u64 IpCode(tIpCtx& c) {
  return LzsMemCodeGetIn<N>(c.ip, c.cs, c.csSize);
}
IP_INLINE u8 IpCodeByte(tIpCtx& c) { return u8(IpCode<1>(c)); }
IP_INLINE u16 IpCodeWord(tIpCtx& c) { return u16(IpCode<2>(c)); }

// Code position: 0 is the first instruction, any other N the byte N of the segment. The first
// instruction's position is taken from the view in memory: fewer locals keep the loop's hot
// registers out of memory.
IP_INLINE void IpSetPos(tIpCtx& c, u16 pos) { LzsMemCodeSetPosIn(c.ip, pos, IpView_g.csFirst, IpView_g.csLen); }
