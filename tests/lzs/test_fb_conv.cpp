// Conversion functions of firmware table 1 (entries 135 to 290): each source type in the order
// BOOL, BYTE, WORD, DWORD, INT, SINT, DINT, UINT, USINT, UDINT, REAL, TIME, STRING has a block of
// twelve entries, its targets in the same order without the source itself. The input stands at 16
// (at 48 for a conversion to STRING, whose text comes from 14; a STRING input's characters from
// 18); the result at 12. Four bytes are checked at 12, so a target that writes more bytes than its
// width shows in the 0xAA fill behind it.
#include "oem/generation.h"
#include "tests/lzs/test_fb_kit.h"

namespace {

using namespace fbt;

// Expected result bytes at 12: the target's bytes, then the fill.
Bytes O1(int v) { return {u8(v), fbt::kFill, fbt::kFill, fbt::kFill}; }
Bytes O2(int v) { return {u8(v), u8(v >> 8), fbt::kFill, fbt::kFill}; }
Bytes O4(long long v) { return D(v); }
Bytes OReal(float v) { return F(v); }
const Bytes kTrueOut = {0xAB, fbt::kFill, fbt::kFill, fbt::kFill}, kFalseOut = {0xAA, fbt::kFill, fbt::kFill, fbt::kFill};

Case Num(u16 number, const Bytes& in, const Bytes& r, Eno e = kTrue) { return {number, {{16, in}}, r, e}; }
Case Text(u16 number, const Bytes& in, const char* r) { return {number, {{48, in}}, T(r), kTrue, true}; }

// A block of a non-STRING source: eleven numeric targets in order, then the text.
std::vector<Case> Block(u16 first, const Bytes& in, const std::vector<Bytes>& out, const char* text) {
  std::vector<Case> cases;
  for (size_t k = 0; k < out.size(); ++k) cases.push_back(Num(u16(first + k), in, out[k]));
  cases.push_back(Text(u16(first + out.size()), in, text));
  return cases;
}

void CheckBlocks(const std::vector<std::vector<Case>>& blocks) {
  std::vector<Case> all;
  for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
  CheckAll(all);
}

TEST(FbConv, EveryEntryOfTheNumericAndToTextBlocks) {
  CheckBlocks({
      //     targets: BYTE WORD DWORD INT SINT DINT UINT USINT UDINT REAL TIME STRING
      Block(0x4087, B8(0x01),  // BOOL TRUE
            {O1(1), O2(1), O4(1), O2(1), O1(1), O4(1), O2(1), O1(1), O4(1), OReal(1.0f), O4(1)}, "TRUE"),
      //     targets: BOOL WORD DWORD INT SINT DINT UINT USINT UDINT REAL TIME STRING
      Block(0x4093, B8(0x80),  // BYTE 16#80
            {kTrueOut, O2(0x80), O4(0x80), O2(0x80), O1(0x80), O4(0x80), O2(0x80), O1(0x80), O4(0x80),
             OReal(128.0f), O4(0x80)},
            "128"),
      //     targets: BOOL BYTE DWORD INT SINT DINT UINT USINT UDINT REAL TIME STRING
      Block(0x409F, W(0x8001),  // WORD 16#8001
            {kTrueOut, O1(0x01), O4(0x8001), O2(0x8001), O1(0x01), O4(0x8001), O2(0x8001), O1(0x01), O4(0x8001),
             OReal(32769.0f), O4(0x8001)},
            "32769"),
      //     targets: BOOL BYTE WORD INT SINT DINT UINT USINT UDINT REAL TIME STRING
      Block(0x40AB, D(0xFFFFFFFF),  // DWORD 16#FFFFFFFF
            {kTrueOut, O1(0xFF), O2(0xFFFF), O2(0xFFFF), O1(0xFF), O4(0xFFFFFFFF), O2(0xFFFF), O1(0xFF),
             O4(0xFFFFFFFF), OReal(4294967296.0f), O4(0xFFFFFFFF)},
            "4294967295"),
      //     targets: BOOL BYTE WORD DWORD SINT DINT UINT USINT UDINT REAL TIME STRING
      Block(0x40B7, W(-1),  // INT -1
            {kTrueOut, O1(0xFF), O2(0xFFFF), O4(0xFFFFFFFF), O1(0xFF), O4(0xFFFFFFFF), O2(0xFFFF), O1(0xFF),
             O4(0xFFFFFFFF), OReal(-1.0f), O4(0xFFFFFFFF)},
            "-1"),
      //     targets: BOOL BYTE WORD DWORD INT DINT UINT USINT UDINT REAL TIME STRING
      Block(0x40C3, B8(0x80),  // SINT -128
            {kTrueOut, O1(0x80), O2(0xFF80), O4(0xFFFFFF80), O2(0xFF80), O4(0xFFFFFF80), O2(0xFF80), O1(0x80),
             O4(0xFFFFFF80), OReal(-128.0f), O4(0xFFFFFF80)},
            "-128"),
      //     targets: BOOL BYTE WORD DWORD INT SINT UINT USINT UDINT REAL TIME STRING
      Block(0x40CF, D(70000),  // DINT 70000 = 16#00011170
            {kTrueOut, O1(0x70), O2(0x1170), O4(70000), O2(4464), O1(0x70), O2(0x1170), O1(0x70), O4(70000),
             OReal(70000.0f), O4(70000)},
            "70000"),
      //     targets: BOOL BYTE WORD DWORD INT SINT DINT USINT UDINT REAL TIME STRING
      Block(0x40DB, W(65535),  // UINT 65535
            {kTrueOut, O1(0xFF), O2(0xFFFF), O4(0xFFFF), O2(0xFFFF), O1(0xFF), O4(0xFFFF), O1(0xFF), O4(0xFFFF),
             OReal(65535.0f), O4(0xFFFF)},
            "65535"),
      //     targets: BOOL BYTE WORD DWORD INT SINT DINT UINT UDINT REAL TIME STRING
      Block(0x40E7, B8(0x80),  // USINT 128
            {kTrueOut, O1(0x80), O2(0x80), O4(0x80), O2(0x80), O1(0x80), O4(0x80), O2(0x80), O4(0x80),
             OReal(128.0f), O4(0x80)},
            "128"),
      //     targets: BOOL BYTE WORD DWORD INT SINT DINT UINT USINT REAL TIME STRING
      Block(0x40F3, D(4000000000),  // UDINT 4000000000 = 16#EE6B2800
            {kTrueOut, O1(0x00), O2(0x2800), O4(0xEE6B2800), O2(0x2800), O1(0x00), O4(0xEE6B2800), O2(0x2800),
             O1(0x00), OReal(4.0e9f), O4(0xEE6B2800)},
            "4000000000"),
      //     targets: BOOL BYTE WORD DWORD INT SINT DINT UINT USINT UDINT TIME STRING
      Block(0x40FF, F(-2.5f),  // REAL -2.5 rounds half away from zero
            {kTrueOut, O1(0xFD), O2(0xFFFD), O4(0xFFFFFFFD), O2(0xFFFD), O1(0xFD), O4(-3), O2(0xFFFD), O1(0xFD),
             O4(0xFFFFFFFD), O4(-3)},
            "-2.5"),
      //     targets: BOOL BYTE WORD DWORD INT SINT DINT UINT USINT UDINT REAL STRING
      Block(0x410B, D(-1000),  // TIME T#-1s
            {kTrueOut, O1(0x18), O2(0xFC18), O4(0xFFFFFC18), O2(0xFC18), O1(0x18), O4(-1000), O2(0xFC18), O1(0x18),
             O4(0xFFFFFC18), OReal(-1000.0f)},
            "time#-1s0ms"),
  });
}

TEST(FbConv, NumericEdges) {
  CheckAll({
      Num(0x408A, B8(0xFE), O2(0)),  // BOOL_TO_INT of FALSE (bit 0 clear)
      Text(0x4092, B8(0x00), "FALSE"),  // BOOL_TO_STRING
      Num(0x40B7, W(256), kTrueOut),  // INT_TO_BOOL: the working value 256 is not 0
      Num(0x4093, B8(0), kFalseOut),  // BYTE_TO_BOOL
      Num(0x40BB, W(300), O1(44)),  // INT_TO_SINT
      Num(0x40C7, B8(0xFF), O2(0xFFFF)),  // SINT_TO_INT
      Num(0x40D3, D(70000), O2(4464)),  // DINT_TO_INT
      Num(0x40DF, W(65535), O2(0xFFFF)),  // UINT_TO_INT
      Num(0x40F6, D(0xDEADBEEF), O4(0xDEADBEEF)),  // UDINT_TO_DWORD copies
      Num(0x4103, F(2.5f), O2(3)),  // REAL_TO_INT
      Num(0x4103, F(40000.0f), O2(0x9C40)),  // 40000 cut to 16 bits
      Num(0x4105, F(3.0e9f), O4(0x7FFFFFFF)),  // REAL_TO_DINT saturates
      Num(0x4105, D(0x7FC00000), O4(0)),  // NaN gives 0
      Num(0x4108, F(-3.0e9f), O4(0x80000000)),  // REAL_TO_UDINT saturates at the signed limit
      Num(0x40FF, F(1.0e-39f), kFalseOut),  // REAL_TO_BOOL
      Num(0x4109, F(1.5f), O4(2)),  // REAL_TO_TIME
      Num(0x4115, D(-1000), OReal(-1000.0f)),  // TIME_TO_REAL
      Text(0x410A, F(0.1f), "0.1"),  // REAL_TO_STRING
      Text(0x40DA, D(-2147483648LL), "-2147483648"),  // DINT_TO_STRING
      Text(0x40FE, D(4000000000), "4000000000"),  // UDINT_TO_STRING
      Text(0x4116, D(60000), "time#1m0ms"),  // TIME_TO_STRING
  });
}

// The twelve conversions from STRING: a text that does not parse gives 0 with ENO FALSE.
TEST(FbConv, FromText) {
  CheckAll({
      Num(0x4117, S("TRUE"), kTrueOut),  // STRING_TO_BOOL
      Num(0x4117, S("yes"), kFalseOut, kFalse),
      Num(0x4118, S("300"), O1(44)),  // STRING_TO_BYTE: no range check
      Num(0x4119, S("16#FFFF"), O2(0xFFFF)),  // STRING_TO_WORD
      Num(0x411A, S("4294967295"), O4(0xFFFFFFFF)),  // STRING_TO_DWORD
      Num(0x411B, S("-5"), O2(0xFFFB)),  // STRING_TO_INT
      Num(0x411B, S("16#FF"), O2(0x00FF)),
      Num(0x411B, S("12a"), O2(0), kFalse),
      Num(0x411C, S("-1"), O1(0xFF)),  // STRING_TO_SINT
      Num(0x411D, S("-2147483648"), O4(0x80000000)),  // STRING_TO_DINT
      Num(0x411D, S(""), O4(0), kLegacyGeneration ? kTrue : kFalse),  // the earlier kernel: 0 and success
      Num(0x411D, S("12a"), O4(0), kFalse),
      Num(0x4117, S("65537"), kLegacyGeneration ? kFalseOut : kTrueOut, kLegacyGeneration ? kFalse : kTrue),
      Num(0x411D, S(std::string(32, '1')), O4(0x7FFFFFFF)),  // eleven or more digits saturate
      Num(0x411E, S("65535"), O2(0xFFFF)),  // STRING_TO_UINT
      Num(0x411F, S("255"), O1(0xFF)),  // STRING_TO_USINT
      Num(0x4120, S("4000000000"), O4(0xEE6B2800)),  // STRING_TO_UDINT
      Num(0x4121, S("1e3"), OReal(1000.0f)),  // STRING_TO_REAL
      Num(0x4121, S(""), OReal(0.0f)),
      Num(0x4121, S("1,5"), OReal(0.0f), kFalse),
      Num(0x4122, S("T#1h"), O4(3600000)),  // STRING_TO_TIME
      Num(0x4122, S("5s"), O4(0), kFalse),
  });
}

// A STRING input without a NUL in its 32 characters is read as those 32 characters.
TEST(FbConv, FromUnterminatedText) {
  Bytes in(42, '7');
  in[0] = 35;
  in[1] = 0;
  in[12] = '-';  // characters 0..9 are digits, the 11th is '-': "7777777777-77..."
  CheckAll({Num(0x411D, in, O4(0), kFalse)});
  Bytes digits(42, '9');
  digits[0] = 35;
  digits[1] = 0;
  CheckAll({Num(0x4121, digits, OReal(1e32f))});  // 32 nines
}

}  // namespace
