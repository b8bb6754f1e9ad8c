// Conversion functions of table 1: source type to target type through the conversion engine, with
// the fixed cast code of each type. Numeric and to-text conversions cannot fail with these codes;
// a text that does not parse gives 0 with ENO FALSE.
#pragma once
#include "lzs/fb/lzs_fb_frame.h"
#include "lzs/lib/lzs_conv.h"

namespace fb {

constexpr u8 CastCode(Ty t) {
  switch (t) {
    case Ty::Bool: return kLzsCastBool;
    case Ty::Byte:
    case Ty::Usint: return kLzsCastByte;
    case Ty::Sint: return kLzsCastSint;
    case Ty::Word:
    case Ty::Uint: return kLzsCastWord;
    case Ty::Int: return kLzsCastInt;
    case Ty::Dword:
    case Ty::Udint: return kLzsCastDword;
    case Ty::Dint: return kLzsCastDint;
    case Ty::Real: return kLzsCastReal;
    case Ty::Time: return kLzsCastTime;
    case Ty::String: return kLzsCastString;
  }
  return kLzsCastString;
}

// The value's bits as the engine takes them: a BOOL as 0 or 0xFF, the others little-endian.
template <Ty T>
inline tIpAE GetRaw(const u8* f, u16 off) {
  tIpAE v;
  if constexpr (T == Ty::Bool) v.q = GetBit(f, off);
  else if constexpr (TyInfo<T>::kSize == 1) v.q = f[off];
  else if constexpr (TyInfo<T>::kSize == 2) v.q = LeGet16(f + off);
  else v.q = LeGet32(f + off);
  return v;
}
template <Ty T>
inline void PutRaw(u8* f, u16 off, tIpAE v) {
  if constexpr (T == Ty::Bool) PutBit(f, off, v.b());
  else if constexpr (TyInfo<T>::kSize == 1) f[off] = v.b();
  else if constexpr (TyInfo<T>::kSize == 2) LeSet16(f + off, v.w());
  else LeSet32(f + off, v.d());
}

template <Ty From, Ty To>
struct Conv {
  using S = Shape<To, From>;
  static u8 Run() {
    u8* f = Frame();
    if constexpr (To == Ty::String) {
      char text[kLzsCastTextMax];
      bool ok = lzs_typecast_tostring(CastCode(From), GetRaw<From>(f, S::In_(0)), text) == kLzsConvOK;
      PutText(f, ok ? text : "");
      PutEno(f, ok);
    } else {
      tIpAE out;
      u8 r;
      if constexpr (From == Ty::String)
        r = lzs_typecast_fromstring(CastCode(To), GetText(f, S::In_(0)).c, &out);
      else
        r = lzs_typecast_numeric(CastCode(From), CastCode(To), GetRaw<From>(f, S::In_(0)), &out);
      if (r != kLzsConvOK) out.q = 0;
      PutRaw<To>(f, kResultOff, out);
      PutEno(f, r == kLzsConvOK);
    }
    return kIecOK;
  }
};

}  // namespace fb
