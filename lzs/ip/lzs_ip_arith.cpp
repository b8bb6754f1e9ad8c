// Arithmetic, logic and comparison instructions. The left operand is in RegAE_g, the right one
// in RegAEs_g; the result replaces the low bytes of the left operand and the bytes above stay.
// Every instruction that completes clears TypeAEs_g, the right operand having been consumed.
#include <cmath>
#include <cstdint>
#include <functional>

#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_opnd.h"

// Operand of width W (1, 2, 4 bytes, or the BOOL byte), unsigned or as a two's-complement value.
template <int W>
static u32 Uns(const tIpAE& a) {
  return u32(IpAccGet<W>(a));
}
template <int W>
static i32 Sgn(const tIpAE& a) {
  if constexpr (W == 1) return std::int8_t(a.b());
  if constexpr (W == 2) return std::int16_t(a.w());
  if constexpr (W == 4) return std::int32_t(a.d());
}

template <int W>
static u8 Result(u32 v) {
  IpAccSet<W>(RegAE_g, v);
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

// AND, OR, XOR (the whole low byte for BIT) and ADD, SUB, MUL modulo 2^(8W): the signed and
// unsigned members give the same bits. The operation runs on u32, so it never overflows.
template <int W, class F>
static u8 IntOp(F f) {
  return Result<W>(f(Uns<W>(RegAE_g), Uns<W>(RegAEs_g)));
}

// DIV truncates toward zero. A zero divisor (its low W bytes) gives 251 and changes nothing, not
// even the tags. The signed quotient is formed in 64 bits, so that the most negative value
// divided by -1 gives the most negative value again once cut to the width, without a host trap.
template <int W, bool Signed>
static u8 IntDiv() {
  if (Uns<W>(RegAEs_g) == 0) {
    LzsMemFault(kIpDivisionByZero);
    return 0xFF;
  }
  if constexpr (Signed) return Result<W>(u32(std::int64_t(Sgn<W>(RegAE_g)) / Sgn<W>(RegAEs_g)));
  return Result<W>(Uns<W>(RegAE_g) / Uns<W>(RegAEs_g));
}

// REAL: IEEE single precision, rounding to nearest; infinities and NaN are stored as computed.
template <class F>
static u8 RealOp(F f) {
  RegAE_g.SetR(f(RegAE_g.r(), RegAEs_g.r()));
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

// A REAL divisor below the single-precision epsilon (2^-23) in magnitude counts as zero.
static u8 RealDiv() {
  if (std::fabs(RegAEs_g.r()) < 0x1p-23f) {
    LzsMemFault(kIpDivisionByZero);
    return 0xFF;
  }
  return RealOp(std::divides<float>());
}

// Comparisons write TRUE (0xFF) or FALSE into the low byte and tag the accumulator BOOL.
static u8 Compare(bool v) {
  RegAE_g.SetB(v ? 0xFF : 0);
  TypeAE_g = kIpBit;
  TypeAEs_g = kIpUndef;
  return 0xFF;
}
// BOOL: only bit 0 counts, FALSE below TRUE.
template <class C>
static u8 CmpBit(C c) {
  return Compare(c(RegAE_g.b() & 1, RegAEs_g.b() & 1));
}
template <int W, class C>
static u8 CmpUns(C c) {
  return Compare(c(Uns<W>(RegAE_g), Uns<W>(RegAEs_g)));
}
template <int W, class C>
static u8 CmpSgn(C c) {
  return Compare(c(Sgn<W>(RegAE_g), Sgn<W>(RegAEs_g)));
}
// REAL: IEEE comparison; every comparison with a NaN is FALSE.
template <class C>
static u8 CmpReal(C c) {
  return Compare(c(RegAE_g.r(), RegAEs_g.r()));
}

#define IP_LOGIC(OP, F)                                      \
  u8 IpIP_OP_##OP##_BIT() { return IntOp<kWBit>(F<u32>()); } \
  u8 IpIP_OP_##OP##_1() { return IntOp<1>(F<u32>()); }       \
  u8 IpIP_OP_##OP##_2() { return IntOp<2>(F<u32>()); }       \
  u8 IpIP_OP_##OP##_4() { return IntOp<4>(F<u32>()); }

IP_LOGIC(AND, std::bit_and)
IP_LOGIC(OR, std::bit_or)
IP_LOGIC(XOR, std::bit_xor)

#define IP_ARITH(OP, F)                                      \
  u8 IpIP_OP_##OP##_1() { return IntOp<1>(F<u32>()); }       \
  u8 IpIP_OP_##OP##_1_SGN() { return IntOp<1>(F<u32>()); }   \
  u8 IpIP_OP_##OP##_2() { return IntOp<2>(F<u32>()); }       \
  u8 IpIP_OP_##OP##_2_SGN() { return IntOp<2>(F<u32>()); }   \
  u8 IpIP_OP_##OP##_4() { return IntOp<4>(F<u32>()); }       \
  u8 IpIP_OP_##OP##_4_SGN() { return IntOp<4>(F<u32>()); }   \
  u8 IpIP_OP_##OP##_FLOAT() { return RealOp(F<float>()); }

IP_ARITH(ADD, std::plus)
IP_ARITH(SUB, std::minus)
IP_ARITH(MUL, std::multiplies)

u8 IpIP_OP_DIV_1() { return IntDiv<1, false>(); }
u8 IpIP_OP_DIV_1_SGN() { return IntDiv<1, true>(); }
u8 IpIP_OP_DIV_2() { return IntDiv<2, false>(); }
u8 IpIP_OP_DIV_2_SGN() { return IntDiv<2, true>(); }
u8 IpIP_OP_DIV_4() { return IntDiv<4, false>(); }
u8 IpIP_OP_DIV_4_SGN() { return IntDiv<4, true>(); }
u8 IpIP_OP_DIV_FLOAT() { return RealDiv(); }

#define IP_ORDER(OP, C)                                    \
  u8 IpIP_OP_##OP##_BIT() { return CmpBit(C()); }          \
  u8 IpIP_OP_##OP##_1() { return CmpUns<1>(C()); }         \
  u8 IpIP_OP_##OP##_1_SGN() { return CmpSgn<1>(C()); }     \
  u8 IpIP_OP_##OP##_2() { return CmpUns<2>(C()); }         \
  u8 IpIP_OP_##OP##_2_SGN() { return CmpSgn<2>(C()); }     \
  u8 IpIP_OP_##OP##_4() { return CmpUns<4>(C()); }         \
  u8 IpIP_OP_##OP##_4_SGN() { return CmpSgn<4>(C()); }     \
  u8 IpIP_OP_##OP##_FLOAT() { return CmpReal(C()); }

IP_ORDER(GT, std::greater<>)
IP_ORDER(GE, std::greater_equal<>)
IP_ORDER(LE, std::less_equal<>)
IP_ORDER(LT, std::less<>)

// EQ and NE compare bit patterns; REAL values go through the 4-byte members (0.0 and -0.0 differ).
#define IP_EQUALITY(OP, C)                         \
  u8 IpIP_OP_##OP##_BIT() { return CmpBit(C()); }  \
  u8 IpIP_OP_##OP##_1() { return CmpUns<1>(C()); } \
  u8 IpIP_OP_##OP##_2() { return CmpUns<2>(C()); } \
  u8 IpIP_OP_##OP##_4() { return CmpUns<4>(C()); }

IP_EQUALITY(EQ, std::equal_to<>)
IP_EQUALITY(NE, std::not_equal_to<>)
