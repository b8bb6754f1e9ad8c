// STRING and ANY instructions and the array stores. Every table row carries its instruction bytes
// written by hand, so that a shifted opcode table or operand form is caught as well as a wrong result.
//
// Most cases run with the usable bytes of both ANY accumulators cut to 16 (wMaxAeLen_g), the
// bytes behind them in the segments filled with guard letters: a text that fills its 14-byte
// area without a NUL must end there, and nothing may be written behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "oem/generation.h"
#include "tests/lzs/test_ip_kit.h"
#include "tools/testkit/fixture.h"
#include "tools/testkit/il_asm.h"

namespace {

constexpr u16 kLimit = 16;        // usable bytes of each accumulator in the guarded cases
constexpr u32 kRoom = kLimit - 2;  // its text area
constexpr u8 kGuardAE = 'Z', kGuardAEs = 'Y';
constexpr u64 kMarkAE = 0x1122334455667788, kMarkAEs = 0x99AABBCCDDEE0000;
constexpr tIpAEType kTagAE = kIpDword, kTagAEs = kIpByte;

// An ANY accumulator value: size word and text, the text followed by a NUL unless `nul` is false.
struct Val {
  u16 size;
  std::string text;
  bool nul = true;
};

// A text that fills the guarded text area without a NUL.
const Val kFull{17, "ABCDEFGHIJKLMN", false};

void Put(u8 select, const Val& v) {
  u8* p = LzsMemExtAE(select);
  LeSet16(p, v.size);
  std::memcpy(p + 2, v.text.data(), v.text.size());
  if (v.nul) p[2 + v.text.size()] = 0;
}

// The text of an accumulator up to its NUL, at most `room` characters.
std::string Text(u8 select, u32 room = kRoom) {
  const char* p = reinterpret_cast<const char*>(LzsMemExtAE(select) + 2);
  return std::string(p, strnlen(p, room));
}
u16 SizeWord(u8 select) { return LeGet16(LzsMemExtAE(select)); }
using ip_kit::BytesAt;

// Cuts both accumulators to `limit` usable bytes and fills the rest of their segments.
void Guard(u16 limit = kLimit) {
  wMaxAeLen_g = limit;
  std::memset(LzsMemExtAE(0) + limit, kGuardAE, 64 - limit);
  std::memset(LzsMemExtAE(1) + limit, kGuardAEs, 64 - limit);
}
void ExpectGuardsIntact(u16 limit = kLimit) {
  EXPECT_EQ(BytesAt(LzsMemExtAE(0) + limit, 64 - limit), std::vector<u8>(64 - limit, kGuardAE));
  EXPECT_EQ(BytesAt(LzsMemExtAE(1) + limit, 64 - limit), std::vector<u8>(64 - limit, kGuardAEs));
}

// Assembles `il`, checks it against the hand-written bytes, and readies one guarded step of it
// with both texts in place, marked accumulators and tags.
struct Step {
  Step(const std::string& il, const std::vector<u8>& code, const Val& a, const Val& b, u16 count = 0)
      : fx(il + "\nRET"), code(code) {
    EXPECT_EQ(IlAssemble(il).bytes, code);
    Guard();
    Put(0, a);
    Put(1, b);
    RegAE_g.q = kMarkAE;
    RegAEs_g.q = kMarkAEs | count;
    TypeAE_g = kTagAE;
    TypeAEs_g = kTagAEs;
    second = BytesAt(LzsMemExtAE(1), kLimit);
    aes = RegAEs_g.q;
  }
  // Runs the instruction; it must go on, consume its bytes, keep the second value and the guards.
  void Run() {
    EXPECT_EQ(IpExecCommand(), 0xFF);
    EXPECT_EQ(Error_g, kIpOK);
    EXPECT_EQ(LzsMemCodeGetPos(), 8 + code.size());
    EXPECT_EQ(BytesAt(LzsMemExtAE(1), kLimit), second) << "second value changed";
    EXPECT_EQ(RegAEs_g.q, aes);
    ExpectGuardsIntact();
  }
  StdFixture fx;
  std::vector<u8> code, second;
  u64 aes;
};

// ---- comparisons ----

TEST(IpString, ComparisonsOfTexts) {
  struct Op {
    const char* mnem;
    u8 code;
    bool lt, eq, gt;  // answer when the first text sorts before, equal to, after the second
  };
  const Op kOps[] = {
      {"EQ_ANY", 0xE8, false, true, false}, {"NE_ANY", 0xE9, true, false, true},
      {"GT_ANY", 0xEA, false, false, true}, {"GE_ANY", 0xEC, false, true, true},
      {"LT_ANY", 0xED, true, false, false}, {"LE_ANY", 0xEE, true, true, false},
  };
  struct Pair {
    const char* name;
    Val a, b;
    int order;  // -1 first sorts before, 0 equal, 1 after
  };
  const Pair kPairs[] = {
      {"ABC = ABC", {6, "ABC"}, {6, "ABC"}, 0},
      {"AB < ABC", {5, "AB"}, {6, "ABC"}, -1},
      {"b > B", {4, "b"}, {4, "B"}, 1},
      {"empty = empty", {3, ""}, {3, ""}, 0},
      {"empty < A", {3, ""}, {4, "A"}, -1},
      {"size words do not count", {13, "ABC"}, {6, "ABC"}, 0},
      {"bytes are unsigned", {4, "\x80"}, {4, "\x7F"}, 1},
      {"ABD > ABC\\x80", {6, "ABD"}, {7, "ABC\x80"}, 1},
      {"full areas without NUL are equal", kFull, kFull, 0},
      {"full area > its first 13", kFull, {16, "ABCDEFGHIJKLM"}, 1},
      {"13 < full area", {16, "ABCDEFGHIJKLM"}, kFull, -1},
  };
  for (const Op& op : kOps) {
    for (const Pair& p : kPairs) {
      SCOPED_TRACE(testing::Message() << op.mnem << ": " << p.name);
      Step s(op.mnem, {op.code}, p.a, p.b);
      auto first = BytesAt(LzsMemExtAE(0), kLimit);
      s.Run();
      bool want = p.order < 0 ? op.lt : p.order == 0 ? op.eq : op.gt;
      EXPECT_EQ(RegAE_g.q, (kMarkAE & ~0xFFull) | (want ? 0xFF : 0x00));
      EXPECT_EQ(TypeAE_g, kIpBit);
      EXPECT_EQ(TypeAEs_g, kTagAEs);
      EXPECT_EQ(BytesAt(LzsMemExtAE(0), kLimit), first);
    }
  }
}

// Whole programs: the texts come from constants and variables through the ANY loads.
TEST(IpString, ComparisonAfterAnyLoads) {
  // LD_CONST_ANY "AB"; LDS_CONST_ANY "ABC"; LT_ANY; RET
  const std::vector<u8> code = {0x23, 0x05, 0x00, 'A', 'B', 0x00, 0x7F, 0x06, 0x00, 'A', 'B', 'C', 0x00, 0xED, 0x07};
  ASSERT_EQ(IlAssemble("LD_CONST_ANY \"AB\"\nLDS_CONST_ANY \"ABC\"\nLT_ANY\nRET").bytes, code);
  StdFixture fx(".byte 0x23 0x05 0x00 0x41 0x42 0x00 0x7F 0x06 0x00 0x41 0x42 0x43 0x00 0xED 0x07");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(IpExecCommand(), 0xFF);  // up to RET, which clears the tag
  EXPECT_EQ(RegAE_g.b(), 0xFF);
  EXPECT_EQ(TypeAE_g, kIpBit);
  EXPECT_EQ(TypeAEs_g, kIpAny);
  EXPECT_EQ(IpExecCommand(), 0);
  EXPECT_EQ(Error_g, kIpOK);

  // LD_NEAR_ANY 0x40; LDS_NEAR_ANY 0x60; EQ_ANY; RET with "ABC" in two variables of size word 13.
  StdFixture eq(".byte 0x0E 0x40 0x00 0x6A 0x60 0x00 0xE8 0x07");
  for (u16 at : {0x40, 0x60}) std::memcpy(eq.Data(4) + at, "\x0D\x00" "ABC", 6);
  EXPECT_EQ(eq.Run(), kIpOK);
  EXPECT_EQ(RegAE_g.b(), 0xFF);
}

// ---- LEN and FIND ----

TEST(IpString, LengthAndPosition) {
  struct Case {
    const char* il;
    std::vector<u8> code;
    Val a, b;
    u16 want;
  };
  const Case kCases[] = {
      {"LEN", {0xFC, 0x46}, {3, ""}, {}, 0},
      {"LEN", {0xFC, 0x46}, {13, "HELLO"}, {}, 5},
      {"LEN", {0xFC, 0x46}, {6, std::string("AB\0CD", 5)}, {}, 2},
      {"LEN", {0xFC, 0x46}, kFull, {}, 14},
      {"FIND", {0xFC, 0x4E}, {8, "HELLO"}, {5, "LL"}, 3},
      {"FIND", {0xFC, 0x4E}, {8, "HELLO"}, {4, "X"}, 0},
      {"FIND", {0xFC, 0x4E}, {8, "HELLO"}, {3, ""}, 1},
      {"FIND", {0xFC, 0x4E}, {3, ""}, {3, ""}, 1},
      {"FIND", {0xFC, 0x4E}, {3, ""}, {4, "A"}, 0},
      {"FIND", {0xFC, 0x4E}, {8, "HELLO"}, {8, "HELLO"}, 1},
      {"FIND", {0xFC, 0x4E}, {8, "HELLO"}, {9, "HELLOX"}, 0},
      {"FIND", {0xFC, 0x4E}, {8, "HELLO"}, {4, "O"}, 5},
      {"FIND", {0xFC, 0x4E}, {8, "ABABC"}, {6, "ABC"}, 3},
      {"FIND", {0xFC, 0x4E}, kFull, {5, "MN"}, 13},
      {"FIND", {0xFC, 0x4E}, kFull, {5, "NZ"}, 0},  // the guard behind the area is no character
      {"FIND", {0xFC, 0x4E}, kFull, kFull, 1},
      {"FIND", {0xFC, 0x4E}, {13, "ABCDEFGHIJ"}, kFull, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.il << " in '" << c.a.text << "' of '" << c.b.text << "'");
    Step s(c.il, c.code, c.a, c.b.size ? c.b : Val{3, ""});
    auto first = BytesAt(LzsMemExtAE(0), kLimit);
    s.Run();
    EXPECT_EQ(RegAE_g.q, (kMarkAE & ~0xFFFFull) | c.want);
    EXPECT_EQ(TypeAE_g, kIpWord);
    EXPECT_EQ(TypeAEs_g, c.il[0] == 'F' ? kIpUndef : kTagAEs);
    EXPECT_EQ(BytesAt(LzsMemExtAE(0), kLimit), first);
  }
}

// ---- LEFT and RIGHT ----

TEST(IpString, LeftAndRight) {
  struct Case {
    const char* il;
    std::vector<u8> code;
    Val a;
    u16 count;
    std::string want;
  };
  const Case kCases[] = {
      {"LEFT", {0xFC, 0x47}, {13, "HELLO"}, 2, "HE"},
      {"LEFT", {0xFC, 0x47}, {13, "HELLO"}, 9, "HELLO"},
      {"LEFT", {0xFC, 0x47}, {13, "HELLO"}, 5, "HELLO"},
      {"LEFT", {0xFC, 0x47}, {13, "HELLO"}, 0, ""},
      {"LEFT", {0xFC, 0x47}, {13, "HELLO"}, 0x8000, "HELLO"},  // unsigned
      {"LEFT", {0xFC, 0x47}, kFull, 3, "ABC"},
      {"LEFT", {0xFC, 0x47}, kFull, 14, "ABCDEFGHIJKLMN"},
      {"RIGHT", {0xFC, 0x48}, {13, "HELLO"}, 2, "LO"},
      {"RIGHT", {0xFC, 0x48}, {13, "HELLO"}, 4, "ELLO"},
      {"RIGHT", {0xFC, 0x48}, {13, "HELLO"}, 0, ""},
      {"RIGHT", {0xFC, 0x48}, {13, "HELLO"}, 9, "HELLO"},
      {"RIGHT", {0xFC, 0x48}, {13, "HELLO"}, 5, "HELLO"},
      {"RIGHT", {0xFC, 0x48}, {3, ""}, 0, ""},
      // A count with its top bit set is no negative count: it keeps the whole text.
      {"RIGHT", {0xFC, 0x48}, {13, "HELLO"}, 0xFFFF, "HELLO"},
      {"RIGHT", {0xFC, 0x48}, {13, "HELLO"}, 0x8000, "HELLO"},
      {"RIGHT", {0xFC, 0x48}, {13, "HELLO"}, 0xFFFB, "HELLO"},
      {"RIGHT", {0xFC, 0x48}, kFull, 3, "LMN"},
      {"RIGHT", {0xFC, 0x48}, kFull, 0xFFFE, "ABCDEFGHIJKLMN"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.il << " '" << c.a.text << "' " << c.count);
    Step s(c.il, c.code, c.a, {4, "Q"}, c.count);
    s.Run();
    EXPECT_EQ(Text(0), c.want);
    EXPECT_EQ(SizeWord(0), c.a.size);
    EXPECT_EQ(RegAE_g.q, kMarkAE);
    EXPECT_EQ(TypeAE_g, kTagAE);
    EXPECT_EQ(TypeAEs_g, kIpUndef);
  }
}

// Only the low 16 bits of the second accumulator count.
TEST(IpString, CountsTakeTheLowWord) {
  Step s("LEFT", {0xFC, 0x47}, {13, "HELLO"}, {3, ""});
  RegAEs_g.q = 0xFFFFFFFF'00010002;
  EXPECT_EQ(IpExecCommand(), 0xFF);
  EXPECT_EQ(Text(0), "HE");
}

// ---- CONCAT ----

TEST(IpString, Concat) {
  struct Case {
    const char* name;
    Val a, b;
    std::string want;
  };
  const Case kCases[] = {
      {"AB + CDE", {5, "AB"}, {6, "CDE"}, "ABCDE"},
      {"empty + empty", {3, ""}, {3, ""}, ""},
      {"the size word follows the length", {13, "HELLO"}, {3, ""}, "HELLO"},
      {"12 + 5 keeps one of the second", {15, "abcdefghijkl"}, {8, "ABCDE"}, "abcdefghijklA"},
      {"13 is the capacity", {16, "abcdefghijklm"}, {4, "X"}, "abcdefghijklm"},
      {"a full first text is cut to the capacity", kFull, {4, "X"}, "ABCDEFGHIJKLM"},
      {"a full second text is cut", {5, "ab"}, kFull, "abABCDEFGHIJK"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Step s("CONCAT", {0xFC, 0x4A}, c.a, c.b);
    s.Run();
    EXPECT_EQ(Text(0), c.want);
    EXPECT_EQ(LzsMemExtAE(0)[2 + c.want.size()], 0) << "NUL inside the text area";
    EXPECT_EQ(SizeWord(0), c.want.size() + 3);
    EXPECT_EQ(RegAE_g.q, kMarkAE);
    EXPECT_EQ(TypeAE_g, kTagAE);
    EXPECT_EQ(TypeAEs_g, kIpUndef);
  }
}

// With the fixture's own accumulators, whose usable bytes are the whole segment: a first text of
// wMaxAeLen_g - 4 characters keeps exactly one character of a 5-character second text.
TEST(IpString, ConcatFillsTheWholeAccumulator) {
  for (u16 bytes : {16, 64}) {
    SCOPED_TRACE(bytes);
    std::string first(bytes - 4u, 'x');
    StdFixture fx("LD_CONST_ANY \"" + first + "\"\nLDS_CONST_ANY \"ABCDE\"\nCONCAT\nRET", {.extAeBytes = bytes});
    EXPECT_EQ(fx.Run(), kIpOK);
    EXPECT_EQ(Text(0, bytes - 2u), first + "A");
    EXPECT_EQ(LzsMemExtAE(0)[bytes - 1], 0);
    EXPECT_EQ(SizeWord(0), bytes);
  }
}

// A text without a NUL that fills the fixture's whole accumulator ends at the segment's end.
TEST(IpString, TextFillingTheWholeSegment) {
  for (u16 bytes : {16, 64}) {
    SCOPED_TRACE(bytes);
    StdFixture fx("LEN\nCONCAT\nRET", {.extAeBytes = bytes});
    u8* ae = LzsMemExtAE(0);
    LeSet16(ae, bytes);
    std::memset(ae + 2, 'A', bytes - 2u);
    Put(1, {4, "B"});
    EXPECT_EQ(IpExecCommand(), 0xFF);
    EXPECT_EQ(RegAE_g.w(), bytes - 2);
    EXPECT_EQ(IpExecCommand(), 0xFF);
    EXPECT_EQ(Text(0, bytes - 2u), std::string(bytes - 3u, 'A'));
    EXPECT_EQ(SizeWord(0), bytes);
    EXPECT_EQ(Error_g, kIpOK);
  }
}

// ---- MIN and MAX ----

TEST(IpString, MinAndMax) {
  struct Case {
    const char* il;
    std::vector<u8> code;
    Val a, b;
    std::string want;
  };
  const Case kCases[] = {
      // The smaller capacity of the two size words cuts the text copied.
      {"MIN_ANY", {0xFC, 0x51}, {4, "b"}, {6, "abc"}, "a"},
      {"MAX_ANY", {0xFC, 0x52}, {4, "b"}, {6, "abc"}, "b"},
      {"MIN_ANY", {0xFC, 0x51}, {6, "abc"}, {4, "b"}, "abc"},
      {"MAX_ANY", {0xFC, 0x52}, {6, "abc"}, {4, "b"}, "b"},
      {"MIN_ANY", {0xFC, 0x51}, {13, "B"}, {13, "A"}, "A"},
      {"MAX_ANY", {0xFC, 0x52}, {13, "HELLO"}, {8, "WORLD"}, "WORLD"},
      {"MIN_ANY", {0xFC, 0x51}, {8, "HELLO"}, {8, "HELLO"}, "HELLO"},
      {"MAX_ANY", {0xFC, 0x52}, {8, "HELLO"}, {8, "HELLO"}, "HELLO"},
      // A size word below 3 holds no character.
      {"MIN_ANY", {0xFC, 0x51}, {2, "b"}, {6, "abc"}, ""},
      {"MAX_ANY", {0xFC, 0x52}, {6, "abc"}, {0, "b"}, ""},
      // Size words beyond the accumulator: the copy stays inside the text area.
      {"MIN_ANY", {0xFC, 0x51}, {0xFFFF, "z"}, kFull, "ABCDEFGHIJKLM"},
      {"MAX_ANY", {0xFC, 0x52}, {0xFFFF, "A"}, {0xFFFF, "B"}, "B"},
      {"MIN_ANY", {0xFC, 0x51}, {0xFFFF, "ABCDEFGHIJKLMO", false}, kFull, "ABCDEFGHIJKLM"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.il << " '" << c.a.text << "' '" << c.b.text << "'");
    Step s(c.il, c.code, c.a, c.b);
    s.Run();
    EXPECT_EQ(Text(0), c.want);
    EXPECT_EQ(SizeWord(0), c.a.size);
    EXPECT_EQ(RegAE_g.q, kMarkAE);
    EXPECT_EQ(TypeAE_g, kTagAE);
    EXPECT_EQ(TypeAEs_g, kIpUndef);
  }
}

// MIN of b and abc loaded from variables whose size words are 4 and 6, stored into a variable
// with room for ten characters: one character of the second text, a.
TEST(IpString, MinOfVariablesThenStore) {
  // LD_NEAR_ANY 0x40; LDS_NEAR_ANY 0x60; MIN_ANY; ST_NEAR_STRING 0x80; RET
  const std::vector<u8> code = {0x0E, 0x40, 0x00, 0x6A, 0x60, 0x00, 0xFC, 0x51, 0xF4, 0x80, 0x00, 0x07};
  ASSERT_EQ(IlAssemble("LD_NEAR_ANY 0x40\nLDS_NEAR_ANY 0x60\nMIN_ANY\nST_NEAR_STRING 0x80\nRET").bytes, code);
  StdFixture fx(".byte 0x0E 0x40 0x00 0x6A 0x60 0x00 0xFC 0x51 0xF4 0x80 0x00 0x07");
  u8* d = fx.Data(4);
  std::memcpy(d + 0x40, "\x04\x00" "b", 4);
  std::memcpy(d + 0x60, "\x06\x00" "abc", 6);
  std::memcpy(d + 0x80, "\x0D\x00" "xxxxxxxxxxx", 13);
  EXPECT_EQ(fx.Run(), kIpOK);
  EXPECT_EQ(BytesAt(d + 0x80, 13), (std::vector<u8>{13, 0, 'a', 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}));
}

// ---- accumulators too small for a text ----

// With usable bytes for the size word only, or for it and one more byte, the functions write
// nothing behind them; with fewer the accumulator holds no value at all and the run stops with 250.
TEST(IpString, TinyAccumulators) {
  struct Case {
    const char* il;
    std::vector<u8> code;
  };
  const Case kCases[] = {
      {"EQ_ANY", {0xE8}},        {"LEN", {0xFC, 0x46}},     {"LEFT", {0xFC, 0x47}},    {"RIGHT", {0xFC, 0x48}},
      {"CONCAT", {0xFC, 0x4A}},  {"FIND", {0xFC, 0x4E}},    {"MIN_ANY", {0xFC, 0x51}}, {"MAX_ANY", {0xFC, 0x52}},
  };
  for (const Case& c : kCases) {
    for (u16 limit : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << c.il << " in " << limit << " bytes");
      StdFixture fx(std::string(c.il) + "\nRET");
      ASSERT_EQ(IlAssemble(c.il).bytes, c.code);
      std::memset(LzsMemExtAE(0), kGuardAE, 64);
      std::memset(LzsMemExtAE(1), kGuardAEs, 64);
      LeSet16(LzsMemExtAE(0), 2);  // size words below 3 as well
      LeSet16(LzsMemExtAE(1), 2);
      wMaxAeLen_g = limit;
      RegAEs_g.q = 0;
      bool fits = limit >= 2;
      EXPECT_EQ(IpExecCommand(), fits ? 0xFF : 0);
      EXPECT_EQ(Error_g, fits ? kIpOK : kIpArryIndexInvalid);
      EXPECT_EQ(SizeWord(0), c.il == std::string("CONCAT") && fits ? 3 : 2);
      EXPECT_EQ(SizeWord(1), 2);
      ExpectGuardsIntact(limit > 2 ? limit : 2);
    }
  }
}

// ---- STRING stores ----

struct StoreCase {
  const char* il;
  std::vector<u8> code;
  u16 h, off;  // where the variable lies
  tIpRef ref;  // for the indirect form
  u8 err;
};

// Instance 4's data words: 0x20 = 5 (far handle), 0x24/0x26 = {7, 0x60} (reference pair).
void StoreOperands(Fixture& fx, tIpRef ref) {
  LeSet16(fx.Data(4) + 0x20, 5);
  LeSet16(fx.Data(4) + 0x24, 7);
  LeSet16(fx.Data(4) + 0x26, 0x60);
  RegRef_g = ref;
}

TEST(IpString, StringStoresInEveryOperandForm) {
  const StoreCase kCases[] = {
      {"ST_NEAR_STRING 0x40", {0xF4, 0x40, 0x00}, 4, 0x40, {}, kIpOK},
      {"ST_FAR_STRING 0x20, 0x40", {0xF5, 0x20, 0x00, 0x40, 0x00}, 5, 0x40, {}, kIpOK},
      {"ST_BYREF_STRING 0x24", {0xF6, 0x24, 0x00}, 7, 0x60, {}, kIpOK},
      {"ST_IND_STRING", {0xF7}, 5, 0x80, {5, 0x80}, kIpOK},
      {"ST_NEAR_STRING 0xF6", {0xF4, 0xF6, 0x00}, 4, 0xF6, {}, kIpArryIndexInvalid},  // NUL behind the segment
      {"ST_FAR_STRING 0x22, 0x40", {0xF5, 0x22, 0x00, 0x40, 0x00}, 5, 0x40, {}, kIpArryIndexInvalid},  // handle 0
      {"ST_IND_STRING", {0xF7}, 5, 0x80, {9, 0x80}, kIpArryIndexInvalid},  // no instance 9
  };
  for (const StoreCase& c : kCases) {
    SCOPED_TRACE(c.il);
    ASSERT_EQ(IlAssemble(c.il).bytes, c.code);
    StdFixture fx(std::string(c.il) + "\nRET");
    StoreOperands(fx, c.ref);
    u8* var = fx.Data(c.h) + c.off;
    std::memset(var, 'x', 256 - c.off);
    LeSet16(var, 13);  // room for ten characters
    Put(0, {23, "abcdefghijklmnopqrst"});
    TypeAE_g = kIpWord;
    std::vector<u8> before = BytesAt(var, 256 - c.off);
    EXPECT_EQ(IpExecCommand(), c.err ? 0 : 0xFF);
    EXPECT_EQ(Error_g, c.err);
    EXPECT_EQ(LzsMemCodeGetPos(), 8 + c.code.size());
    EXPECT_EQ(TypeAE_g, c.code[0] == 0xF7 && !c.err ? kIpAny : kIpWord);
    std::vector<u8> want = before;
    if (!c.err) {
      std::memcpy(want.data() + 2, "abcdefghij", 11);  // ten characters and the NUL
    }
    EXPECT_EQ(BytesAt(var, 256 - c.off), want);
  }
}

TEST(IpString, StringStoreCutsToTheSmallerCapacity) {
  struct Case {
    const char* name;
    Val ae;
    u16 varSize;
    std::vector<u8> want;  // the variable's first eight bytes afterwards
  };
  const Case kCases[] = {
      {"short text", {5, "HI"}, 13, {13, 0, 'H', 'I', 0, 'x', 'x', 'x'}},
      {"loaded from a larger variable", {13, "HI"}, 6, {6, 0, 'H', 'I', 0, 0, 'x', 'x'}},
      {"variable of capacity 0", {8, "HELLO"}, 3, {3, 0, 0, 'x', 'x', 'x', 'x', 'x'}},
      {"accumulator size word below 3", {1, "HELLO"}, 13, {13, 0, 0, 'x', 'x', 'x', 'x', 'x'}},
      {"empty", {3, ""}, 13, {13, 0, 0, 'x', 'x', 'x', 'x', 'x'}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StdFixture fx(".byte 0xF4 0x40 0x00 0x07");
    u8* var = fx.Data(4) + 0x40;
    std::memset(var, 'x', 16);
    LeSet16(var, c.varSize);
    std::memset(LzsMemExtAE(0), 0, 16);
    Put(0, c.ae);
    EXPECT_EQ(fx.Run(), kIpOK);
    EXPECT_EQ(BytesAt(var, 8), c.want);
  }
}

// ---- array stores ----
// The earlier generation has no array stores: their prefix 0xFD stops the run with 254 right
// after it, and nothing is written.

// A one-dimensional array of five 4-byte elements (bounds 1..5, current index 3), 32 bytes in
// all: descriptor of 12 bytes, elements from 12.
const std::vector<u8> kVarArray = {32, 0, 4, 0, 0x5A, 1, 1, 0, 5, 0, 3, 0,  //
                                   1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// The value in the accumulator: same size, other bounds and index.
const std::vector<u8> kAeArray = {32, 0, 4, 0, 0x00, 1, 0, 0, 4, 0, 0, 0,  //
                                  0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3, 0xC0, 0xC1, 0xC2, 0xC3,
                                  0xD0, 0xD1, 0xD2, 0xD3, 0xE0, 0xE1, 0xE2, 0xE3};

TEST(IpString, ArrayStoresInEveryOperandForm) {
  const StoreCase kCases[] = {
      {"ST_NEAR_ARRAY 0x80", {0xFD, 0xF0, 0x80, 0x00}, 4, 0x80, {}, kIpOK},
      {"ST_FAR_ARRAY 0x20, 0x40", {0xFD, 0xF1, 0x20, 0x00, 0x40, 0x00}, 5, 0x40, {}, kIpOK},
      {"ST_BYREF_ARRAY 0x24", {0xFD, 0xF2, 0x24, 0x00}, 7, 0x60, {}, kIpOK},
      {"ST_IND_ARRAY", {0xFD, 0xF3}, 5, 0x80, {5, 0x80}, kIpOK},
      {"ST_NEAR_ARRAY 0xE8", {0xFD, 0xF0, 0xE8, 0x00}, 4, 0xE8, {}, kIpArryIndexInvalid},  // past the segment
      {"ST_IND_ARRAY", {0xFD, 0xF3}, 5, 0x80, {9, 0x80}, kIpArryIndexInvalid},
  };
  for (const StoreCase& c : kCases) {
    SCOPED_TRACE(c.il);
    ASSERT_EQ(IlAssemble(c.il).bytes, c.code);
    StdFixture fx(std::string(c.il) + "\nRET");
    StoreOperands(fx, c.ref);
    u8* var = fx.Data(c.h) + c.off;
    std::memcpy(var, kVarArray.data(), std::min<size_t>(kVarArray.size(), 256 - c.off));
    std::memcpy(LzsMemExtAE(0), kAeArray.data(), kAeArray.size());
    TypeAE_g = kIpWord;
    std::vector<u8> before = BytesAt(var, 256 - c.off);
    const u8 err = kLegacyGeneration ? u8(kIpOpcodeInvalid) : c.err;
    EXPECT_EQ(IpExecCommand(), err ? 0 : 0xFF);
    EXPECT_EQ(Error_g, err);
    EXPECT_EQ(LzsMemCodeGetPos(), kLegacyGeneration ? 9 : 8 + c.code.size());
    EXPECT_EQ(TypeAE_g, c.code[1] == 0xF3 && !err ? kIpAny : kIpWord);
    std::vector<u8> want = before;
    for (size_t i = 12; !err && i < kAeArray.size(); ++i) want.at(i) = kAeArray[i];
    EXPECT_EQ(BytesAt(var, 256 - c.off), want);
  }
}

// Where the elements start follows the dimension count of the accumulator's value; sizes that
// differ, or a descriptor longer than the value, stop the run with 244 and write nothing.
TEST(IpString, ArrayStoreSizesAndDimensions) {
  struct Case {
    const char* name;
    u16 aeSize, varSize;
    u8 dims;
    u32 first;  // first element byte, 0 when nothing is stored
    u8 err;
  };
  const Case kCases[] = {
      {"no dimension: elements at 8", 16, 16, 0, 8, kIpOK},
      {"one dimension: at 12", 24, 24, 1, 12, kIpOK},
      {"two dimensions: at 20", 28, 28, 2, 20, kIpOK},
      {"three dimensions: at 24", 28, 28, 3, 24, kIpOK},
      {"sizes differ", 32, 36, 1, 0, kIpInvalidStructSize},
      {"sizes differ the other way", 36, 32, 1, 0, kIpInvalidStructSize},
      {"descriptor longer than the value", 32, 32, 10, 0, kIpInvalidStructSize},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StdFixture fx(".byte 0xFD 0xF0 0x40 0x00 0x07");
    u8* var = fx.Data(4) + 0x40;
    std::memset(var, 0x11, 48);
    LeSet16(var, c.varSize);
    u8* ae = LzsMemExtAE(0);
    for (u32 i = 0; i < 48; ++i) ae[i] = u8(0x80 + i);
    LeSet16(ae, c.aeSize);
    ae[5] = c.dims;
    std::vector<u8> want = BytesAt(var, 48);
    if (c.first && !kLegacyGeneration) std::copy(ae + c.first, ae + c.aeSize, want.begin() + c.first);
    EXPECT_EQ(fx.Run(), kLegacyGeneration ? u8(kIpOpcodeInvalid) : c.err);
    EXPECT_EQ(BytesAt(var, 48), want);
  }
}

}  // namespace
