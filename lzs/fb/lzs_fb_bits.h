// Bit-string and selection functions of table 1: SHL, SHR, ROL, ROR, AND, OR, XOR, MAX, MIN and
// LIMIT. All write ENO on every call except the LIMIT of the INT and UINT group; only LIMIT fails.
#pragma once
#include "lzs/fb/lzs_fb_frame.h"
#include "lzs/lib/lzs_lib.h"

namespace fb {

// ---- shifts and rotations: IN of type T, a UINT count N behind it ----

enum class Sh : u8 { kShl, kShr, kRol, kRor };

template <Sh K, Ty T>
struct Shift {
  using S = Shape<T, T, Ty::Uint>;
  static u8 Run() {
    u8* f = Frame();
    C<T> in = Get<T>(f, S::In_(0));
    C<T> r;
    if constexpr (T == Ty::Bool) {
      // A shifted BOOL is IN only for N = 0; a rotated BOOL is always IN.
      r = K == Sh::kRol || K == Sh::kRor || Get<Ty::Uint>(f, S::In_(1)) == 0 ? in : C<T>{};
    } else {
      constexpr u32 w = 8 * TyInfo<T>::kSize;
      u32 n = Get<Ty::Uint>(f, S::In_(1));
      u32 v = in;
      if constexpr (K == Sh::kShl) r = C<T>(n < w ? v << n : 0);
      if constexpr (K == Sh::kShr) r = C<T>(n < w ? v >> n : 0);
      n &= w - 1;
      if constexpr (K == Sh::kRol) r = C<T>(n ? (v << n) | (v >> (w - n)) : v);
      if constexpr (K == Sh::kRor) r = C<T>(n ? (v >> n) | (v << (w - n)) : v);
    }
    PutResult<T, Eno::kAlways>(f, {r, Out::kOk});
    return kIecOK;
  }
};

// ---- logic: bit by bit; a BOOL combines its 0 and 0xFF values ----

enum class Lg : u8 { kAnd, kOr, kXor };

template <Lg K, Ty T>
struct Logic {
  using S = Shape<T, T, T>;
  static u8 Run() {
    u8* f = Frame();
    C<T> a = Get<T>(f, S::In_(0)), b = Get<T>(f, S::In_(1));
    C<T> r = K == Lg::kAnd ? C<T>(a & b) : K == Lg::kOr ? C<T>(a | b) : C<T>(a ^ b);
    PutResult<T, Eno::kAlways>(f, {r, Out::kOk});
    return kIecOK;
  }
};

// ---- selection ----
//
// Values are compared by their type: BOOL as FALSE 0 < TRUE 0xFF, unsigned and signed integers and
// TIME as numbers, REAL as IEEE single (every comparison with NaN is false), STRING by lzs_strcmp on
// copies of at most 32 characters.

template <Ty T>
struct Sel {
  using V = C<T>;
  static V Get_(const u8* f, u16 off) { return Get<T>(f, off); }
  static bool Lt(V a, V b) { return a < b; }
  static bool Le(V a, V b) { return a <= b; }
  static void Put_(u8* f, V v) { Put<T>(f, kResultOff, v); }
  static void Zero(u8* f) { Put<T>(f, kResultOff, V{}); }
};
template <>
struct Sel<Ty::String> {
  using V = Text;
  static V Get_(const u8* f, u16 off) { return GetText(f, off); }
  static bool Lt(const V& a, const V& b) { return lzs_strcmp(a.c, b.c) < 0; }
  static bool Le(const V& a, const V& b) { return lzs_strcmp(a.c, b.c) <= 0; }
  static void Put_(u8* f, const V& v) { PutText(f, v.c); }
  static void Zero(u8* f) { PutText(f, ""); }
};

// MAX gives IN2 when IN1 < IN2, MIN gives IN2 when IN2 < IN1; otherwise both give IN1.
template <bool Max, Ty T>
struct MaxMin {
  using S = Shape<T, T, T>;
  static u8 Run() {
    u8* f = Frame();
    auto a = Sel<T>::Get_(f, S::In_(0));
    auto b = Sel<T>::Get_(f, S::In_(1));
    bool second = Max ? Sel<T>::Lt(a, b) : Sel<T>::Lt(b, a);
    Sel<T>::Put_(f, second ? b : a);
    PutEno(f, true);
    return kIecOK;
  }
};

// LIMIT(MN, IN, MX): MX when IN > MX, else MN when IN < MN, else IN. When MN <= MX does not hold
// it fails: result 0 (the empty text), or for the INT and UINT group result unchanged with ENO
// FALSE and ENO otherwise not written. A NaN bound therefore fails and a NaN input passes.
template <Ty T, Eno E = Eno::kAlways>
struct Limit {
  using S = Shape<T, T, T, T>;
  static u8 Run() {
    u8* f = Frame();
    using L = Sel<T>;
    auto mn = L::Get_(f, S::In_(0));
    auto in = L::Get_(f, S::In_(1));
    auto mx = L::Get_(f, S::In_(2));
    if (!L::Le(mn, mx)) {
      if constexpr (E == Eno::kAlways) L::Zero(f);
      PutEno(f, false);
      return kIecOK;
    }
    L::Put_(f, L::Lt(mx, in) ? mx : L::Lt(in, mn) ? mn : in);
    if constexpr (E == Eno::kAlways) PutEno(f, true);
    return kIecOK;
  }
};

}  // namespace fb
