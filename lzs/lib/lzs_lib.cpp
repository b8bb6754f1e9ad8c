// Character classes, memory and string routines of the kernel library.
#include "lzs/lib/lzs_lib.h"

#include <cstring>

// ---- character classes ----

u16 lzs_isspace(u16 ch) { return (ch >= 9 && ch <= 13) || ch == 32 ? ch : 0; }
u16 lzs_isascii(u16 ch) { return ch <= 127 ? (ch ? ch : 1) : 0; }
u16 lzs_isdigit(u16 ch) { return ch >= '0' && ch <= '9' ? ch : 0; }
u16 lzs_isxdigit(u16 ch) { return lzs_isdigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F') ? ch : 0; }
u16 lzs_isupper(u16 ch) { return ch >= 'A' && ch <= 'Z' ? ch : 0; }
u16 lzs_islower(u16 ch) { return ch >= 'a' && ch <= 'z' ? ch : 0; }
u16 lzs_isalpha(u16 ch) { return lzs_isupper(ch) || lzs_islower(ch) ? ch : 0; }
u16 lzs_tolower(u16 ch) { return lzs_isupper(ch) ? u16(ch + ('a' - 'A')) : ch; }
u16 lzs_toupper(u16 ch) { return lzs_islower(ch) ? u16(ch - ('a' - 'A')) : ch; }

// ---- memory ----

void* lzs_memcpy(void* dst, const void* src, u32 n) {
  u8* d = static_cast<u8*>(dst);
  const u8* s = static_cast<const u8*>(src);
  for (u32 i = 0; i < n; ++i) d[i] = s[i];
  return dst;
}

// The routines whose result is fixed whatever way they go through the bytes use the C library's,
// which go through them faster.
void* lzs_memmove(void* dst, const void* src, u32 n) { return std::memmove(dst, src, n); }

int lzs_memcmp(const void* a, const void* b, u32 n) {
  const u8* p = static_cast<const u8*>(a);
  const u8* q = static_cast<const u8*>(b);
  for (u32 i = 0; i < n; ++i)
    if (p[i] != q[i]) return int(p[i]) - int(q[i]);
  return 0;
}

void* lzs_memset(void* dst, int value, u32 n) { return std::memset(dst, u8(value), n); }

// ---- strings ----

static inline u8 Uc(char c) { return u8(c); }

char* lzs_strcpy(char* dst, const char* src) {
  char* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

char* lzs_strcat(char* dst, const char* src) {
  char* d = dst;
  while (*d) ++d;
  lzs_strcpy(d, src);
  return dst;
}

char* lzs_strncpy(char* dst, const char* src, u32 n) {
  u32 i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char* lzs_strncat(char* dst, const char* src, u32 n) {
  char* d = dst;
  while (*d) ++d;
  lzs_strncpy(d, src, n);
  return dst;
}

u16 lzs_strlen(const char* s) {
  const char* p = s;
  while (*p) ++p;
  return u16(p - s);
}

u32 lzs_strnlen(const char* s, u32 max) {
  const void* nul = std::memchr(s, 0, max);
  return nul ? u32(static_cast<const char*>(nul) - s) : max;
}

u32 lzs_strlcpy(char* dst, const char* src, u32 size) {
  if (size == 0) return 0;
  u32 n = lzs_strnlen(src, size - 1);
  for (u32 i = 0; i < n; ++i) dst[i] = src[i];
  dst[n] = 0;
  return n;
}

int lzs_strcmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return int(Uc(*a)) - int(Uc(*b));
    if (!*a) return 0;
  }
}

int lzs_strncmp(const char* a, const char* b, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    if (a[i] != b[i]) return int(Uc(a[i])) - int(Uc(b[i]));
    if (!a[i]) return 0;
  }
  return 0;
}

i16 lzs_strnicmp(const char* a, const char* b, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    u16 x = lzs_tolower(Uc(a[i])), y = lzs_tolower(Uc(b[i]));
    if (x != y) return i16(x - y);
    if (!x) return 0;
  }
  return 0;
}

i16 lzs_stricmp(const char* a, const char* b) { return lzs_strnicmp(a, b, 0xFFFFFFFF); }

const char* lzs_strstr(const char* s, const char* find) {
  if (!*find) return s;
  for (; *s; ++s) {
    u32 i = 0;
    while (find[i] && s[i] == find[i]) ++i;
    if (!find[i]) return s;
  }
  return nullptr;
}

char* lzs_strstr(char* s, const char* find) { return const_cast<char*>(lzs_strstr(static_cast<const char*>(s), find)); }
