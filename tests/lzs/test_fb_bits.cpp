// Bit-string and selection functions of firmware table 1: SHL, SHR, ROL, ROR, AND, OR, XOR, MAX,
// MIN and LIMIT. A BOOL result changes bit 0 only: over the 0xAA fill TRUE reads 0xAB, FALSE 0xAA.
#include "tests/lzs/test_fb_kit.h"

namespace {

using namespace fbt;

const Bytes kTrueIn = B8(0x01), kFalseIn = B8(0xFE);  // only bit 0 counts
const Bytes kTrueOut = B8(0xAB), kFalseOut = B8(0xAA);
const Bytes kNan = D(0x7FC00000);

// IN at 16, N at 18 (BOOL, BYTE, WORD) or 20 (DWORD).
Case Sh(u16 number, const Bytes& in, int n, const Bytes& r) {
  return {number, {{16, in}, {u16(in.size() == 4 ? 20 : 18), W(n)}}, r, kTrue};
}
// Two inputs of one width: 16 and 17, 16 and 18, or 16 and 20.
Case Two(u16 number, const Bytes& a, const Bytes& b, const Bytes& r, Eno e = kTrue) {
  return {number, {{16, a}, {u16(16 + a.size()), b}}, r, e};
}
// MN, IN, MX at 16, 17, 18 / 16, 18, 20 / 16, 20, 24.
Case Lim(u16 number, const Bytes& mn, const Bytes& in, const Bytes& mx, const Bytes& r, Eno e) {
  u16 w = u16(mn.size());
  return {number, {{16, mn}, {u16(16 + w), in}, {u16(16 + 2 * w), mx}}, r, e};
}
Case Str2(u16 number, const char* a, const char* b, const char* r) {
  return {number, {{48, S(a)}, {84, S(b)}}, T(r), kTrue, true};
}
Case Str3(u16 number, const char* mn, const char* in, const char* mx, const char* r, Eno e) {
  return {number, {{48, S(mn)}, {84, S(in)}, {120, S(mx)}}, T(r), e, true};
}

TEST(FbBits, ShiftsAndRotations) {
  CheckAll({
      Sh(0x4033, kTrueIn, 0, kTrueOut),  // SHL_BOOL: IN only for N = 0
      Sh(0x4033, kTrueIn, 1, kFalseOut),
      Sh(0x4034, B8(0x81), 1, B8(0x02)),  // SHL_BYTE
      Sh(0x4034, B8(0x81), 8, B8(0x00)),
      Sh(0x4035, W(0x8001), 15, W(0x8000)),  // SHL_WORD
      Sh(0x4035, W(0xFFFF), 16, W(0)),
      Sh(0x4036, D(1), 31, D(0x80000000)),  // SHL_DWORD
      Sh(0x4036, D(1), 32, D(0)),
      Sh(0x4036, D(1), 0xFFFF, D(0)),
      Sh(0x4037, kTrueIn, 0, kTrueOut),  // SHR_BOOL
      Sh(0x4037, kTrueIn, 0x8000, kFalseOut),
      Sh(0x4038, B8(0xFF), 300, B8(0)),  // SHR_BYTE
      Sh(0x4038, B8(0x80), 7, B8(0x01)),
      Sh(0x4039, W(0x8000), 15, W(1)),  // SHR_WORD
      Sh(0x403A, D(0x80000000), 31, D(1)),  // SHR_DWORD
      Sh(0x403A, D(0x80000000), 32, D(0)),
      Sh(0x403B, kTrueIn, 5, kTrueOut),  // ROL_BOOL: IN whatever N is
      Sh(0x403C, B8(0x81), 1, B8(0x03)),  // ROL_BYTE
      Sh(0x403C, B8(0x81), 9, B8(0x03)),
      Sh(0x403D, W(0x8001), 4, W(0x0018)),  // ROL_WORD
      Sh(0x403D, W(0x8001), 16, W(0x8001)),
      Sh(0x403E, D(0x80000001), 32, D(0x80000001)),  // ROL_DWORD
      Sh(0x403E, D(0x80000001), 1, D(0x00000003)),
      Sh(0x403F, kFalseIn, 0, kFalseOut),  // ROR_BOOL
      Sh(0x403F, kTrueIn, 1, kTrueOut),
      Sh(0x4040, B8(0x01), 1, B8(0x80)),  // ROR_BYTE
      Sh(0x4041, W(0x0001), 1, W(0x8000)),  // ROR_WORD
      Sh(0x4041, W(0x0003), 17, W(0x8001)),
      Sh(0x4042, D(0x00000001), 33, D(0x80000000)),  // ROR_DWORD
  });
}

TEST(FbBits, Logic) {
  CheckAll({
      Two(0x4123, kTrueIn, B8(0xFF), kTrueOut),  // AND_BOOL
      Two(0x4123, kTrueIn, kFalseIn, kFalseOut),
      Two(0x4124, B8(0xF0), B8(0x3C), B8(0x30)),  // AND_BYTE
      Two(0x4125, W(0xFF0F), W(0x0FF0), W(0x0F00)),  // AND_WORD
      Two(0x4126, D(0xFFFF0000), D(0x12345678), D(0x12340000)),  // AND_DWORD
      Two(0x4127, kFalseIn, kTrueIn, kTrueOut),  // OR_BOOL
      Two(0x4127, kFalseIn, B8(0x00), kFalseOut),
      Two(0x4128, B8(0xF0), B8(0x0F), B8(0xFF)),  // OR_BYTE
      Two(0x4129, W(0x1200), W(0x0034), W(0x1234)),  // OR_WORD
      Two(0x412A, D(0x12000000), D(0x00345678), D(0x12345678)),  // OR_DWORD
      Two(0x412B, kTrueIn, kTrueIn, kFalseOut),  // XOR_BOOL
      Two(0x412B, kFalseIn, kTrueIn, kTrueOut),
      Two(0x412C, B8(0xFF), B8(0x0F), B8(0xF0)),  // XOR_BYTE
      Two(0x412D, W(0xFFFF), W(0x1234), W(0xEDCB)),  // XOR_WORD
      Two(0x412E, D(0xFFFFFFFF), D(0x12345678), D(0xEDCBA987)),  // XOR_DWORD
  });
}

// Each type compares as its own: -1 against 1 tells the signed types from the unsigned ones.
TEST(FbBits, MaxAndMinCompareByType) {
  CheckAll({
      Two(0x4043, kTrueIn, kFalseIn, kTrueOut),  // MAX_BOOL
      Two(0x4044, B8(0xFF), B8(1), B8(0xFF)),  // MAX_BYTE
      Two(0x4045, W(0xFFFF), W(1), W(0xFFFF)),  // MAX_WORD
      Two(0x4046, D(0xFFFFFFFF), D(1), D(0xFFFFFFFF)),  // MAX_DWORD
      Two(0x4047, W(-1), W(1), W(1)),  // MAX_INT
      Two(0x4048, B8(-1), B8(1), B8(1)),  // MAX_SINT
      Two(0x4049, D(-1), D(1), D(1)),  // MAX_DINT
      Two(0x404A, W(0xFFFF), W(1), W(0xFFFF)),  // MAX_UINT
      Two(0x404B, B8(255), B8(1), B8(255)),  // MAX_USINT
      Two(0x404C, D(0xFFFFFFFF), D(1), D(0xFFFFFFFF)),  // MAX_UDINT
      Two(0x404D, F(-1.5f), F(1.0f), F(1.0f)),  // MAX_REAL
      Two(0x404D, kNan, F(1.0f), kNan),  // a NaN gives IN1
      Two(0x404D, F(1.0f), kNan, F(1.0f)),
      Two(0x404E, D(-1000), D(0), D(0)),  // MAX_TIME
      Str2(0x404F, "abc", "abd", "abd"),  // MAX_STRING
      Two(0x4050, kTrueIn, kFalseIn, kFalseOut),  // MIN_BOOL
      Two(0x4051, B8(0xFF), B8(1), B8(1)),  // MIN_BYTE
      Two(0x4052, W(0xFFFF), W(1), W(1)),  // MIN_WORD
      Two(0x4053, D(0xFFFFFFFF), D(1), D(1)),  // MIN_DWORD
      Two(0x4054, W(-1), W(1), W(-1)),  // MIN_INT
      Two(0x4055, B8(-1), B8(1), B8(-1)),  // MIN_SINT
      Two(0x4056, D(-1), D(1), D(-1)),  // MIN_DINT
      Two(0x4057, W(0xFFFF), W(1), W(1)),  // MIN_UINT
      Two(0x4058, B8(255), B8(1), B8(1)),  // MIN_USINT
      Two(0x4059, D(0xFFFFFFFF), D(1), D(1)),  // MIN_UDINT
      Two(0x405A, F(1.0f), kNan, F(1.0f)),  // MIN_REAL
      Two(0x405A, F(1.0f), F(-1.5f), F(-1.5f)),
      Two(0x405B, D(-1000), D(0), D(-1000)),  // MIN_TIME
      Str2(0x405C, "ab", "abc", "ab"),  // MIN_STRING
      Str2(0x405C, "b", "", ""),
  });
}

TEST(FbBits, Limit) {
  CheckAll({
      Lim(0x4001, W(0), W(40000), W(50000), W(40000), kKept),  // LIMIT_UINT: ENO only on failure
      Lim(0x4001, W(10), W(65535), W(20), W(20), kKept),
      Lim(0x4001, W(20), W(5), W(10), Kept(2), kFalse),  // MX below MN keeps the result
      Lim(0x4008, W(10), W(5), W(0), Kept(2), kFalse),  // LIMIT_INT
      Lim(0x4008, W(-10), W(-20), W(10), W(-10), kKept),
      Lim(0x405D, kFalseIn, kTrueIn, kFalseIn, kFalseOut, kTrue),  // LIMIT_BOOL
      Lim(0x405D, kTrueIn, kFalseIn, kFalseIn, kFalseOut, kFalse),
      Lim(0x405D, kFalseIn, kTrueIn, kTrueIn, kTrueOut, kTrue),
      Lim(0x405E, B8(10), B8(200), B8(100), B8(100), kTrue),  // LIMIT_BYTE
      Lim(0x405E, B8(0x80), B8(1), B8(0xFF), B8(0x80), kTrue),
      Lim(0x405F, W(0), W(0xFFFF), W(0x8000), W(0x8000), kTrue),  // LIMIT_WORD
      Lim(0x4060, D(0), D(0xFFFFFFFF), D(0x80000000), D(0x80000000), kTrue),  // LIMIT_DWORD
      Lim(0x4061, B8(-10), B8(-128), B8(10), B8(-10), kTrue),  // LIMIT_SINT
      Lim(0x4061, B8(10), B8(5), B8(0), B8(0), kFalse),
      Lim(0x4062, D(0), D(50), D(10), D(10), kTrue),  // LIMIT_DINT
      Lim(0x4062, D(0), D(-5), D(10), D(0), kTrue),
      Lim(0x4062, D(10), D(5), D(0), D(0), kFalse),
      Lim(0x4063, B8(0), B8(255), B8(0x80), B8(0x80), kTrue),  // LIMIT_USINT
      Lim(0x4064, D(1), D(0), D(5), D(1), kTrue),  // LIMIT_UDINT
      Lim(0x4064, D(0), D(0xFFFFFFFF), D(0x80000000), D(0x80000000), kTrue),
      Lim(0x4065, F(0.0f), kNan, F(1.0f), kNan, kTrue),  // LIMIT_REAL: a NaN input passes
      Lim(0x4065, kNan, F(0.5f), F(1.0f), F(0.0f), kFalse),  // a NaN bound fails
      Lim(0x4065, F(0.0f), F(2.0f), F(1.0f), F(1.0f), kTrue),
      Lim(0x4066, D(-1000), D(-2000), D(1000), D(-1000), kTrue),  // LIMIT_TIME
      Lim(0x4066, D(1000), D(0), D(-1000), D(0), kFalse),
      Str3(0x4067, "b", "a", "c", "b", kTrue),  // LIMIT_STRING
      Str3(0x4067, "c", "a", "b", "", kFalse),
      Str3(0x4067, "a", "z", "c", "c", kTrue),
      Str3(0x4067, "a", "b", "c", "b", kTrue),
  });
}

}  // namespace
