// Kernel library: character classes, memory and string routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lzs/lib/lzs_lib.h"

// Calls the kernel's character, memory and string routines directly and compares their results
// with literals. The character classes are driven from a table of function pointers, since they
// share one signature and one convention: the character itself for a member, 0 otherwise. The copy
// and append tests fill their buffers with 0x55 first, so that a missing write or one too many
// shows up in the bytes. Each test uses its own buffers and depends on no other.
TEST(LibCharClass, AnswerTheCharacterOrZero) {
  struct Case {
    u16 (*fn)(u16);
    const char* name;
    std::string members;
    // Mostly the direct neighbours of the class, such as '/' and ':' around the digits, so a range
    // that is off by one fails.
    std::string others;
  };
  const Case cases[] = {
      {lzs_isspace, "isspace", "\t\n\v\f\r ", std::string("a0_\x08\x0E", 5)},
      {lzs_isdigit, "isdigit", "0123456789", "/:aA "},
      {lzs_isxdigit, "isxdigit", "09afAF", "gG/:@`"},
      {lzs_isalpha, "isalpha", "AZaz", "@[`{09"},
      {lzs_isupper, "isupper", "AMZ", "az@["},
      {lzs_islower, "islower", "amz", "AZ`{"},
  };
  for (const Case& c : cases) {
    for (char ch : c.members) EXPECT_EQ(c.fn(u8(ch)), u8(ch)) << c.name << " " << int(ch);
    for (char ch : c.others) EXPECT_EQ(c.fn(u8(ch)), 0) << c.name << " " << int(ch);
    // The low byte of 0x141 is 'A', so a routine that cut its argument to 8 bits would wrongly
    // accept it as a letter.
    EXPECT_EQ(c.fn(0x141), 0) << c.name << ": a 16-bit value is not a byte";
  }
}

TEST(LibCharClass, IsAsciiIsTrueForNul) {
  // NUL is ASCII, but answering with the character itself would read as false, so here just a
  // non-zero answer is required.
  EXPECT_NE(lzs_isascii(0), 0);
  EXPECT_EQ(lzs_isascii('A'), 'A');
  EXPECT_EQ(lzs_isascii(127), 127);
  EXPECT_EQ(lzs_isascii(128), 0);
  EXPECT_EQ(lzs_isascii(0x100), 0);
}

TEST(LibCharClass, CaseMapsOnlyAsciiLetters) {
  EXPECT_EQ(lzs_tolower('A'), 'a');
  EXPECT_EQ(lzs_tolower('Z'), 'z');
  EXPECT_EQ(lzs_tolower('a'), 'a');
  // '@' sits right below 'A' and '{' right above 'z'; shifting them by 0x20 would give '`' and
  // '['. Bytes from 0x80 up pass unchanged.
  EXPECT_EQ(lzs_tolower('@'), '@');
  EXPECT_EQ(lzs_tolower(0xC4), 0xC4);
  EXPECT_EQ(lzs_toupper('z'), 'Z');
  EXPECT_EQ(lzs_toupper('{'), '{');
  EXPECT_EQ(lzs_toupper(0xE4), 0xE4);
}

TEST(LibMem, CopyMoveSetCompare) {
  u8 buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(lzs_memmove(buf + 2, buf, 5), buf + 2);  // overlap, destination above
  EXPECT_EQ(0, std::memcmp(buf, "\x01\x02\x01\x02\x03\x04\x05\x08", 8));
  lzs_memmove(buf, buf + 3, 5);  // overlap, destination below
  EXPECT_EQ(0, std::memcmp(buf, "\x02\x03\x04\x05\x08\x04\x05\x08", 8));

  u8 fwd[6] = {9, 8, 0, 0, 0, 0};
  // Unlike memmove, the copy runs upwards byte by byte and reads what it has just written: byte 4
  // takes the 9 stored in byte 2 a moment before.
  EXPECT_EQ(lzs_memcpy(fwd + 2, fwd, 4), fwd + 2);  // forward copy repeats the pattern
  EXPECT_EQ(0, std::memcmp(fwd, "\x09\x08\x09\x08\x09\x08", 6));

  // Just the low byte of the fill value counts, 0xAB of 0x1AB; the fourth byte keeps its 5.
  EXPECT_EQ(lzs_memset(buf, 0x1AB, 3), buf);
  EXPECT_EQ(0, std::memcmp(buf, "\xAB\xAB\xAB\x05", 4));

  EXPECT_EQ(lzs_memcmp("abc", "abd", 3), 'c' - 'd');
  // 0xFF - 0x01 is 0xFE; with signed characters the result would be -2.
  EXPECT_EQ(lzs_memcmp("\xFF", "\x01", 1), 0xFE);  // unsigned bytes
  EXPECT_EQ(lzs_memcmp("abc", "abd", 2), 0);
  EXPECT_EQ(lzs_memcmp("a", "b", 0), 0);
}

