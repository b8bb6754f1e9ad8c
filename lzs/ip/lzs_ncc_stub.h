// The help routines of the help segment (lzs_ncc.h): float and double arithmetic, comparisons,
// modulo, math shells, powers, minimum and maximum, STRING routines, the conversions and the ANY
// push and pop. Float is IEEE single, double IEEE double; comparisons of singles give 0xFF or 0,
// of doubles 1 or 0 (the LzsStub*Double comparisons 0xFF or 0). A routine that meets an error
// stores its code in the low byte of the help segment's error word (or in Error_g for the
// conversions) and still returns a value.
//
// STRING values are named by kernel address: a u16 size word (capacity + 3), the characters, a
// NUL. A value that does not lie in the kernel's memory reads as the empty string.
//
// Conversion codes: the high byte is the source type (bits 8-14) with bit 15 for a signed source,
// the low byte (bits 0-6) the target type: 0 BOOL, 1 8-bit, 2 16-bit, 3 32-bit, 4 REAL, 8 STRING,
// 28 eight packed BCD digits in 32 bits. A REAL or double goes to an integer rounded half away from
// zero (TRUNC: toward zero), saturated to the target's 32-bit range; NaN gives 0.
#pragma once
#include "lzs/lzs_types.h"

// Error codes of the routines.
constexpr u8 kLzsNccDivError = kIpDivisionByZero;  // 251: divisor of magnitude at most the smallest normal
constexpr u8 kLzsNccModError = kIpModuloZero;      // 243: modulo by zero

void LzsStubError();  // a routine cell not provided: error word and kernel error 164

float LzsStubAddsf3(float a, float b);
float LzsStubSubsf3(float a, float b);
float LzsStubMulsf3(float a, float b);
float LzsStubDivsf3(float a, float b);  // |b| <= FLT_MIN: 251, a
u8 LzsStubGtf(float a, float b);
u8 LzsStubGef(float a, float b);
u8 LzsStubLtf(float a, float b);
u8 LzsStubLef(float a, float b);
float LzsStubNegsf2(float a);
u32 LzsStubUmodsi3(u32 a, u32 b);  // b = 0: 243, a
i32 LzsStubModsi3(i32 a, i32 b);   // sign of a; b = 0: 243, a; INT_MIN mod -1 gives 0

// Single-precision shells: the argument widened to double, the double routine, the result narrowed.
float LzsStubExpf(float x);
float LzsStubSqrtf(float x);
float LzsStubLogf(float x);
float LzsStubLog10f(float x);
float LzsStubSinf(float x);
float LzsStubCosf(float x);
float LzsStubTanf(float x);
float LzsStubAsin(float x);
float LzsStubAcos(float x);
float LzsStubAtan(float x);
float LzsStubExptfLong(float a, i32 e);
float LzsStubExptfUlong(float a, u32 e);
float LzsStubExptfFloat(float a, float e);
float LzsStubExptfDouble(float a, double e);
float LzsStubMinf(float a, float b);  // a <= b ? a : b
float LzsStubMaxf(float a, float b);  // a >= b ? a : b
tPlcMemPtr LzsStubMinString(tPlcMemPtr a, tPlcMemPtr b);  // the smaller; the first on equality
tPlcMemPtr LzsStubMaxString(tPlcMemPtr a, tPlcMemPtr b);

// REAL to BOOL (0xFF unless 0), or toward zero to an unsigned 8, 16 or 32-bit value (negative
// values give 0). Another code sets Error_g := 253.
u32 LzsStubTrunc(float x, u16 code);
// Between 32-bit operand types; a STRING result is kept in the ExtAE payload and its kernel
// address returned. A REAL source or target travels as its bits (a REAL for a STRING target, or
// the REAL parsed from a STRING, in cell 52). Another source or target sets Error_g := 253.
u32 LzsStubTypecast(u32 x, u16 code);
// CONCAT of two STRING values into the ExtAE payload (cell 40 is 44) or the ExtAEs payload (48);
// cell 40 then switches. At most the buffer's capacity c of characters; size word min(c, la + lb)
// + 3. The result's kernel address.
tPlcMemPtr LzsStubConcatString(tPlcMemPtr a, tPlcMemPtr b);
// 1-based position of b's characters in a, 0 when they are not there.
u32 LzsStubFindString(tPlcMemPtr a, tPlcMemPtr b);

double LzsStubAdddf3(double a, double b);
double LzsStubSubdf3(double a, double b);
double LzsStubMuldf3(double a, double b);
double LzsStubDivdf3(double a, double b);  // |b| <= DBL_MIN: 251, a
u8 LzsStubGtdf2(double a, double b);
u8 LzsStubGedf2(double a, double b);
u8 LzsStubLtdf2(double a, double b);
u8 LzsStubLedf2(double a, double b);
double LzsStubNegdf2(double a);
u8 LzsStubGtDouble(double a, double b);
u8 LzsStubGeDouble(double a, double b);
u8 LzsStubLtDouble(double a, double b);
u8 LzsStubLeDouble(double a, double b);
double LzsStubNegDouble(double a);
double LzsStubMinDouble(double a, double b);
double LzsStubMaxDouble(double a, double b);
double LzsStubExptdLong(double a, i32 e);
double LzsStubExptdUlong(double a, u32 e);
double LzsStubExptdFloat(double a, float e);
double LzsStubExptdDouble(double a, double e);
// Double to target 0 to 3 (rounded half away from zero, saturated), 4 (the REAL into cell 52, 0
// returned) or 8 (the text into the ExtAE payload, its address returned); another target: 253.
u32 LzsStubTypecastFromDouble(double d, u8 target);
// BOOL 1.0 or 0.0, 8 bits unsigned, 16 and 32 bits signed when bit 7 of `source` is set, REAL from
// cell 52, STRING (v its address) parsed; another source: 253 and v as unsigned.
double LzsStubTypecastToDouble(u32 v, u8 source);

// The ANY value at the address in cell 52 pushed onto the AE stack through ExtAE; the top ANY value
// popped into ExtAE (the 32-bit value at cell 52's address first written to the ExtAE payload).
void LzsStubPushAeAny();
void LzsStubPopAeAny();
