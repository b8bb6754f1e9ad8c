// The instance frame that firmware functions work on: the data segment of the called instance,
// made current by the caller, addressed by byte offsets counted from the segment's first byte.
//
// The dispatcher (LzsExecFrmwFnct) checks that the whole frame of an entry of table 0 or 1 lies in
// the segment before it calls the entry, so the routines here read and write the frame without a
// check of their own. Values are little-endian; a BOOL is bit 0 of its byte.
#pragma once
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "lzs/ip/lzs_exec.h"
#include "lzs/mem/lzs_mem.h"

namespace fb {

// The IEC types of the operator and conversion functions, in the order the conversion block of
// table 1 lists them.
enum class Ty : u8 { Bool, Byte, Word, Dword, Int, Sint, Dint, Uint, Usint, Udint, Real, Time, String };
constexpr u8 kTypes = 13;

template <Ty T>
struct TyInfo;
#define FB_TY(T, C, S, A) \
  template <>             \
  struct TyInfo<Ty::T> {  \
    using C_ = C;         \
    static constexpr u8 kSize = S, kAlign = A; \
  };
FB_TY(Bool, u8, 1, 1)
FB_TY(Byte, u8, 1, 1)
FB_TY(Word, u16, 2, 2)
FB_TY(Dword, u32, 4, 4)
FB_TY(Int, i16, 2, 2)
FB_TY(Sint, std::int8_t, 1, 1)
FB_TY(Dint, i32, 4, 4)
FB_TY(Uint, u16, 2, 2)
FB_TY(Usint, u8, 1, 1)
FB_TY(Udint, u32, 4, 4)
FB_TY(Real, float, 4, 4)
FB_TY(Time, i32, 4, 4)
FB_TY(String, void, 35, 2)  // u16 size word, 32 characters, NUL
#undef FB_TY

// The value of a type as the routines compute with it.
template <Ty T>
using C = typename TyInfo<T>::C_;

constexpr u16 AlignUp(u16 at, u8 align) { return u16((at + align - 1) / align * align); }

// Frame shape of a function with result R and inputs In: the result at 12, the first input at the
// first multiple of four behind the result, each further input at the first multiple of its own
// alignment behind the one before. kEnd is the first byte behind the frame.
template <Ty R, Ty... In>
struct Shape {
  static constexpr u16 kResult = 12;
  static constexpr u16 kCount = sizeof...(In);
  static constexpr auto Offsets() {
    std::array<u16, sizeof...(In) + 1> off{};
    u16 at = AlignUp(u16(kResult + TyInfo<R>::kSize), 4);
    u16 i = 0;
    ((at = AlignUp(at, TyInfo<In>::kAlign), off[i++] = at, at = u16(at + TyInfo<In>::kSize)), ...);
    off[i] = at;
    return off;
  }
  static constexpr auto kOff = Offsets();
  static constexpr u16 In_(u16 k) { return kOff[k]; }
  static constexpr u16 kEnd = kOff[sizeof...(In)];
};

// Offsets every operator frame shares.
constexpr u16 kEnOff = 8;
constexpr u16 kEnoOff = 9;
constexpr u16 kResultOff = 12;

// Base of the current frame; valid once the dispatcher has checked the frame's size.
inline u8* Frame() { return LzsMemNearSpan().p; }

// A STRING value as the functions hold it: at most 32 characters and a NUL.
constexpr u32 kTextMax = 32;
struct Text {
  char c[kTextMax + 1];
};

// The characters of the STRING at `off` (size word at off, characters from off + 2): at most 32,
// always terminated, whatever the frame holds.
inline Text GetText(const u8* f, u16 off) {
  Text t;
  const u8* s = f + off + 2;
  u32 n = 0;
  while (n < kTextMax && s[n]) ++n;
  std::memcpy(t.c, s, n);
  t.c[n] = 0;
  return t;
}
// A STRING result: characters and NUL from offset 14, at most 32 characters; the size word at
// offset 12 belongs to the instance and is left alone.
inline void PutText(u8* f, const char* s) {
  u32 n = 0;
  while (n < kTextMax && s[n]) ++n;
  std::memcpy(f + kResultOff + 2, s, n);
  f[kResultOff + 2 + n] = 0;
}

// A BOOL reads as 0 or 0xFF from bit 0; a write changes bit 0 only.
inline u8 GetBit(const u8* f, u16 off) { return (f[off] & 1) ? 0xFF : 0; }
inline void PutBit(u8* f, u16 off, u8 v) { f[off] = u8((f[off] & 0xFE) | (v & 1)); }
inline void PutEno(u8* f, bool ok) { PutBit(f, kEnoOff, ok ? 0xFF : 0); }

template <Ty T>
inline C<T> Get(const u8* f, u16 off) {
  const u8* p = f + off;
  if constexpr (T == Ty::Bool) return GetBit(f, off);
  else if constexpr (TyInfo<T>::kSize == 1) return C<T>(*p);
  else if constexpr (TyInfo<T>::kSize == 2) return C<T>(LeGet16(p));
  else if constexpr (T == Ty::Real) return std::bit_cast<float>(LeGet32(p));
  else return C<T>(LeGet32(p));
}
template <Ty T>
inline void Put(u8* f, u16 off, C<T> v) {
  u8* p = f + off;
  if constexpr (T == Ty::Bool) PutBit(f, off, v);
  else if constexpr (TyInfo<T>::kSize == 1) *p = u8(v);
  else if constexpr (TyInfo<T>::kSize == 2) LeSet16(p, u16(v));
  else if constexpr (T == Ty::Real) LeSet32(p, std::bit_cast<u32>(v));
  else LeSet32(p, u32(v));
}

// The result of an operation and what it makes of the frame.
enum class Out : u8 {
  kOk,    // result written
  kFail,  // result 0 of its type, ENO FALSE
  kKeep,  // result left as it was, ENO FALSE
};
template <class V>
struct Res {
  V v;
  Out o;
};

// ENO disciplines: written on every call, or only as FALSE on a failure (the INT and UINT group).
enum class Eno : u8 { kAlways, kOnFail, kNever };

template <Ty T, Eno E>
inline void PutResult(u8* f, Res<C<T>> r) {
  if (r.o == Out::kOk) {
    Put<T>(f, kResultOff, r.v);
    if constexpr (E == Eno::kAlways) PutEno(f, true);
    return;
  }
  if (r.o == Out::kFail) Put<T>(f, kResultOff, C<T>{});
  if constexpr (E != Eno::kNever) PutEno(f, false);
}

// A row of a firmware table: the routine and the end of the frame it uses.
struct tLzsFbRow {
  tLzsIecFB fn;
  u16 frameEnd;
};
// The row of a routine type X: X::Run works on the frame X::S.
template <class X>
constexpr tLzsFbRow Row() {
  return {&X::Run, X::S::kEnd};
}

// The two columns of a table of rows, as the dispatcher takes them.
template <size_t N>
constexpr std::array<tLzsIecFB, N> Fns(const std::array<tLzsFbRow, N>& rows) {
  std::array<tLzsIecFB, N> a{};
  for (size_t i = 0; i < N; ++i) a[i] = rows[i].fn;
  return a;
}
template <size_t N>
constexpr std::array<u16, N> Frames(const std::array<tLzsFbRow, N>& rows) {
  std::array<u16, N> a{};
  for (size_t i = 0; i < N; ++i) a[i] = rows[i].frameEnd;
  return a;
}

}  // namespace fb