TEST(LibStr, CopyAppendLength) {
  char buf[16];
  EXPECT_EQ(lzs_strcpy(buf, "ab"), buf);
  EXPECT_EQ(lzs_strcat(buf, "cd"), buf);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(lzs_strlen(buf), 4);
  EXPECT_EQ(lzs_strlen(""), 0);
}

TEST(LibStr, StrncpyPadsOrLeavesUnterminated) {
  char buf[6];
  std::memset(buf, 0x55, sizeof buf);
  // Exactly n bytes are written: two characters, two NULs, and the fifth byte keeps 0x55. With n =
  // 3 below, "abcd" fills all three and gets no NUL.
  lzs_strncpy(buf, "ab", 4);
  EXPECT_EQ(0, std::memcmp(buf, "ab\0\0\x55", 5));
  std::memset(buf, 0x55, sizeof buf);
  lzs_strncpy(buf, "abcd", 3);
  EXPECT_EQ(0, std::memcmp(buf, "abc\x55", 4));
}

TEST(LibStr, StrncatPadsOrLeavesUnterminated) {
  char buf[8];
  std::memset(buf, 0x55, sizeof buf);
  lzs_strcpy(buf, "x");
  // The append overwrites the old NUL and writes exactly n bytes, so with n = 2 no terminator
  // follows. The standard strncat would add one, and would not pad as the n = 4 case does.
  lzs_strncat(buf, "ab", 2);
  EXPECT_EQ(0, std::memcmp(buf, "xab\x55", 4));
  std::memset(buf, 0x55, sizeof buf);
  lzs_strcpy(buf, "x");
  lzs_strncat(buf, "ab", 4);
  EXPECT_EQ(0, std::memcmp(buf, "xab\0\0\x55", 6));
}

TEST(LibStr, BoundedHelpers) {
  EXPECT_EQ(lzs_strnlen("abcdef", 4), 4u);
  EXPECT_EQ(lzs_strnlen("ab", 4), 2u);
  char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(lzs_strnlen(unterminated, 3), 3u);

  char buf[4];
  std::memset(buf, 0x55, sizeof buf);
  // Returns the number of characters copied, 3, not the source length of 6 that the BSD routine
  // reports.
  EXPECT_EQ(lzs_strlcpy(buf, "abcdef", 4), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(lzs_strlcpy(buf, "a", 4), 1u);
  EXPECT_STREQ(buf, "a");
  // A marker to show that size 0 writes nothing, not even a NUL.
  buf[0] = 'q';
  EXPECT_EQ(lzs_strlcpy(buf, "abc", 0), 0u);
  EXPECT_EQ(buf[0], 'q');
}

TEST(LibStr, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    u32 n;
    // The exact difference of the first unequal characters, not merely its sign: "ab" against
    // "abc" gives 0 - 'c'. The limit n applies to ncmp and nicmp, so with n = 2 "abc" and "abd"
    // count as equal there while the unlimited columns give -1.
    int cmp, ncmp, icmp, nicmp;
  };
  const Case cases[] = {
      {"abc", "abc", 3, 0, 0, 0, 0},
      {"abc", "abd", 2, -1, 0, -1, 0},
      {"ab", "abc", 5, -'c', -'c', -'c', -'c'},
      {"\xE0", "a", 1, 0xE0 - 'a', 0xE0 - 'a', 0xE0 - 'a', 0xE0 - 'a'},  // unsigned characters
      {"ABC", "abd", 3, 'A' - 'a', 'A' - 'a', -1, -1},
      {"Hello", "hELLO", 5, 'H' - 'h', 'H' - 'h', 0, 0},
      {"a", "b", 0, -1, 0, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lzs_strcmp(c.a, c.b), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(lzs_strncmp(c.a, c.b, c.n), c.ncmp) << c.a << " " << c.b;
    EXPECT_EQ(lzs_stricmp(c.a, c.b), c.icmp) << c.a << " " << c.b;
    EXPECT_EQ(lzs_strnicmp(c.a, c.b, c.n), c.nicmp) << c.a << " " << c.b;
  }
}

TEST(LibStr, Strstr) {
  const char* s = "abcabd";
  EXPECT_EQ(lzs_strstr(s, "abd"), s + 3);
  EXPECT_EQ(lzs_strstr(s, "abc"), s);
  EXPECT_EQ(lzs_strstr(s, ""), s);
  EXPECT_EQ(lzs_strstr(s, "abe"), nullptr);
  EXPECT_EQ(lzs_strstr(s, "dx"), nullptr);  // a match may not run past the end
  EXPECT_EQ(lzs_strstr("", "a"), nullptr);
  char m[] = "xyz";
  // The result for a writable array has to fit a plain char* without a cast.
  char* found = lzs_strstr(m, "z");
  ASSERT_EQ(found, m + 2);
}
