// The conversion engine's three entry points: numeric to numeric, value to text, text to value.
#include "lzs/lib/lzs_conv.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "lzs/gen_profile.h"
#include "lzs/lib/lzs_lib.h"
#include "lzs/mem/lzs_mem.h"

namespace {

constexpr float kFltMinNormal = 1.1754944e-38f;  // 0x00800000
constexpr double kDblMinNormalSingle = 0x1p-126;

// The target's bytes, little-endian, before they are stored.
struct tConvOut {
  u8 b[8] = {};
  u8 width = 0;
  void Put(u64 v, u8 w) {
    width = w;
    for (u8 i = 0; i < w; ++i) b[i] = u8(v >> (8 * i));
  }
};

void Store(const tConvOut& o, u8* out) {
  for (u8 i = 0; i < o.width; ++i) out[i] = o.b[i];
}
void Store(const tConvOut& o, tIpAE* out) {
  switch (o.width) {
    case 1: out->SetB(o.b[0]); break;
    case 2: out->SetW(LeGet16(o.b)); break;
    case 4: out->SetD(LeGet32(o.b)); break;
    case 8: out->SetL(LeGet64(o.b)); break;
    default: break;
  }
}

u8 Unknown() {
  LzsMemFault(kIpOpcodeNotSupported);
  return kLzsConvFail;
}

bool IsNumericType(u8 t) {
  switch (t) {
    case kLzsCastBool: case kLzsCastByte: case kLzsCastWord: case kLzsCastDword: case kLzsCastReal:
    case kLzsCastLreal: case kLzsCastTime: case kLzsCastBcd:
      return true;
    default:
      return false;
  }
}

// Accumulator width tag of a numeric type.
u8 WidthTag(u8 t) {
  switch (t) {
    case kLzsCastBool: return kIpBit;
    case kLzsCastByte: return kIpByte;
    case kLzsCastWord: return kIpWord;
    case kLzsCastLreal: return kIp64Bit;
    default: return kIpDword;
  }
}

// Rounds half away from zero, exactly, into the signed 32-bit working value: beyond its range it
// saturates, NaN gives 0. Rounding in double keeps every whole REAL exact (8388609.0 stays 8388609,
// where adding 0.5 in single precision would round it up to 8388610).
u32 RoundToWork(double x) {
  if (std::isnan(x)) return 0;
  double t = std::round(x);
  if (t >= 2147483647.0) return 0x7FFFFFFF;
  if (t <= -2147483648.0) return 0x80000000;
  return u32(i32(t));
}

u32 BcdToBinary(u32 bcd) {
  u32 v = 0, scale = 1;
  for (int i = 0; i < 8; ++i, scale *= 10) v += ((bcd >> (4 * i)) & 0xF) * scale;
  return v;
}

// Eight decimal digits; from 100000000 on, the top "digit" is the quotient by 10^7 cut to 4 bits.
u32 BinaryToBcd(u32 v) {
  u32 div = 10000000;
  u32 r = (v / div) << 28;
  u32 rem = v % div;
  for (int i = 6; i >= 1; --i) {
    div /= 10;
    r += (rem / div) << (4 * i);
    rem %= div;
  }
  return r + rem;
}

u8 Numeric(u8 from, u8 to, tIpAE in, tConvOut& o) {
  u8 f = from & kLzsCastTypeMask, t = to & kLzsCastTypeMask;
  if (!IsNumericType(f) || !IsNumericType(t)) return Unknown();

  // Stage 1: the source as a 32-bit working value, or the float result directly.
  u32 v = 0;
  bool written = false;
  bool negative = false;  // a REAL or LREAL source below 0
  switch (f) {
    case kLzsCastBool: v = in.b() ? 1 : 0; break;
    case kLzsCastByte: v = (from & kLzsCastSigned) ? u32(i32(std::int8_t(in.b()))) : in.b(); break;
    case kLzsCastWord: v = (from & kLzsCastSigned) ? u32(i32(i16(in.w()))) : in.w(); break;
    case kLzsCastDword:
    case kLzsCastTime: v = in.d(); break;
    case kLzsCastReal: {
      float x = in.r();
      negative = x < 0;
      if (t == kLzsCastLreal) {
        o.Put(std::bit_cast<u64>(double(x)), 8);
        written = true;
      } else if (x > kFltMinNormal || x < -kFltMinNormal) {
        v = RoundToWork(x);
      }
      break;
    }
    case kLzsCastLreal: {
      double x = in.lr();
      negative = x < 0;
      if (t == kLzsCastReal) {
        o.Put(std::bit_cast<u32>(float(x)), 4);
        written = true;
      } else if (x > 0) {
        v = x >= 4294967295.0 ? 0xFFFFFFFF : RoundToWork(x);
      } else {
        v = x <= -2147483648.0 ? 0x80000000 : RoundToWork(x);
      }
      break;
    }
    case kLzsCastBcd: v = BcdToBinary(in.d()); break;
  }

  // Stage 2: the target from the working value. A REAL or LREAL source keeps its sign: a negative
  // one gave a signed working value, a positive one (saturated at 16#FFFFFFFF) an unsigned one.
  bool sgn = (from & kLzsCastSigned) || f == kLzsCastTime || negative;
  switch (t) {
    case kLzsCastBool: {
      bool b;
      if (f == kLzsCastReal) b = in.r() > kFltMinNormal || in.r() < -kFltMinNormal;
      else if (f == kLzsCastLreal) b = in.lr() > kDblMinNormalSingle || in.lr() < -kDblMinNormalSingle;
      else b = v != 0;
      o.Put(b ? 0xFF : 0, 1);
      break;
    }
    case kLzsCastByte:
    case kLzsCastWord:
      if constexpr (kConvNarrowTargetsTakeDword) o.Put(v, 4);
      else o.Put(t == kLzsCastByte ? u8(v) : u16(v), t == kLzsCastByte ? 1 : 2);
      break;
    case kLzsCastDword:
    case kLzsCastTime: o.Put(v, 4); break;
    case kLzsCastReal:
      if (!written) o.Put(std::bit_cast<u32>(sgn ? float(i32(v)) : float(v)), 4);
      break;
    case kLzsCastLreal:
      if (!written) o.Put(std::bit_cast<u64>(sgn ? double(i32(v)) : double(v)), 8);
      break;
    case kLzsCastBcd: o.Put(BinaryToBcd(v), 4); break;
  }
  TypeAE_g = WidthTag(t);
  return kLzsConvOK;
}

// The text entry points take a code whose low seven bits are REAL or LREAL as that type.
u8 TextCode(u8 code) {
  u8 t = code & kLzsCastTypeMask;
  return t == kLzsCastReal || t == kLzsCastLreal ? t : code;
}

bool IsRealChar(char c) { return lzs_isdigit(u8(c)) || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'; }

// Copies `s` without its underscores into `t` (room for max + 1 bytes); false, with `t`
// unusable, when more than `max` characters remain.
bool TakeLiteral(const char* s, char* t, u32 max) {
  u32 n = 0;
  for (; *s; ++s) {
    if (*s == '_') continue;
    if (n == max) return false;
    t[n++] = *s;
  }
  t[n] = 0;
  return true;
}

u8 FromString(u8 to, const char* in, tConvOut& o) {
  u8 t = TextCode(to);
  // A text too long fails before the code is looked at, the output untouched: the run goes on.
  // The current kernel counts the text as it stands, the earlier one what is left without the
  // underscores.
  if constexpr (!kLegacyGeneration)
    if (lzs_strnlen(in, kLzsCastParseMax + 1) > kLzsCastParseMax) return kLzsConvFail;
  char lit[kConvLiteralMax + 1];
  if (!TakeLiteral(in, lit, kConvLiteralMax)) return kLzsConvFail;
  switch (t) {
    case kLzsCastBool: case kLzsCastByte: case kLzsCastWord: case kLzsCastDword: case kLzsCastSint:
    case kLzsCastInt: case kLzsCastDint: case kLzsCastReal: case kLzsCastLreal: case kLzsCastTime:
      break;
    default:
      return Unknown();
  }
  TypeAE_g = WidthTag(t & kLzsCastTypeMask);

  u8 rc;
  switch (t) {
    case kLzsCastReal:
    case kLzsCastLreal: {
      u8 w = t == kLzsCastReal ? 4 : 8;
      for (const char* p = lit; *p; ++p) {
        if (!IsRealChar(*p)) {
          o.Put(0, w);  // the whole target: a half-cleared LREAL would be neither 0.0 nor the old value
          return kLzsConvFail;
        }
      }
      double d = kLegacyGeneration ? lzs_std_atof(lit) : lzs_atof(lit);
      if (t == kLzsCastReal) o.Put(std::bit_cast<u32>(float(d)), 4);
      else o.Put(std::bit_cast<u64>(d), 8);
      return kLzsConvOK;
    }
    case kLzsCastBool: {
      u8 b;
      rc = lzs_strtobool(&b, lit);
      o.Put(b, 1);
      return rc;
    }
    case kLzsCastByte:
    case kLzsCastWord:
    case kLzsCastDword: {
      u32 x;
      rc = lzs_strtodw(&x, lit);
      if (kConvNarrowTargetsTakeDword && t != kLzsCastDword) {  // stored whole, the tag the cast code
        TypeAE_g = t;
        o.Put(x, 4);
        return rc;
      }
      tIpAE a;
      a.SetD(x);
      Numeric(kLzsCastDword, t, a, o);
      return rc;
    }
    case kLzsCastSint:
    case kLzsCastInt:
    case kLzsCastDint: {
      i32 x;
      rc = lzs_strtolong(&x, lit);
      if (kConvNarrowTargetsTakeDword && t != kLzsCastDint) {
        TypeAE_g = t;
        o.Put(u32(x), 4);
        return rc;
      }
      tIpAE a;
      a.SetD(u32(x));
      Numeric(kLzsCastDword, t, a, o);
      return rc;
    }
    default: {  // TIME
      i32 x;
      rc = lzs_strtotime(&x, lit);
      o.Put(u32(x), 4);
      return rc;
    }
  }
}

}  // namespace

u8 lzs_typecast_numeric(u8 bCastFrom, u8 bCastTo, tIpAE in, u8* out) {
  tConvOut o;
  u8 rc = Numeric(bCastFrom, bCastTo, in, o);
  Store(o, out);
  return rc;
}

u8 lzs_typecast_numeric(u8 bCastFrom, u8 bCastTo, tIpAE in, tIpAE* out) {
  tConvOut o;
  u8 rc = Numeric(bCastFrom, bCastTo, in, o);
  Store(o, out);
  return rc;
}

u8 lzs_typecast_fromstring(u8 bCastTo, const char* in, u8* out) {
  tConvOut o;
  u8 rc = FromString(bCastTo, in, o);
  Store(o, out);
  return rc;
}

u8 lzs_typecast_fromstring(u8 bCastTo, const char* in, tIpAE* out) {
  tConvOut o;
  u8 rc = FromString(bCastTo, in, o);
  Store(o, out);
  return rc;
}

u8 lzs_typecast_tostring(u8 bCastFrom, tIpAE in, char* out) {
  char buf[kLzsCastTextMax];
  switch (TextCode(bCastFrom)) {
    case kLzsCastReal: lzs_ftostr(in.r(), buf); break;
    case kLzsCastLreal: lzs_dtostr(in.lr(), buf); break;
    case kLzsCastBool: lzs_strcpy(buf, in.b() ? "TRUE" : "FALSE"); break;
    case kLzsCastByte: lzs_dwtostr(in.b(), buf); break;
    case kLzsCastWord: lzs_dwtostr(in.w(), buf); break;
    case kLzsCastDword: lzs_dwtostr(in.d(), buf); break;
    case kLzsCastSint: lzs_inttostr(u32(i32(std::int8_t(in.b()))), buf); break;
    case kLzsCastInt: lzs_inttostr(u32(i32(i16(in.w()))), buf); break;
    case kLzsCastDint: lzs_inttostr(in.d(), buf); break;
    case kLzsCastTime: lzs_timetostr(in.d(), buf); break;
    case kLzsCastTod:
      if (!kConvCalendarText) return Unknown();
      lzs_todtostr(in.d(), buf);
      break;
    case kLzsCastDt:
      if (!kConvCalendarText) return Unknown();
      lzs_dttostr(in.l(), buf);
      break;
    case kLzsCastDate:
      if (!kConvCalendarText) return Unknown();
      lzs_datetostr(in.d(), buf);
      break;
    default: return Unknown();
  }
  lzs_strcpy(out, buf);
  TypeAE_g = kIpAny;
  return kLzsConvOK;
}
