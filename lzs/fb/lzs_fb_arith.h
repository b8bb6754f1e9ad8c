// Arithmetic and move functions of table 1: MOVE, ADD, SUB, MUL, DIV, MOD of the integer types and
// REAL, EXPT with a REAL base, ABS. A failed operation is reported through ENO and the result (0,
// or left unchanged where the INT and UINT group says so); nothing here stops the task.
//
// Integer results are computed in a wider type and checked against the target's range, so no
// operation overflows; a zero divisor and the most negative value divided by -1 are decided
// before dividing.
#pragma once
#include <cerrno>
#include <cmath>
#include <limits>

#include "lzs/fb/lzs_fb_frame.h"

namespace fb {

template <class V>
constexpr bool kSigned = std::numeric_limits<V>::is_signed;

// The exact value x as V, or a failure when it does not fit.
template <class V, class W>
inline Res<V> Fit(W x) {
  if (x < W(std::numeric_limits<V>::min()) || x > W(std::numeric_limits<V>::max())) return {V{}, Out::kFail};
  return {V(x), Out::kOk};
}
template <class V>
using Wide = std::conditional_t<kSigned<V>, std::int64_t, u64>;

// A REAL result fails when it is infinite; NaN passes.
inline Res<float> FailIfInf(float r) {
  if (std::isinf(r)) return {0.0f, Out::kFail};
  return {r, Out::kOk};
}

// The check after a REAL computation whose errno was cleared before: a range error or an
// infinite result gives 0.0, with ENO FALSE only when the result was infinite (an underflow
// reported as a range error keeps ENO TRUE); then a domain error gives 0.0 with ENO FALSE.
// errno is left cleared.
inline void WrapperCheckForMathError(float* out, u8* eno, u32 tmp) {
  bool inf = (tmp & 0x7FFFFFFF) == 0x7F800000;
  if (errno == ERANGE || inf) {
    *out = 0.0f;
    if (inf) *eno = 0;
    errno = 0;
  }
  if (errno == EDOM) {
    *eno = 0;
    *out = 0.0f;
    errno = 0;
  }
}
inline Res<float> MathChecked(float r) {
  u8 eno = 0xFF;
  WrapperCheckForMathError(&r, &eno, std::bit_cast<u32>(r));
  return {r, eno ? Out::kOk : Out::kFail};
}

// SINT sums and differences wrap modulo 256 and never fail. UINT: a sum of two inputs of 32768
// or more leaves the result unchanged.
struct Add {
  template <class V>
  static Res<V> Do(V a, V b) {
    if constexpr (std::is_same_v<V, std::int8_t>) return {V(u8(a + b)), Out::kOk};
    if constexpr (std::is_same_v<V, u16>)
      if (a >= 32768 && b >= 32768) return {V{}, Out::kKeep};
    return Fit<V>(std::int64_t(a) + std::int64_t(b));
  }
  static Res<float> Do(float a, float b) { return FailIfInf(a + b); }
};
struct Sub {
  template <class V>
  static Res<V> Do(V a, V b) {
    if constexpr (std::is_same_v<V, std::int8_t>) return {V(u8(a - b)), Out::kOk};
    return Fit<V>(std::int64_t(a) - std::int64_t(b));
  }
  static Res<float> Do(float a, float b) { return FailIfInf(a - b); }
};
// Every integer product that does not fit its type fails.
struct Mul {
  template <class V>
  static Res<V> Do(V a, V b) {
    return Fit<V>(Wide<V>(a) * Wide<V>(b));
  }
  static Res<float> Do(float a, float b) {
    errno = 0;
    return MathChecked(a * b);
  }
};
// A zero divisor leaves an INT result unchanged and fails every other type. The most negative
// value divided by -1 gives -128 for SINT (cut to 8 bits) and fails INT and DINT.
struct Div {
  template <class V>
  static Res<V> Do(V a, V b) {
    if (b == 0) return {V{}, std::is_same_v<V, i16> ? Out::kKeep : Out::kFail};
    if constexpr (kSigned<V>)
      if (a == std::numeric_limits<V>::min() && b == V(-1))
        return std::is_same_v<V, std::int8_t> ? Res<V>{a, Out::kOk} : Res<V>{V{}, Out::kFail};
    return {V(a / b), Out::kOk};
  }
  // A divisor below 2^-23 in magnitude fails without dividing.
  static Res<float> Do(float a, float b) {
    if (std::fabs(b) < 1.1920929e-7f) return {0.0f, Out::kFail};
    return FailIfInf(a / b);
  }
};
// Remainder with the sign of IN1; any value mod -1 is 0.
struct Mod {
  template <class V>
  static Res<V> Do(V a, V b) {
    if (b == 0) return {V{}, std::is_same_v<V, i16> ? Out::kKeep : Out::kFail};
    if constexpr (kSigned<V>)
      if (b == V(-1)) return {V{}, Out::kOk};
    return {V(a % b), Out::kOk};
  }
};

// IN1 op IN2 of type T with ENO discipline E.
template <class Op, Ty T, Eno E = Eno::kAlways>
struct Arith {
  using S = Shape<T, T, T>;
  static u8 Run() {
    u8* f = Frame();
    C<T> a = Get<T>(f, S::In_(0)), b = Get<T>(f, S::In_(1));
    PutResult<T, E>(f, Op::Do(a, b));
    return kIecOK;
  }
};

// MOVE: IN copied; the INT and UINT moves never write ENO.
template <Ty T, Eno E = Eno::kAlways>
struct Move {
  using S = Shape<T, T>;
  static u8 Run() {
    u8* f = Frame();
    PutResult<T, E>(f, {Get<T>(f, S::In_(0)), Out::kOk});
    return kIecOK;
  }
};

// ABS: the most negative integer fails; REAL clears the sign bit only when IN < 0 (-0.0 and NaN
// pass unchanged).
template <Ty T>
struct Abs {
  using S = Shape<T, T>;
  static u8 Run() {
    u8* f = Frame();
    C<T> v = Get<T>(f, S::In_(0));
    Res<C<T>> r{v, Out::kOk};
    if constexpr (T == Ty::Real) {
      if (v < 0.0f) r.v = std::bit_cast<float>(std::bit_cast<u32>(v) & 0x7FFFFFFF);
    } else if (v == std::numeric_limits<C<T>>::min()) {
      r = {C<T>{}, Out::kFail};
    } else if (v < 0) {
      r.v = C<T>(-v);
    }
    PutResult<T, Eno::kAlways>(f, r);
    return kIecOK;
  }
};

// EXPT: REAL base IN1, exponent IN2 of type E, computed in double precision. Refused: a base of
// 0.0 with an exponent of 0 (unsigned) or at most 0 (signed and REAL); with a REAL exponent every
// negative base.
template <Ty E>
struct Expt {
  using S = Shape<Ty::Real, Ty::Real, E>;
  static u8 Run() {
    u8* f = Frame();
    float base = Get<Ty::Real>(f, S::In_(0));
    C<E> e = Get<E>(f, S::In_(1));
    bool refused;
    if constexpr (E == Ty::Real)
      refused = base < 0.0f || (base == 0.0f && e <= 0.0f);
    else if constexpr (kSigned<C<E>>)
      refused = base == 0.0f && e <= 0;
    else
      refused = base == 0.0f && e == 0;
    Res<float> r{0.0f, Out::kFail};
    if (!refused) {
      errno = 0;
      r = MathChecked(float(std::pow(double(base), double(e))));
    }
    PutResult<Ty::Real, Eno::kAlways>(f, r);
    return kIecOK;
  }
};

}  // namespace fb
