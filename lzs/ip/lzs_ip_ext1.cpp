// Extension set 1: the bit-string functions NOT, SHL, SHR, ROL, ROR and the integer functions
// ABS, MIN, MAX, MOD and NEG of width BIT, 1, 2 and 4 bytes.
//
// The left (or only) operand is the low part of RegAE_g, the right one the low part of RegAEs_g;
// the result replaces the left operand in the low bytes of RegAE_g and the bytes above stay. An
// instruction that consumes a right operand clears TypeAEs_g. None of them raises an error.
//
// Every operation is written so that no operand value reaches undefined host behaviour: shifts
// by the width or more give 0, rotates reduce the count modulo the width, negation works on
// unsigned values (the most negative value stays as it is), and MOD of the most negative value
// by -1 gives 0 without the host's division trap.
#include <bit>
#include <type_traits>

#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_opnd.h"

namespace {

// Unsigned and signed integer of a width in bytes.
template <int W>
using tUns = std::conditional_t<W == 1, u8, std::conditional_t<W == 2, u16, u32>>;
template <int W>
using tSgn = std::make_signed_t<tUns<W>>;
template <int W>
constexpr unsigned kBits = 8 * W;

template <int W>
tUns<W> Left() {
  return tUns<W>(IpAccGet<W>(RegAE_g));
}
template <int W>
tUns<W> Right() {
  return tUns<W>(IpAccGet<W>(RegAEs_g));
}
template <int W>
void Result(tUns<W> v) {
  IpAccSet<W>(RegAE_g, v);
}

// The right operand has been consumed.
u8 Consumed() {
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

// NOT: complement of the low bytes; for BIT the whole byte, so TRUE and FALSE swap.
template <int W>
u8 Not() {
  Result<W>(tUns<W>(~Left<W>()));
  return 0xFF;
}

// SHL, SHR: the count is the low 16 bits of RegAEs_g, unsigned. A count of the width or more
// shifts every bit out and gives 0. SHR is logical for every width.
template <int W, bool ToLeft>
u8 Shift() {
  u16 k = RegAEs_g.w();
  tUns<W> v = Left<W>();
  if (k >= kBits<W>)
    v = 0;
  else
    v = ToLeft ? tUns<W>(v << k) : tUns<W>(v >> k);
  Result<W>(v);
  return Consumed();
}

// ROL, ROR: the count is the low 16 bits of RegAEs_g modulo the width.
template <int W, bool ToLeft>
u8 Rotate() {
  int k = int(RegAEs_g.w() & (kBits<W> - 1));
  Result<W>(ToLeft ? std::rotl(Left<W>(), k) : std::rotr(Left<W>(), k));
  return Consumed();
}

// Two's complement of the value of a width, computed unsigned: the most negative value maps
// onto itself.
template <int W>
tUns<W> Negate(tUns<W> v) {
  return tUns<W>(0u - v);
}

// ABS of a signed value; the most negative value stays unchanged.
template <int W>
u8 Abs() {
  tUns<W> v = Left<W>();
  if (tSgn<W>(v) < 0) Result<W>(Negate<W>(v));
  return 0xFF;
}

// MIN replaces the left operand by the right one when right < left, MAX when left < right.
template <int W, bool Signed, bool Max>
u8 MinMax() {
  tUns<W> l = Left<W>(), r = Right<W>();
  bool take;
  if constexpr (Signed)
    take = Max ? tSgn<W>(l) < tSgn<W>(r) : tSgn<W>(r) < tSgn<W>(l);
  else
    take = Max ? l < r : r < l;
  if (take) Result<W>(r);
  return Consumed();
}

// MOD: 0 for a zero right operand (no error); else the remainder, unsigned, or signed with the
// sign of the left operand (quotient truncated toward zero). The remainder of any value by -1 is
// 0; it is given directly because the most negative value by -1 traps on the host.
template <int W, bool Signed>
u8 Mod() {
  tUns<W> l = Left<W>(), r = Right<W>(), m;
  if (r == 0)
    m = 0;
  else if constexpr (!Signed)
    m = tUns<W>(l % r);
  else if (tSgn<W>(r) == -1)
    m = 0;
  else
    m = tUns<W>(tSgn<W>(l) % tSgn<W>(r));
  Result<W>(m);
  return Consumed();
}

template <int W>
u8 Neg() {
  Result<W>(Negate<W>(Left<W>()));
  return 0xFF;
}

}  // namespace

u8 IpIP_EX_NOT_BIT() { return Not<1>(); }
u8 IpIP_EX_NOT_1() { return Not<1>(); }
u8 IpIP_EX_NOT_2() { return Not<2>(); }
u8 IpIP_EX_NOT_4() { return Not<4>(); }

u8 IpIP_EX_SHL_1() { return Shift<1, true>(); }
u8 IpIP_EX_SHL_2() { return Shift<2, true>(); }
u8 IpIP_EX_SHL_4() { return Shift<4, true>(); }
u8 IpIP_EX_SHR_1() { return Shift<1, false>(); }
u8 IpIP_EX_SHR_2() { return Shift<2, false>(); }
u8 IpIP_EX_SHR_4() { return Shift<4, false>(); }
u8 IpIP_EX_ROL_1() { return Rotate<1, true>(); }
u8 IpIP_EX_ROL_2() { return Rotate<2, true>(); }
u8 IpIP_EX_ROL_4() { return Rotate<4, true>(); }
u8 IpIP_EX_ROR_1() { return Rotate<1, false>(); }
u8 IpIP_EX_ROR_2() { return Rotate<2, false>(); }
u8 IpIP_EX_ROR_4() { return Rotate<4, false>(); }

u8 IpIP_EX_ABS_1_SGN() { return Abs<1>(); }
u8 IpIP_EX_ABS_2_SGN() { return Abs<2>(); }
u8 IpIP_EX_ABS_4_SGN() { return Abs<4>(); }

u8 IpIP_EX_MOD_1() { return Mod<1, false>(); }
u8 IpIP_EX_MOD_1_SGN() { return Mod<1, true>(); }
u8 IpIP_EX_MOD_2() { return Mod<2, false>(); }
u8 IpIP_EX_MOD_2_SGN() { return Mod<2, true>(); }
u8 IpIP_EX_MOD_4() { return Mod<4, false>(); }
u8 IpIP_EX_MOD_4_SGN() { return Mod<4, true>(); }

u8 IpIP_EX_MIN_1() { return MinMax<1, false, false>(); }
u8 IpIP_EX_MIN_1_SGN() { return MinMax<1, true, false>(); }
u8 IpIP_EX_MIN_2() { return MinMax<2, false, false>(); }
u8 IpIP_EX_MIN_2_SGN() { return MinMax<2, true, false>(); }
u8 IpIP_EX_MIN_4() { return MinMax<4, false, false>(); }
u8 IpIP_EX_MIN_4_SGN() { return MinMax<4, true, false>(); }
u8 IpIP_EX_MAX_1() { return MinMax<1, false, true>(); }
u8 IpIP_EX_MAX_1_SGN() { return MinMax<1, true, true>(); }
u8 IpIP_EX_MAX_2() { return MinMax<2, false, true>(); }
u8 IpIP_EX_MAX_2_SGN() { return MinMax<2, true, true>(); }
u8 IpIP_EX_MAX_4() { return MinMax<4, false, true>(); }
u8 IpIP_EX_MAX_4_SGN() { return MinMax<4, true, true>(); }

// NEG_BIT leaves the accumulator as it is.
u8 IpIP_EX_NEG_BIT() { return 0xFF; }
u8 IpIP_EX_NEG_1() { return Neg<1>(); }
u8 IpIP_EX_NEG_2() { return Neg<2>(); }
u8 IpIP_EX_NEG_4() { return Neg<4>(); }
