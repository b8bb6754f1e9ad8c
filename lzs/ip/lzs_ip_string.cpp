// The texts of the STRING and ANY instructions (lzs_ip_string.h).
#include "lzs/ip/lzs_ip_string.h"

#include <algorithm>
#include <cstring>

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

// Characters before the first NUL of p[0, room): eight bytes at a time as long as they lie in the
// area (texts are mostly short, and a call of the C library's scan costs more than it saves).
u32 TextLength(const u8* p, u32 room) {
  u32 n = 0;
  for (; n + 8 <= room; n += 8) {
    const u64 w = LeGet64(p + n);
    if ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) break;  // a zero byte
  }
  while (n < room && p[n]) ++n;
  return n;
}

bool AnyText(u8 select, tAnyText& t) {
  u8* ae = LzsMemExtAE(select);
  u32 limit = LzsMemExtAELimit(select);
  if (!ae || limit < 2) {
    LzsMemFault(kIpArryIndexInvalid);
    return false;
  }
  t.p = ae + 2;
  t.room = limit - 2;
  t.len = TextLength(t.p, t.room);
  return true;
}

bool BothTexts(tAnyText& a, tAnyText& b) { return AnyText(0, a) && AnyText(1, b); }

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

}  // namespace

bool IpAnyCompare(int* cmp) {
  tAnyText a, b;
  if (!BothTexts(a, b)) return false;
  *cmp = Compare(a, b);
  return true;
}

bool IpAnyLen(u16* len) {
  tAnyText a;
  if (!AnyText(0, a)) return false;
  *len = u16(a.len);
  return true;
}

// The first L characters; the size word stays.
bool IpAnyLeft(u16 l) {
  tAnyText a;
  if (!AnyText(0, a)) return false;
  if (l < a.len) a.p[l] = 0;
  return true;
}

// The last R characters moved to the front; the size word stays. R is taken unsigned, so a
// count with its top bit set keeps the whole text as any count not below the length does.
bool IpAnyRight(u16 r) {
  tAnyText a;
  if (!AnyText(0, a)) return false;
  if (r < a.len) {
    lzs_memmove(a.p, a.p + (a.len - r), r);
    a.p[r] = 0;
  }
  return true;
}

// The second text appended to the first, the result cut to what the accumulator holds with its
// NUL; the size word then counts the result as a STRING of that length.
bool IpAnyConcat() {
  tAnyText a, b;
  if (!BothTexts(a, b)) return false;
  u32 cap = a.Capacity();
  u32 n = std::min(a.len, cap);
  u32 k = std::min(b.len, cap - n);
  lzs_memmove(a.p + n, b.p, k);
  n += k;
  if (n < a.room) a.p[n] = 0;
  a.SetSizeWord(n + 3);
  return true;
}

// 1-based position of the first occurrence of the second text in the first, 0 when there is
// none; an empty second text is found at 1.
bool IpAnyFind(u16* pos) {
  tAnyText a, b;
  if (!BothTexts(a, b)) return false;
  u32 at = b.len == 0 ? 1 : 0;
  for (u32 i = 0; !at && b.len <= a.len && i <= a.len - b.len; ++i) {
    if (a.p[i] != b.p[0]) continue;
    u32 k = 1;
    while (k < b.len && a.p[i + k] == b.p[k]) ++k;
    if (k == b.len) at = i + 1;
  }
  *pos = u16(at);
  return true;
}

// MIN and MAX: when the second text is the answer, the smaller of the two size words'
// capacities decides how many of its characters are copied over the first text, so the result
// fits the variable with the smaller capacity; the copy never leaves either text area. The first
// size word stays.
bool IpAnyMinMax(bool max) {
  tAnyText a, b;
  if (!BothTexts(a, b)) return false;
  int c = Compare(a, b);
  if (max ? c < 0 : c > 0) {
    u32 n = std::min({Capacity(a.SizeWord()), Capacity(b.SizeWord()), a.Capacity(), b.room});
    lzs_memmove(a.p, b.p, n);
    if (n < a.room) a.p[n] = 0;
  }
  return true;
}
