// REAL and LREAL texts of the earlier kernel: the C library's "%g" form (REAL widened to double),
// six significant digits rounded to nearest, exponent form below 1e-4 and from 1e6 on with a sign
// and at least two digits, trailing zeros and point removed; "inf", "-inf" and "nan". Written
// with std::to_chars, whose general format with a precision is that form and which depends on
// neither the locale nor the host's C library; only NaN is spelled here, as "nan" whatever its
// sign bit.
#include <charconv>
#include <cmath>

#include "lzs/lib/lzs_conv.h"
#include "lzs/lib/lzs_lib.h"

static void GeneralText(double v, char* out) {
  if (std::isnan(v)) {
    lzs_strcpy(out, "nan");
    return;
  }
  // The longest text, "-1.79769e+308", fits the engine's buffer.
  std::to_chars_result r = std::to_chars(out, out + kLzsCastTextMax - 1, v, std::chars_format::general, 6);
  *r.ptr = 0;
}

u8 lzs_ftostr(float fValue, char* pszNum) {
  GeneralText(double(fValue), pszNum);
  return 0;
}

u8 lzs_dtostr(double dValue, char* pszNum) {
  GeneralText(dValue, pszNum);
  return 0;
}
