// The type-conversion engine: conversions between the IEC elementary types and their texts.
//
// A one-byte cast code names each type; bit 7 marks a signed integer type. Every entry point
// returns kLzsConvOK or kLzsConvFail. An unknown code sets Error_g to 253 and leaves the output
// untouched; a text that does not parse leaves the partial result its rule names.
#pragma once
#include "lzs/mem/lzs_regs.h"

enum tLzsCastCode : u8 {
  kLzsCastBool = 0,
  kLzsCastByte = 1,  // BYTE, USINT
  kLzsCastWord = 2,  // WORD, UINT
  kLzsCastDword = 3,  // DWORD, UDINT
  kLzsCastReal = 4,
  kLzsCastLreal = 6,
  kLzsCastString = 8,
  kLzsCastTime = 12,
  kLzsCastTod = 16,  // to text only
  kLzsCastDt = 20,   // to text only
  kLzsCastDate = 24,  // to text only
  kLzsCastBcd = 28,  // numeric only
  kLzsCastSint = 0x81,
  kLzsCastInt = 0x82,
  kLzsCastDint = 0x83,
};
constexpr u8 kLzsCastSigned = 0x80;
constexpr u8 kLzsCastTypeMask = 0x7F;

constexpr u8 kLzsConvOK = 0;
constexpr u8 kLzsConvFail = 2;

// Room a text of the engine needs, its NUL included ("65535-12-31-23:59:59.999").
constexpr u32 kLzsCastTextMax = 25;
// Longest text the parsers accept.
constexpr u32 kLzsCastParseMax = 255;

// Numeric to numeric. Writes the target's bytes (1 for BOOL and 8-bit, 2 for 16-bit, 4 for 32-bit,
// REAL, TIME and BCD, 8 for LREAL) little-endian at `out`, or into the low bytes of `*out` leaving
// the others, and sets TypeAE_g to the target's width.
u8 lzs_typecast_numeric(u8 bCastFrom, u8 bCastTo, tIpAE in, u8* out);
u8 lzs_typecast_numeric(u8 bCastFrom, u8 bCastTo, tIpAE in, tIpAE* out);

// Value to text: the NUL-terminated text of `in` into `out`, which has room for kLzsCastTextMax
// bytes. Sets TypeAE_g to kIpAny. DATE_AND_TIME takes the date from dw1 and the time from dw2.
u8 lzs_typecast_tostring(u8 bCastFrom, tIpAE in, char* out);

// Text to value: parses the NUL-terminated text `in` (at most kLzsCastParseMax characters; a longer
// one is refused with `out` untouched; the earlier kernel: at most 32 characters without underscores) into the target's bytes, as lzs_typecast_numeric writes them.
// Sets TypeAE_g to the target's width.
u8 lzs_typecast_fromstring(u8 bCastTo, const char* in, u8* out);
u8 lzs_typecast_fromstring(u8 bCastTo, const char* in, tIpAE* out);

// ---- texts (each buffer needs kLzsCastTextMax bytes; all return 0) ----
// REAL: six significant digits, cut, "1e+006" form; the earlier kernel: "%g", "1e+06" form.
u8 lzs_ftostr(float fValue, char* pszNum);
u8 lzs_dtostr(double dValue, char* pszNum);  // LREAL: the same; NaN gives "" ("nan"), infinity "inf"/"-inf"
u8 lzs_dwtostr(u32 dwValue, char* pszNum);   // unsigned decimal
u8 lzs_inttostr(u32 dwValue, char* pszNum);  // signed decimal
u8 lzs_timetostr(u32 lValue, char* pszNum);  // "time#-1d1h1m1s1ms"
u8 lzs_todtostr(u32 dwValue, char* pszNum);  // "12:34:56.789"
u8 lzs_dttostr(u64 t64Value, char* pszNum);  // "2000-01-01-12:34:56.789": date in the low half
u8 lzs_datetostr(u32 dwValue, char* pszNum); // "2000-01-01"

// ---- parsers: write through their first argument, return kLzsConvOK or kLzsConvFail ----
// Decimal, or "2#", "8#", "16#" followed by digits of that base. Empty text: 0 and failure.
u8 lzs_strtodw(u32* dwValue, const char* pszNum);
u8 lzs_strtolong(i32* dwValue, const char* pszNum);
// "true"/"false" in any case, "0", or a text whose 16-bit integer value is 1.
u8 lzs_strtobool(u8* bValue, const char* pszNum);
// "T#" or "TIME#" (any case), an optional '-', then parts in the order d, h, m, s, ms; underscores are
// ignored. On failure the output holds the sign (1 or -1).
u8 lzs_strtotime(i32* lValue, const char* str);

// Copies s to t leaving out every underscore. TRAP: unbounded; t needs the room of s.
void take_lit(const char* s, char* t);

// ---- calendar: DATE is a day number, 0 = 0001-01-01 of the proleptic Gregorian calendar ----
void MyLzsDateDecode(u32 dwDate_p, u16* pwDay_p, u16* pwMonth_p, u16* pwYear_p);
void MyLzsTimeOfDayDecode(u32 dwTod, u16* pwHours, u16* pwMins, u16* pwSecs, u16* pwMilliSecs);
u16 MyLzsDateNumLeapYears(u16 wYear);  // wYear/4 - wYear/100 + wYear/400
u8 MyLzsDateIsLeapYear(u16 wYear);     // 0xFF for a leap year, else 0
