// IEC values as people type and read them, and the variables an assembler file declares.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/testkit/hex.h"
#include "tools/testkit/iec_value.h"
#include "tools/testkit/il_vars.h"

namespace {

// An unknown name throws instead of dereferencing an empty optional, so a mistyped row in a table
// below fails with that name.
IecType T(const char* name) {
  auto t = IecTypeByName(name);
  if (!t) throw std::invalid_argument(name);
  return *t;
}

// Each text to the little-endian bytes the kernel keeps, and those bytes back to the text shown.
TEST(IecValue, TypedValuesBecomeTheirBytesAndBack) {
  // The text shown is a normal form, not the text typed. T#1s500ms is 1500 ms = 0x05DC, kept as DC
  // 05 00 00 and shown as T#1500ms; a whole REAL gets ".0". In strings $24 and $0A stand for
  // characters by their hex code, and formatting escapes them again as $$ and $0A.
  const struct {
    const char* type;
    const char* typed;
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"BOOL", "TRUE", "01", "TRUE"},
      {"bool", "false", "00", "FALSE"},
      {"BOOL", "1", "01", "TRUE"},
      {"SINT", "-128", "80", "-128"},
      {"INT", "-5", "FB FF", "-5"},
      {"INT", "16#7FFF", "FF 7F", "32767"},
      {"DINT", "-2147483648", "00 00 00 80", "-2147483648"},
      {"DINT", "1_000_000", "40 42 0F 00", "1000000"},
      {"USINT", "255", "FF", "255"},
      {"UINT", "0xBEEF", "EF BE", "48879"},
      {"UDINT", "4294967295", "FF FF FF FF", "4294967295"},
      {"WORD", "2#1010", "0A 00", "10"},
      {"REAL", "1.5", "00 00 C0 3F", "1.5"},
      {"REAL", "-2e3", "00 00 FA C4", "-2000.0"},
      {"REAL", "0.1", "CD CC CC 3D", "0.1"},
      {"LREAL", "0.1", "9A 99 99 99 99 99 B9 3F", "0.1"},
      {"TIME", "T#1s500ms", "DC 05 00 00", "T#1500ms"},
      {"TIME", "time#1m", "60 EA 00 00", "T#60000ms"},
      {"TIME", "T#-2s", "30 F8 FF FF", "T#-2000ms"},
      {"TIME", "250", "FA 00 00 00", "T#250ms"},
      {"STRING[5]", "hello", "68 65 6C 6C 6F 00", "'hello'"},
      {"STRING", "'it$'s $24$0A'", "69 74 27 73 20 24 0A 00", "'it$'s $$$0A'"},
      {"STRING", "", "00", "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.typed);
    std::string why;
    auto b = IecParse(T(c.type), c.typed, why);
    // ASSERT ends the whole test at the first refused row, because the lines below dereference the
    // result.
    ASSERT_TRUE(b) << why;
    EXPECT_EQ(ToHex(*b), c.bytes);
    EXPECT_EQ(IecFormat(T(c.type), *b), c.shown);
  }
}

TEST(IecValue, TextsThatAreNoValueOfTheTypeAreRefusedInWords) {
  // Integer refusals tell two cases apart: a whole number outside the range (128 for SINT) and a
  // text that is no whole number (1.5, 12abc). REAL has one message for both, so 1e40, beyond the
  // largest 4-byte float, reads like a malformed text. T#30d is well formed, but 30 * 86400000 =
  // 2592000000 ms exceeds 2147483647.
  const struct {
    const char* type;
    const char* typed;
    const char* why;
  } cases[] = {
      {"SINT", "128", "'128' is no SINT (out of range: from -128 to 127)"},
      {"USINT", "-1", "'-1' is no USINT (out of range: from 0 to 255)"},
      {"DINT", "1.5", "'1.5' is no DINT (a whole number from -2147483648 to 2147483647)"},
      {"INT", "12abc", "'12abc' is no INT (a whole number from -32768 to 32767)"},
      {"BOOL", "yes", "'yes' is no BOOL (TRUE or FALSE)"},
      {"REAL", "1e40", "'1e40' is no REAL (a number such as 1.5 or -2e3)"},
      {"REAL", "", "'' is no REAL (a number such as 1.5 or -2e3)"},
      {"TIME", "T#5x", "'T#5x' is no TIME (T#1h2m3s4ms or milliseconds)"},
      {"TIME", "T#30d", "'T#30d' is no TIME (from -2147483648 to 2147483647 ms)"},
      {"STRING[3]", "four", "'four' is no STRING[3] (longer than its 3 characters)"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(IecParse(T(c.type), c.typed, why)) << c.type << " " << c.typed;
    EXPECT_EQ(why, c.why);
  }
}

TEST(IecValue, TypesByNameAndByTheirTableWord) {
  // The type word is the kernel's cast code; a STRING's size counts its object (capacity + 3).
  const struct {
    const char* name;
    std::uint8_t code;
    std::uint16_t size;
    // BYTE and DWORD come back as USINT and UDINT, because code and size are all that is looked up
    // and they share both. STRING without a length has a capacity of 32: 32 + 3 = 35.
    const char* shown;
  } cases[] = {{"BOOL", 0, 1, "BOOL"},      {"SINT", 0x81, 1, "SINT"},     {"INT", 0x82, 2, "INT"},
               {"DINT", 0x83, 4, "DINT"},   {"BYTE", 1, 1, "USINT"},       {"DWORD", 3, 4, "UDINT"},
               {"REAL", 4, 4, "REAL"},      {"LREAL", 6, 8, "LREAL"},      {"TIME", 12, 4, "TIME"},
               {"STRING", 8, 35, "STRING"}, {"string(20)", 8, 23, "STRING[20]"}};
  for (const auto& c : cases) {
    auto t = IecTypeByName(c.name);
    ASSERT_TRUE(t) << c.name;
    EXPECT_EQ(t->code, c.code) << c.name;
    EXPECT_EQ(t->size, c.size) << c.name;
    // The size is needed beside the code: STRING and STRING[20] share code 8 and differ only in 35
    // against 23 bytes.
    auto back = IecTypeByCode(c.code, c.size);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(IecTypeName(*back), c.shown);
  }
  for (const char* bad : {"LINT", "STRING[0]", "STRING[x]", "STRING[", ""}) EXPECT_FALSE(IecTypeByName(bad)) << bad;
  // The code of DINT with a size of 2 contradicts itself and is refused.
  EXPECT_FALSE(IecTypeByCode(0x83, 2));
}

TEST(IecValue, UntypedBytesAsNumbersOrHex) {
  const struct {
    std::uint16_t size;
    // A decimal text becomes little-endian bytes (777 = 0x0309 gives 09 03 00 00), while the
    // digits after x are bytes in memory order and must fill the size exactly. 256 does not fit
    // one byte, and an object of 12 bytes takes no decimal number.
    const char* typed;
    const char* bytes;  // "" for a refusal
  } cases[] = {{4, "777", "09 03 00 00"}, {2, "-5", "FB FF"},   {1, "x7f", "7F"},
               {1, "256", ""},            {2, "x01", ""},       {12, "5", ""},
               {3, "x0a0b0c", "0A 0B 0C"}};
  for (const auto& c : cases) {
    std::string why;
    auto b = RawParse(c.size, c.typed, why);
    EXPECT_EQ(b ? ToHex(*b) : "", c.bytes) << c.typed << ": " << why;
  }
  EXPECT_EQ(RawFormat(Hex("09 03 00 00")), "777");
  EXPECT_EQ(RawFormat(Hex("09 03 00 00"), true), "x09030000");
  // Nine bytes come out as hex unasked; four are shown as a number unless hex is requested, as in
  // the line before.
  EXPECT_EQ(RawFormat(Hex("01 02 03 04 05 06 07 08 09")), "x010203040506070809");
}

TEST(DeclaredVars, ReadFromTheirCommentLines) {
  // The marker has to be a whole word, so ;@variable declares nothing. Blanks before it and a
  // comment after the offset are allowed, and code lines in between are passed over.
  auto vars = IlDeclaredVars(
      "; a program\n"
      ";@var level DINT 0x14\n"
      "    ;@var alarm BOOL 24 ; trailing comment\n"
      ";@variable is another marker\n"
      "LD_NEAR_4 0x14\n"
      ";@var text STRING[8] 40\n");
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0].name, "level");
  EXPECT_EQ(vars[0].offset, 0x14);
  EXPECT_EQ(IecTypeName(vars[0].type), "DINT");
  EXPECT_EQ(vars[1].name, "alarm");
  EXPECT_EQ(vars[1].offset, 24);
  // STRING[8] takes 8 + 3 = 11 bytes.
  EXPECT_EQ(vars[2].type.size, 11);
}

TEST(DeclaredVars, MistakesNameTheirLine) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"NOP\n;@var x DINT", "line 2: a variable needs NAME TYPE OFFSET"},
      {";@var x LINT 16", "line 1: unknown type 'LINT'"},
      {";@var 9x INT 16", "line 1: '9x' is no variable name"},
      {";@var x INT 1O", "line 1: bad offset '1O'"},
      {";@var x INT 65535", "line 1: bad offset '65535'"},
      {";@var x INT 16 extra", "line 1: unexpected 'extra' after the offset"},
      {";@var x INT 16\n;@var X DINT 20", "line 2: X is declared twice"},
  };
  for (const auto& c : cases) {
    try {
      IlDeclaredVars(c.source);
      ADD_FAILURE() << c.source;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
