// STRING and ANY instructions and the array stores of extension set 2.
//
// The first text is the one in ExtAE, the second the one in ExtAEs. A text starts behind its
// accumulator's size word and ends at its NUL or at the end of the accumulator's usable bytes,
// whichever comes first: an ANY value loaded from data need not hold a NUL, and no scan or copy
// leaves the text area. A task without an ANY accumulator stops with 250 on these instructions.
#include <algorithm>
#include <functional>

#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_opnd.h"
#include "lzs/lib/lzs_lib.h"

namespace {

// Characters, bytes of the text area and length of the text of ExtAE (select 0) or ExtAEs.
struct tAnyText {
  u8* p;
  u32 room;
  u32 len;
  char* c() const { return reinterpret_cast<char*>(p); }
  u16 SizeWord() const { return LeGet16(p - 2); }
  void SetSizeWord(u32 v) const { LeSet16(p - 2, u16(v)); }
  // Characters that fit with their NUL.
  u32 Capacity() const { return room ? room - 1 : 0; }
};

bool AnyText(u8 select, tAnyText& t) {
  u8* ae = LzsMemExtAE(select);
  u32 limit = LzsMemExtAELimit(select);
  if (!ae || limit < 2) {
    LzsMemFault(kIpArryIndexInvalid);
    return false;
  }
  t.p = ae + 2;
  t.room = limit - 2;
  t.len = lzs_strnlen(t.c(), t.room);
  return true;
}

// A STRING's capacity from its size word; a size word below 3 holds no character.
u32 Capacity(u16 sizeWord) { return sizeWord < 3 ? 0 : sizeWord - 3u; }

// Unsigned byte comparison, as lzs_strcmp, of two texts that may end without a NUL; the sign of
// its 16-bit view.
int Compare(const tAnyText& a, const tAnyText& b) {
  u32 n = std::min(a.len, b.len);
  int c = lzs_strncmp(a.c(), b.c(), n);
  if (c == 0) c = int(n < a.len ? a.p[n] : 0) - int(n < b.len ? b.p[n] : 0);
  return i16(c);
}

// TRUE (0xFF) or FALSE in the low byte of RegAE_g, tagged BOOL; TypeAEs_g stays.
template <class Pred>
u8 CompareAny(Pred pred) {
  tAnyText a, b;
  if (AnyText(0, a) && AnyText(1, b)) {
    RegAE_g.SetB(pred(Compare(a, b), 0) ? 0xFF : 0);
    TypeAE_g = kIpBit;
  }
  return 0xFF;
}

// MIN (Max false) and MAX: when the second text is the answer, the smaller of the two size
// words' capacities decides how many of its characters are copied over the first text, so the
// result fits the variable with the smaller capacity; the copy never leaves either text area.
// The first size word stays.
template <bool Max>
u8 MinMaxAny() {
  tAnyText a, b;
  if (!AnyText(0, a) || !AnyText(1, b)) return 0xFF;
  int c = Compare(a, b);
  if (Max ? c < 0 : c > 0) {
    u32 n = std::min({Capacity(a.SizeWord()), Capacity(b.SizeWord()), a.Capacity(), b.room});
    lzs_memmove(a.p, b.p, n);
    if (n < a.room) a.p[n] = 0;
  }
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

// STRING store (the text cut to the variable's capacity, then a NUL) and array store (equal
// sizes, else 244; only the elements): the variable's size word and descriptor stay.
template <tIpMode M, void (*Store)(tLzsSpan, u32)>
u8 StoreAny() {
  tIpOpnd o = IpResolve<M, false>();
  if (!Error_g) Store(o.s, o.off);
  if constexpr (M == kModeInd) {
    if (!Error_g) TypeAE_g = kIpAny;
  }
  return 0xFF;
}

}  // namespace

// ---- comparisons ----

u8 IpIP_OP_EQ_ANY() { return CompareAny(std::equal_to<int>()); }
u8 IpIP_OP_NE_ANY() { return CompareAny(std::not_equal_to<int>()); }
u8 IpIP_OP_GT_ANY() { return CompareAny(std::greater<int>()); }
u8 IpIP_OP_GE_ANY() { return CompareAny(std::greater_equal<int>()); }
u8 IpIP_OP_LT_ANY() { return CompareAny(std::less<int>()); }
u8 IpIP_OP_LE_ANY() { return CompareAny(std::less_equal<int>()); }

// ---- STRING functions ----

u8 IpIP_EX_LEN() {
  tAnyText a;
  if (AnyText(0, a)) {
    RegAE_g.SetW(u16(a.len));
    TypeAE_g = kIpWord;
  }
  return 0xFF;
}

// The first L characters, L unsigned in the low word of RegAEs_g; the size word stays.
u8 IpIP_EX_LEFT() {
  tAnyText a;
  if (!AnyText(0, a)) return 0xFF;
  u16 l = RegAEs_g.w();
  if (l < a.len) a.p[l] = 0;
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

// The last R characters moved to the front; the size word stays. R is taken unsigned, so a
// count with its top bit set keeps the whole text as any count not below the length does.
u8 IpIP_EX_RIGHT() {
  tAnyText a;
  if (!AnyText(0, a)) return 0xFF;
  u16 r = RegAEs_g.w();
  if (r < a.len) {
    lzs_memmove(a.p, a.p + (a.len - r), r);
    a.p[r] = 0;
  }
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

// The second text appended to the first, the result cut to what the accumulator holds with its
// NUL; the size word then counts the result as a STRING of that length.
u8 IpIP_EX_CONCAT() {
  tAnyText a, b;
  if (!AnyText(0, a) || !AnyText(1, b)) return 0xFF;
  u32 cap = a.Capacity();
  u32 n = std::min(a.len, cap);
  u32 k = std::min(b.len, cap - n);
  lzs_memmove(a.p + n, b.p, k);
  n += k;
  if (n < a.room) a.p[n] = 0;
  a.SetSizeWord(n + 3);
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

// 1-based position of the first occurrence of the second text in the first, 0 when there is
// none; an empty second text is found at 1.
u8 IpIP_EX_FIND() {
  tAnyText a, b;
  if (!AnyText(0, a) || !AnyText(1, b)) return 0xFF;
  u32 pos = b.len == 0 ? 1 : 0;
  for (u32 i = 0; !pos && b.len <= a.len && i <= a.len - b.len; ++i)
    if (lzs_memcmp(a.p + i, b.p, b.len) == 0) pos = i + 1;
  RegAE_g.SetW(u16(pos));
  TypeAE_g = kIpWord;
  TypeAEs_g = kIpUndef;
  return 0xFF;
}

u8 IpIP_EX_MIN_ANY() { return MinMaxAny<false>(); }
u8 IpIP_EX_MAX_ANY() { return MinMaxAny<true>(); }

// ---- stores ----

u8 IpIP_OP_ST_NEAR_STRING() { return StoreAny<kModeNear, LzsSpanSetString>(); }
u8 IpIP_OP_ST_FAR_STRING() { return StoreAny<kModeFar, LzsSpanSetString>(); }
u8 IpIP_OP_ST_BYREF_STRING() { return StoreAny<kModeByref, LzsSpanSetString>(); }
u8 IpIP_OP_ST_IND_STRING() { return StoreAny<kModeInd, LzsSpanSetString>(); }

u8 IpIP_EX2_ST_NEAR_ARRAY() { return StoreAny<kModeNear, LzsSpanSetArray>(); }
u8 IpIP_EX2_ST_FAR_ARRAY() { return StoreAny<kModeFar, LzsSpanSetArray>(); }
u8 IpIP_EX2_ST_BYREF_ARRAY() { return StoreAny<kModeByref, LzsSpanSetArray>(); }
u8 IpIP_EX2_ST_IND_ARRAY() { return StoreAny<kModeInd, LzsSpanSetArray>(); }
