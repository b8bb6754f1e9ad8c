// Parsers of the IEC literals the conversion engine accepts: integers with base prefixes, BOOL
// and TIME.
#include "lzs/gen_profile.h"
#include "lzs/lib/lzs_conv.h"
#include "lzs/lib/lzs_lib.h"

void take_lit(const char* s, char* t) {
  for (; *s; ++s)
    if (*s != '_') *t++ = *s;
  *t = 0;
}

// Decimal, then "2#", "8#" or "16#" and the digits of that base. `Parse` is lzs_strtoul or
// lzs_strtol (32 bits, saturating as the board's C library does); the value read so far is stored
// at every step. An empty text is 0: a failure for the current kernel, a success for the earlier.
template <typename T, typename Parse>
static u8 StrToInt(T* value, const char* s, Parse parse) {
  if (!*s) {
    *value = 0;
    return kConvEmptyIntegerIsZero ? kLzsConvOK : kLzsConvFail;
  }
  const char* end;
  T v = parse(s, &end, 10);
  *value = v;
  if (!*end) return kLzsConvOK;
  if (*end != '#' || (v != 2 && v != 8 && v != 16)) return kLzsConvFail;
  const char* rest = end + 1;
  *value = parse(rest, &end, int(v));
  return *end ? kLzsConvFail : kLzsConvOK;
}

u8 lzs_strtodw(u32* dwValue, const char* pszNum) { return StrToInt(dwValue, pszNum, lzs_strtoul); }

u8 lzs_strtolong(i32* dwValue, const char* pszNum) { return StrToInt(dwValue, pszNum, lzs_strtol); }

u8 lzs_strtobool(u8* bValue, const char* pszNum) {
  // The integer value in 16 bits (current kernel) or 32 bits (earlier kernel) must be exactly 1.
  i32 n = kConvBoolInteger32 ? lzs_atol(pszNum) : lzs_atoi(pszNum);
  if (lzs_stricmp(pszNum, "true") == 0 || n == 1) {
    *bValue = 0xFF;
    return kLzsConvOK;
  }
  *bValue = 0;
  return lzs_stricmp(pszNum, "false") == 0 || lzs_strcmp(pszNum, "0") == 0 ? kLzsConvOK : kLzsConvFail;
}

// TIME literal. The parts are read from a copy without underscores; any text the entry points
// accept fits it whole, and a longer one is refused rather than cut.
u8 lzs_strtotime(i32* lValue, const char* str) {
  *lValue = 1;
  if (lzs_strnlen(str, kLzsCastParseMax + 1) > kLzsCastParseMax) return kLzsConvFail;
  char t[kLzsCastParseMax + 1];
  take_lit(str, t);
  const char* p;
  if (lzs_strnicmp(t, "T#", 2) == 0) p = t + 2;
  else if (lzs_strnicmp(t, "Time#", 5) == 0) p = t + 5;
  else return kLzsConvFail;
  i32 sign = 1;
  if (*p == '-') {
    sign = -1;
    *lValue = -1;
    ++p;
  }

  // Units in their only allowed order; each part must use a later one than the part before.
  static const struct {
    const char* text;
    u32 ms;
  } kUnits[] = {{"d", 86400000}, {"h", 3600000}, {"m", 60000}, {"s", 1000}, {"ms", 1}};
  constexpr int kMs = 4;
  constexpr u64 kMax = 2147483647;
  u64 total = 0;
  int last = -1;
  for (int parts = 0; parts < 5; ++parts) {
    const char* e;
    u32 n = lzs_strtoul(p, &e, 10);
    if (e == p) {
      if (!*p && parts > 0) break;
      return kLzsConvFail;
    }
    p = e;
    int unit = p[0] == 'm' && p[1] == 's' ? kMs
               : p[0] == 's'                ? 3
               : p[0] == 'm'                ? 2
               : p[0] == 'h'                ? 1
               : p[0] == 'd'                ? 0
                                            : -1;
    if (unit <= last) return kLzsConvFail;  // unknown character, repeated or out-of-order unit
    if (unit == 0 && n > 24) return kLzsConvFail;
    p += unit == kMs ? 2 : 1;
    u64 product = u64(n) * kUnits[unit].ms;  // 64 bits: a 32-bit product could wrap below the limit
    if (product > kMax) return kLzsConvFail;
    total += product;
    if (total > kMax) return kLzsConvFail;
    last = unit;
    if (unit == kMs) break;  // whatever follows the milliseconds is not looked at
  }
  *lValue = sign * i32(total);
  return kLzsConvOK;
}
