// The C library's decimal reading, pinned to the "C" locale so that a decimal point is always '.'.
#include <clocale>
#include <cstdlib>

#include "lzs/lib/lzs_lib.h"

double lzs_std_atof(const char* s) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(s, nullptr, c);
}
