// REAL and LREAL texts of the conversion engine.
#include <cmath>

#include "lzs/lib/lzs_conv.h"
#include "lzs/lib/lzs_lib.h"

// REAL and LREAL text: at most six significant digits, cut rather than rounded, with one guard
// digit that rounds only a six-digit whole number; exponent form beyond 999999 and below 0.000001.
static void dtostr(double v, char* out) {
  char* p = out;
  if (std::isnan(v)) {  // before any loop: NaN would never leave them
    *p = 0;
    return;
  }
  if (v < 0) {
    *p++ = '-';
    v = -v;
  }
  if (std::isinf(v)) {  // scaling an infinity by ten never ends
    lzs_strcpy(p, "inf");
    return;
  }
  int exp = 0;
  if (v > 999999.0) {
    while (v >= 10.0) {
      v /= 10.0;
      ++exp;
    }
  } else if (v != 0.0 && v < 0.000001) {
    while (v < 1.0) {
      v *= 10.0;
      --exp;
    }
  }
  double ip = std::floor(v);
  double frac = v - ip;

  // Integer digits (1 to 6) and, behind the point, 7 - n fraction digits, the last a guard digit.
  char digits[16];
  int n = 0;
  if (ip < 0x1p-126) {
    digits[n++] = '0';
  } else {
    char tmp[8];
    int k = 0;
    while (ip >= 1.0 && k < 7) {
      double q = std::floor(ip / 10.0);
      tmp[k++] = char('0' + int(ip - q * 10.0));
      ip = q;
    }
    while (k > 0) digits[n++] = tmp[--k];
  }
  int nInt = n;
  int nFrac = 7 - nInt;
  char fd[8];
  for (int i = 0; i < nFrac; ++i) {
    double t = frac * 10.0;
    double d = std::floor(t);
    fd[i] = char('0' + int(d));
    frac = t - d;
  }
  char guard = fd[nFrac - 1];
  --nFrac;
  if (nFrac == 0 && guard >= '5') {  // six integer digits: the guard rounds them, the carry runs left
    int i = nInt - 1;
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      for (int j = nInt; j > 0; --j) digits[j] = digits[j - 1];
      digits[0] = '1';
      ++nInt;
    }
  }
  for (int i = 0; i < nInt; ++i) *p++ = digits[i];
  char* point = p;
  *p++ = '.';
  for (int i = 0; i < nFrac; ++i) *p++ = fd[i];
  while (p > point + 1 && p[-1] == '0') --p;
  if (p == point + 1) --p;
  if (exp != 0) {
    *p++ = 'e';
    *p++ = exp < 0 ? '-' : '+';
    u32 e = u32(exp < 0 ? -exp : exp);  // three digits: a double's exponent stays below 1000
    *p++ = char('0' + e / 100);
    *p++ = char('0' + e / 10 % 10);
    *p++ = char('0' + e % 10);
  }
  *p = 0;
}

u8 lzs_ftostr(float fValue, char* pszNum) {
  dtostr(double(fValue), pszNum);
  return 0;
}

u8 lzs_dtostr(double dValue, char* pszNum) {
  dtostr(dValue, pszNum);
  return 0;
}
