// Integer helpers, number parsing and number texts of the kernel library.
#include <cstdint>

#include "lzs/lib/lzs_lib.h"

static inline u8 Uc(char c) { return u8(c); }

// ---- integers ----

i16 lzs_abs(i32 v) {
  i16 x = i16(v);
  return x < 0 ? i16(-x) : x;  // -(-32768) does not fit and wraps back to -32768
}

i32 lzs_labs(i32 v) { return v < 0 ? i32(0u - u32(v)) : v; }

void lzs_uldiv(LZSLDIV_T* r, u32 num, u32 den) {
  if (den == 0) {  // the board's division routine answers 0
    r->quot = 0;
    r->rem = i32(num);
    return;
  }
  r->quot = i32(num / den);
  r->rem = i32(num % den);
}

void lzs_ldiv(LZSLDIV_T* r, i32 num, i32 den) {
  if (den == 0) {
    r->quot = 0;
    r->rem = num;
  } else if (den == -1) {  // -2147483648 / -1 traps on the host; the board wraps
    r->quot = i32(0u - u32(num));
    r->rem = 0;
  } else {
    r->quot = num / den;
    r->rem = num % den;
  }
}

// ---- integer parsing ----

// Value of a digit character: '0'-'9' 0 to 9, letters of either case 10 to 35, else -1.
static int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

struct tIntText {
  u64 mag;
  bool neg;
  bool overflow;  // the magnitude went beyond `limit`
};

// Common part of lzs_strtol and lzs_strtoul: the magnitude stops counting above `limit` but the
// digits are still consumed.
static tIntText ParseInt(const char* s, const char** end, int base, u64 limit) {
  tIntText r{0, false, false};
  const char* p = s;
  while (lzs_isspace(Uc(*p))) ++p;
  if (*p == '+' || *p == '-') r.neg = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (base == 0) {
    base = p[0] == '0' ? 8 : 10;
  }
  const char* first = p;
  for (int d; (d = DigitValue(*p)) >= 0 && d < base; ++p) {
    if (r.overflow) continue;
    r.mag = r.mag * u64(base) + u64(d);  // below 2^32 * 2^31: no wrap
    r.overflow = r.mag > limit;
  }
  if (end) *end = p == first ? s : p;
  return r;
}

i32 lzs_strtol(const char* s, const char** end, int base) {
  tIntText r = ParseInt(s, end, base, 0x80000000u);
  if (r.neg) return r.overflow ? INT32_MIN : i32(0u - u32(r.mag));
  return r.overflow || r.mag > 0x7FFFFFFF ? INT32_MAX : i32(r.mag);
}

u32 lzs_strtoul(const char* s, const char** end, int base) {
  tIntText r = ParseInt(s, end, base, 0xFFFFFFFFu);
  if (r.overflow) return 0xFFFFFFFF;
  return r.neg ? 0u - u32(r.mag) : u32(r.mag);
}

i32 lzs_atol(const char* s) { return lzs_strtol(s, nullptr, 10); }
i16 lzs_atoi(const char* s) { return i16(lzs_atol(s)); }

// ---- decimal parsing ----

static const double powersOf10[] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
constexpr int maxExponent = 511;
constexpr int kMaxDigits = 18;
// The written exponent stops growing here, far beyond any exponent that can matter, so that a long
// run of digits cannot wrap it.
constexpr std::int64_t kExpSaturation = 1000000000000LL;

double lzs_strtod(const char* s, const char** end) {
  const char* p = s;
  while (lzs_isspace(Uc(*p))) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';

  // Mantissa: significant digits (leading zeros are not), at most 18 of them; the value is
  // digits x 10^exp10.
  u8 dig[kMaxDigits];
  int nd = 0;
  bool any = false, point = false;
  std::int64_t exp10 = 0;
  for (;; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (!lzs_isdigit(Uc(*p))) break;
    any = true;
    if (nd == 0 && *p == '0') {
      if (point) --exp10;
    } else if (nd < kMaxDigits) {
      dig[nd++] = u8(*p - '0');
      if (point) --exp10;
    } else if (!point) {
      ++exp10;
    }
  }
  if (!any) {
    if (end) *end = s;
    return 0.0;
  }

  // The leading digits except the last nine, and the last (up to) nine, as two integers.
  i32 frac1 = 0, frac2 = 0;
  int split = nd > 9 ? nd - 9 : 0;
  for (int i = 0; i < split; ++i) frac1 = frac1 * 10 + dig[i];
  for (int i = split; i < nd; ++i) frac2 = frac2 * 10 + dig[i];
  double fraction = 1.0e9 * frac1 + frac2;

  // Exponent: an 'E' without a digit behind it (after an optional sign) is not part of the number.
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool eneg = false;
    if (*q == '+' || *q == '-') eneg = *q++ == '-';
    if (lzs_isdigit(Uc(*q))) {
      std::int64_t e = 0;
      for (; lzs_isdigit(Uc(*q)); ++q)
        if (e < kExpSaturation) e = e * 10 + (*q - '0');
      exp10 += eneg ? -e : e;
      p = q;
    }
  }

  // A zero mantissa stays zero: 0 times an infinite power of ten would give NaN.
  if (fraction != 0.0 && exp10 != 0) {
    bool eneg = exp10 < 0;
    std::int64_t m = eneg ? -exp10 : exp10;
    if (m > maxExponent) m = maxExponent;
    double dblExp = 1.0;
    for (int i = 0; m != 0; m >>= 1, ++i)
      if (m & 1) dblExp *= powersOf10[i];
    fraction = eneg ? fraction / dblExp : fraction * dblExp;
  }
  if (end) *end = p;
  return neg ? -fraction : fraction;
}

double lzs_atof(const char* s) { return lzs_strtod(s, nullptr); }

// ---- number texts ----

char* lzs_ultoa(u32 v, char* buf, int base) {
  if (base < 2 || base > 36) base = 10;
  char tmp[kLzsNumTextMax];
  u32 n = 0;
  do {
    u32 d = v % u32(base);
    tmp[n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
    v /= u32(base);
  } while (v != 0);
  for (u32 i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = 0;
  return buf;
}

char* lzs_ltoa(i32 v, char* buf, int base) {
  if (base < 2 || base > 36) base = 10;
  if (base == 10 && v < 0) {
    buf[0] = '-';
    lzs_ultoa(0u - u32(v), buf + 1, 10);
    return buf;
  }
  return lzs_ultoa(u32(v), buf, base);
}

char* lzs_itoa(int v, char* buf, int base) { return lzs_ltoa(i16(v), buf, base); }
