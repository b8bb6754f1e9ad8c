// STRING and REAL math functions of table 1: LEN, LEFT, RIGHT, CONCAT, FIND, and SQRT, LN, LOG,
// EXP, SIN, COS, TAN, ASIN, ACOS, ATAN. STRING inputs are copies of at most 32 characters; a
// STRING result never exceeds 32 characters. All write ENO on every call.
#pragma once
#include <cmath>

#include "lzs/fb/lzs_fb_arith.h"
#include "lzs/lib/lzs_lib.h"

namespace fb {

struct Len {
  using S = Shape<Ty::Int, Ty::String>;
  static u8 Run() {
    u8* f = Frame();
    PutResult<Ty::Int, Eno::kAlways>(f, {i16(lzs_strlen(GetText(f, S::In_(0)).c)), Out::kOk});
    return kIecOK;
  }
};

// LEFT and RIGHT with a length L of type T; a negative L fails with the empty text.
template <bool Left, Ty T>
struct Part {
  using S = Shape<Ty::String, Ty::String, T>;
  static u8 Run() {
    u8* f = Frame();
    Text t = GetText(f, S::In_(0));
    std::int64_t l = Get<T>(f, S::In_(1));
    if (l < 0) {
      PutText(f, "");
      PutEno(f, false);
      return kIecOK;
    }
    const char* r = t.c;
    if (Left) {
      // The first L characters; a NUL already earlier keeps the shorter text.
      if (l <= std::int64_t(kTextMax)) t.c[l] = 0;
    } else {
      std::int64_t len = lzs_strlen(t.c);
      if (l <= len) r = t.c + (len - l);
    }
    PutText(f, r);
    PutEno(f, true);
    return kIecOK;
  }
};

// IN1 followed by IN2, cut after 32 characters.
struct Concat {
  using S = Shape<Ty::String, Ty::String, Ty::String>;
  static u8 Run() {
    u8* f = Frame();
    Text a = GetText(f, S::In_(0)), b = GetText(f, S::In_(1));
    char r[2 * kTextMax + 1];
    u32 n = lzs_strlen(a.c);
    std::memcpy(r, a.c, n);
    std::memcpy(r + n, b.c, lzs_strlen(b.c) + 1u);
    PutText(f, r);
    PutEno(f, true);
    return kIecOK;
  }
};

// 1-based position of the first occurrence of IN2 in IN1; 0 when there is none or IN2 is empty.
struct Find {
  using S = Shape<Ty::Int, Ty::String, Ty::String>;
  static u8 Run() {
    u8* f = Frame();
    Text a = GetText(f, S::In_(0)), b = GetText(f, S::In_(1));
    i16 pos = 0;
    for (u32 i = 0; b.c[0] && a.c[i] && !pos; ++i) {
      u32 k = 0;
      while (b.c[k] && a.c[i + k] == b.c[k]) ++k;
      if (!b.c[k]) pos = i16(i + 1);
    }
    PutResult<Ty::Int, Eno::kAlways>(f, {pos, Out::kOk});
    return kIecOK;
  }
};

// ---- REAL math: IN widened to double, the library routine, the result rounded to single ----

constexpr float kTrigLimit = 260000.0f;

inline Res<float> Ok(double r) { return {float(r), Out::kOk}; }
constexpr Res<float> kRefused{0.0f, Out::kFail};

struct Sqrt {  // a NaN passes
  static Res<float> Do(float x) { return x < 0.0f ? kRefused : Ok(std::sqrt(double(x))); }
};
struct Ln {
  static Res<float> Do(float x) { return x <= 0.0f ? kRefused : Ok(std::log(double(x))); }
};
struct Log {
  static Res<float> Do(float x) { return x <= 0.0f ? kRefused : Ok(std::log10(double(x))); }
};
// An infinite REAL fails; an underflow gives 0.0 with ENO TRUE.
struct Exp {
  static Res<float> Do(float x) {
    errno = 0;
    return MathChecked(float(std::exp(double(x))));
  }
};
// Computed only inside -260000.0 .. 260000.0, so a NaN fails.
template <bool Sin>
struct SinCos {
  static Res<float> Do(float x) {
    if (!(x >= -kTrigLimit && x <= kTrigLimit)) return kRefused;
    return Ok(Sin ? std::sin(double(x)) : std::cos(double(x)));
  }
};
// Refused at or beyond +-260000.0 and where the cosine lies within +-1e-6; a NaN passes.
struct Tan {
  static Res<float> Do(float x) {
    if (x >= kTrigLimit || x <= -kTrigLimit) return kRefused;
    double c = std::cos(double(x));
    if (c >= -0.000001 && c <= 0.000001) return kRefused;
    return FailIfInf(float(std::tan(double(x))));
  }
};
// Computed only inside -1.0 .. 1.0, so a NaN fails.
template <bool Asin>
struct AsinAcos {
  static Res<float> Do(float x) {
    if (!(x >= -1.0f && x <= 1.0f)) return kRefused;
    return Ok(Asin ? std::asin(double(x)) : std::acos(double(x)));
  }
};
struct Atan {
  static Res<float> Do(float x) { return Ok(std::atan(double(x))); }
};

template <class Fn>
struct Math {
  using S = Shape<Ty::Real, Ty::Real>;
  static u8 Run() {
    u8* f = Frame();
    PutResult<Ty::Real, Eno::kAlways>(f, Fn::Do(Get<Ty::Real>(f, S::In_(0))));
    return kIecOK;
  }
};

}  // namespace fb
