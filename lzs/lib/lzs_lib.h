// The kernel's own memory, string, character-class and number-text routines. The kernel and the
// DNP3 integration use these instead of the platform's C library, so that their results never
// depend on it.
//
// Texts are NUL-terminated byte strings; comparisons use the unsigned byte values. Memory counts
// are 32-bit. No routine traps on the host: divisions by zero and the most negative value divided
// by -1 give the board's defined results.
//
// Traps for callers (kept because callers may rely on them, marked TRAP below):
//   lzs_strcpy, lzs_strcat    copy without a bound; use lzs_strlcpy where the source comes from outside
//   lzs_strncpy, lzs_strncat  write no NUL when the source has n or more characters
//   lzs_strlen                counts in 16 bits; use lzs_strnlen to bound a scan
//   lzs_memcpy                forward byte copy: repeats the pattern when dst overlaps src from above
#pragma once
#include <cstddef>

#include "lzs/lzs_types.h"

// ---- character classes: the character itself (non-zero) when it belongs to the class, else 0 ----
u16 lzs_isspace(u16 ch);   // 9 to 13 and 32
u16 lzs_isascii(u16 ch);   // 0 to 127; 0 answers 1 so that it reads as true
u16 lzs_isdigit(u16 ch);   // '0' to '9'
u16 lzs_isxdigit(u16 ch);  // '0' to '9', 'a' to 'f', 'A' to 'F'
u16 lzs_isalpha(u16 ch);   // 'A' to 'Z', 'a' to 'z'
u16 lzs_isupper(u16 ch);
u16 lzs_islower(u16 ch);
u16 lzs_tolower(u16 ch);  // ASCII letters only; other values unchanged
u16 lzs_toupper(u16 ch);

// ---- memory ----
void* lzs_memcpy(void* dst, const void* src, u32 n);  // TRAP: forward byte copy, see above
void* lzs_memmove(void* dst, const void* src, u32 n);
int lzs_memcmp(const void* a, const void* b, u32 n);  // difference of the first unequal bytes
void* lzs_memset(void* dst, int value, u32 n);        // low byte of value

// ---- strings ----
char* lzs_strcpy(char* dst, const char* src);  // TRAP: unbounded
char* lzs_strcat(char* dst, const char* src);  // TRAP: unbounded
// At most n characters; a shorter source is padded with NULs to n bytes. TRAP: no NUL with n or more.
char* lzs_strncpy(char* dst, const char* src, u32 n);
// Appends at most n characters at the NUL of dst; a shorter source is followed by NULs up to n bytes
// in all. TRAP: with n or more characters exactly n are appended and no NUL is written.
char* lzs_strncat(char* dst, const char* src, u32 n);
u16 lzs_strlen(const char* s);  // TRAP: characters before the NUL, modulo 2^16
int lzs_strcmp(const char* a, const char* b);
int lzs_strncmp(const char* a, const char* b, u32 n);
i16 lzs_stricmp(const char* a, const char* b);  // after lzs_tolower of both characters
i16 lzs_strnicmp(const char* a, const char* b, u32 n);
// First occurrence of find in s, or null; an empty find gives s.
const char* lzs_strstr(const char* s, const char* find);
char* lzs_strstr(char* s, const char* find);

// Bounded helpers for text from outside: characters before the NUL but at most max; a copy that
// always terminates and cuts to size - 1 characters (nothing is written when size is 0). Both
// return the number of characters.
u32 lzs_strnlen(const char* s, u32 max);
u32 lzs_strlcpy(char* dst, const char* src, u32 size);

// ---- integers ----
i16 lzs_abs(i32 v);   // of the low 16 bits as a signed 16-bit value; -32768 stays -32768
i32 lzs_labs(i32 v);  // -2147483648 stays -2147483648

// Quotient and remainder, truncated toward zero; the remainder has the sign of num. lzs_uldiv
// stores the unsigned results' bits. A zero divisor gives quotient 0 and remainder num;
// -2147483648 / -1 gives quotient -2147483648 and remainder 0.
struct LZSLDIV_T {
  i32 quot;
  i32 rem;
};
void lzs_uldiv(LZSLDIV_T* r, u32 num, u32 den);
void lzs_ldiv(LZSLDIV_T* r, i32 num, i32 den);

// ---- number texts ----
// Parsing: white space, an optional sign, with base 0 or 16 an optional 0x prefix (base 0: a
// leading 0 means octal), then digits below the base. Overflow saturates: lzs_strtol to 0x7FFFFFFF
// or 0x80000000, lzs_strtoul to 0xFFFFFFFF whatever the sign; otherwise lzs_strtoul negates a minus
// sign modulo 2^32. `end` (may be null) is set behind the last digit, or to s when there is none.
i32 lzs_strtol(const char* s, const char** end, int base);
u32 lzs_strtoul(const char* s, const char** end, int base);
// Decimal text to double: at most 18 significant digits, an optional exponent; the total exponent is
// limited to +-511, so a value beyond the double range gives infinity or 0. "-0" gives -0.0. No
// digit: 0 with `end` at s.
double lzs_strtod(const char* s, const char** end);
i32 lzs_atol(const char* s);
i16 lzs_atoi(const char* s);  // lzs_atol cut to 16 bits: "70000" gives 4464
double lzs_atof(const char* s);
// The C library's atof, read in the "C" locale whatever the process's locale is: correctly rounded
// to the nearest double, "-0" gives -0.0, beyond the range infinity or 0. The earlier kernel's
// conversions use it where the current kernel uses lzs_atof.
double lzs_std_atof(const char* s);

// Digits above 9 are 'A' to 'Z'; a base outside 2..36 means 10. A '-' is written only in base 10;
// other bases show the value's two's-complement bits. buf needs kLzsNumTextMax bytes.
constexpr u32 kLzsNumTextMax = 33;
char* lzs_ltoa(i32 v, char* buf, int base);
char* lzs_itoa(int v, char* buf, int base);  // of the low 16 bits as a signed 16-bit value
char* lzs_ultoa(u32 v, char* buf, int base);
