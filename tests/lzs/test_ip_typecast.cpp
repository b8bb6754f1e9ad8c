// TYPECAST: the accumulator converted in place, to the text of the ANY accumulator and back.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "oem/generation.h"
#include "tests/lzs/test_conv_kit.h"
#include "tools/testkit/fixture.h"

namespace {

// The text and size word of the ANY accumulator.
std::string AeText() { return reinterpret_cast<const char*>(LzsMemExtAE(0) + 2); }
// The size word counts its own two bytes, the characters and the NUL: the text "-5" gives 2 + 2 +
// 1 = 5.
u16 AeSize() { return LeGet16(LzsMemExtAE(0)); }

// Fills the text area of the ANY accumulator without a NUL.
void AeFill(const std::string& text) {
  u8* ae = LzsMemExtAE(0);
  // The NUL is counted although none is stored, so "1" gives 4. A test that needs a terminated
  // text has to write the 0 itself, at offset 2 + length.
  LeSet16(ae, u16(text.size() + 3));
  std::memcpy(ae + 2, text.data(), text.size());
}

}  // namespace

// Each row runs one TYPECAST on a preset register and compares all 64 bits afterwards, so bytes
// the conversion must leave alone are checked too. In the first row 2.5 becomes 3 in the low half
// while the high half keeps the fill pattern. Casting 0x100 to code 0 gives 0x1FF: the low byte
// becomes 0xFF and the rest stays.
TEST(IpTypecast, NumericInPlaceSetsTheWidthTagAndKeepsTheSecondTag) {
  const struct {
    const char* il;
    // Narrow results can reach beyond their own width: 300 cast to code 129 keeps 0x012C in the
    // low 16 bits although the tag says byte, and 0x80 cast from 129 to 130 is sign-extended to
    // 0xFF80.
    u64 in, out;
    u8 tag;
  } cases[] = {
      {"TYPECAST 4, 131", conv_kit::kFill << 32 | std::bit_cast<u32>(2.5f), conv_kit::kFill << 32 | 3, kIpDword},
      // 8- and 16-bit targets: the earlier kernel stores the whole 32-bit working value
      {"TYPECAST 130, 129", (conv_kit::kFill & ~0xFFFFull) | 300,
       kLegacyGeneration ? (conv_kit::kFill & ~0xFFFFFFFFull) | 300 : (conv_kit::kFill & ~0xFFFFull) | 0x012C, kIpByte},
      {"TYPECAST 129, 130", (conv_kit::kFill & ~0xFFull) | 0x80,
       kLegacyGeneration ? (conv_kit::kFill & ~0xFFFFFFFFull) | 0xFFFFFF80 : (conv_kit::kFill & ~0xFFFFull) | 0xFF80, kIpWord},
      {"TYPECAST 6, 4", std::bit_cast<u64>(0.1), (std::bit_cast<u64>(0.1) & ~0xFFFFFFFFull) | std::bit_cast<u32>(0.1f),
       kIpDword},
      {"TYPECAST 131, 6", conv_kit::kFill << 32 | 0xFFFFFFF9, std::bit_cast<u64>(-7.0), kIp64Bit},
      {"TYPECAST 6, 131", std::bit_cast<u64>(-2.5), (std::bit_cast<u64>(-2.5) & ~0xFFFFFFFFull) | 0xFFFFFFFD, kIpDword},
      {"TYPECAST 131, 0", 0x100, 0x1FF, kIpBit},
      {"TYPECAST 131, 28", 1234, 0x1234, kIpDword},
  };
  for (const auto& c : cases) {
    StdFixture fx(std::string(c.il) + "\nRET");
    RegAE_g.q = c.in;
    // No row expects kIpAny, so a conversion that forgets to set the tag is noticed.
    TypeAE_g = kIpAny;
    TypeAEs_g = kIpWord;
    // One call executes one instruction, so the RET behind the TYPECAST is not reached and the
    // registers show the state right after the cast.
    EXPECT_EQ(IpExecCommand(), 0xFF) << c.il;
    EXPECT_EQ(Error_g, 0) << c.il;
    EXPECT_EQ(RegAE_g.q, c.out) << c.il << std::hex << " got " << RegAE_g.q;
    EXPECT_EQ(TypeAE_g, c.tag) << c.il;
    EXPECT_EQ(TypeAEs_g, kIpWord) << c.il;
  }
}

// The source stays in the numeric register while the text, its size word and the tag kIpAny are
// written. In the time row 90061001 ms is 86400000 + 3600000 + 60000 + 1000 + 1, one of each unit.
// In the calendar row the high half holds the milliseconds of the day, 45296789 for 12:34:56.789,
// and the low half the day number; 730484 is 365 days after 730119.
TEST(IpTypecast, ToTextWritesTheAnyAccumulator) {
  const struct {
    const char* il;
    u64 in;
    const char* text;
  } cases[] = {
      {"TYPECAST 131, 8", 0xFFFFFFFB, "-5"},
      {"TYPECAST 3, 8", 0xFFFFFFFF, "4294967295"},
      {"TYPECAST 0, 136", 0xFF, "TRUE"},
      {"TYPECAST 12, 8", 90061001, "time#1d1h1m1s1ms"},
      {"TYPECAST 4, 8", std::bit_cast<u32>(std::numeric_limits<float>::infinity()), "inf"},
      {"TYPECAST 6, 8", std::bit_cast<u64>(std::numeric_limits<double>::quiet_NaN()), kLegacyGeneration ? "nan" : ""},
      {"TYPECAST 6, 8", std::bit_cast<u64>(1000000.0), kLegacyGeneration ? "1e+06" : "1e+006"},
      {"TYPECAST 4, 8", std::bit_cast<u32>(1234567.0f), kLegacyGeneration ? "1.23457e+06" : "1.23456e+006"},
      // the earlier kernel has no calendar texts (below)
      {"TYPECAST 20, 8", u64(45296789) << 32 | 730119, "2000-01-01-12:34:56.789"},
      {"TYPECAST 24, 8", 730484, "2000-12-31"},
  };
  for (const auto& c : cases) {
    StdFixture fx(std::string(c.il) + "\nRET");
    RegAE_g.q = c.in;
    TypeAEs_g = kIpDword;
    // These two rows must be refused with the register untouched. They use Run because its return
    // value carries the error code.
    if (kLegacyGeneration && (std::strstr(c.il, "20,") || std::strstr(c.il, "24,"))) {
      EXPECT_EQ(fx.Run(), kIpOpcodeNotSupported) << c.il;
      EXPECT_EQ(RegAE_g.q, c.in) << c.il;
      continue;
    }
    EXPECT_EQ(IpExecCommand(), 0xFF) << c.il;
    EXPECT_EQ(Error_g, 0) << c.il;
    EXPECT_EQ(AeText(), c.text) << c.il;
    EXPECT_EQ(AeSize(), std::strlen(c.text) + 3) << c.il;
    EXPECT_EQ(TypeAE_g, kIpAny) << c.il;
    EXPECT_EQ(TypeAEs_g, kIpDword) << c.il;
    // The conversion reads the register but must not change it.
    EXPECT_EQ(RegAE_g.q, c.in) << c.il;
  }
}

TEST(IpTypecast, ToTextIsCutToTheAccumulator) {
  Fixture::Stacks small;
  small.extAeBytes = 8;  // size word, five characters and the NUL
  StdFixture fx("TYPECAST 12, 8\nRET", small);
  u8* ae = LzsMemExtAE(0);
  ASSERT_EQ(LzsMemExtAELimit(0), 8u);
  // A copy of the eight bytes just past the limit, compared at the end to show that the cut text
  // did not spill over.
  u8 behind[8];
  std::memcpy(behind, ae + 8, sizeof behind);
  RegAE_g.q = 3600000;
  EXPECT_EQ(IpExecCommand(), 0xFF);
  EXPECT_EQ(Error_g, 0);
  EXPECT_EQ(AeText(), "time#");
  // The size word describes the text as cut, 2 + 5 + 1, not the length the full text would have
  // had.
  EXPECT_EQ(AeSize(), 8);
  EXPECT_EQ(0, std::memcmp(behind, ae + 8, sizeof behind));
}

// Text that does not parse raises no error: "1,5" gives 0 rather than 1.5, and "yes" clears the
// low byte. A 32-bit target replaces the low half and leaves the fill pattern in the high half; a
// 64-bit target replaces the whole register.
TEST(IpTypecast, FromTextParsesTheAnyAccumulator) {
  const struct {
    const char* il;
    u64 out;
    u8 tag;
  } cases[] = {
      // the earlier kernel: all 32 bits and the target's cast code as the tag
      {"LD_CONST_ANY \"16#7FFF\"\nTYPECAST 8, 130",
       kLegacyGeneration ? (conv_kit::kFill & ~0xFFFFFFFFull) | 0x7FFF : (conv_kit::kFill & ~0xFFFFull) | 0x7FFF,
       kLegacyGeneration ? u8(130) : u8(kIpWord)},
      {"LD_CONST_ANY \"-5\"\nTYPECAST 8, 131", conv_kit::kFill << 32 | 0xFFFFFFFB, kIpDword},
      {"LD_CONST_ANY \"1.5E3\"\nTYPECAST 8, 4", conv_kit::kFill << 32 | std::bit_cast<u32>(1500.0f), kIpDword},
      {"LD_CONST_ANY \"1,5\"\nTYPECAST 8, 6", 0, kIp64Bit},
      {"LD_CONST_ANY \"0.1\"\nTYPECAST 8, 6", std::bit_cast<u64>(0.1), kIp64Bit},
      {"LD_CONST_ANY \"T#1h_30m\"\nTYPECAST 8, 12", conv_kit::kFill << 32 | 5400000, kIpDword},
      {"LD_CONST_ANY \"T#1m1h\"\nTYPECAST 8, 12", conv_kit::kFill << 32 | 1, kIpDword},  // a failed TIME leaves the sign
      {"LD_CONST_ANY \"yes\"\nTYPECAST 8, 0", conv_kit::kFill & ~0xFFull, kIpBit},
      {"LD_CONST_ANY \"\"\nTYPECAST 136, 3", conv_kit::kFill << 32, kIpDword},
  };
  for (const auto& c : cases) {
    StdFixture fx(std::string(c.il) + "\nRET");
    RegAE_g.q = conv_kit::kFill;
    // The first step loads the constant into the ANY accumulator, the second parses it.
    EXPECT_EQ(IpExecCommand(), 0xFF) << c.il;
    EXPECT_EQ(IpExecCommand(), 0xFF) << c.il;
    EXPECT_EQ(Error_g, 0) << c.il;
    EXPECT_EQ(RegAE_g.q, c.out) << c.il << std::hex << " got " << RegAE_g.q;
    EXPECT_EQ(TypeAE_g, c.tag) << c.il;
  }
}

TEST(IpTypecast, FromTextStopsAtTheAccumulatorsEndWithoutNul) {
  Fixture::Stacks small;
  small.extAeBytes = 8;  // six characters of text behind the size word
  StdFixture fx("TYPECAST 8, 131\nRET", small);
  u8* ae = LzsMemExtAE(0);
  // Six characters behind the two-byte size word fill all 8 bytes, which leaves no room for a NUL.
  // A parser that ran on into the digits planted below would not return 123456.
  AeFill("123456");
  u8 saved[2];
  std::memcpy(saved, ae + 8, 2);
  ae[8] = '7';  // digits behind the accumulator must not be read
  ae[9] = '7';
  RegAE_g.q = 0;
  EXPECT_EQ(IpExecCommand(), 0xFF);
  // Restored before the checks, because these two bytes lie outside the accumulator.
  std::memcpy(ae + 8, saved, 2);
  EXPECT_EQ(Error_g, 0);
  EXPECT_EQ(RegAE_g.d(), 123456u);
}

// The current kernel takes up to 255 characters, the earlier one up to 32.
TEST(IpTypecast, FromTextOverTheParseLimitIsRefused) {
  // Room for the size word and the longest text used here, 256 characters.
  Fixture::Stacks big;
  big.extAeBytes = 300;
  {
    StdFixture fx("TYPECAST 8, 131\nRET", big);
    AeFill(std::string(255, '0') + "7");  // 256 characters, no NUL among them
    RegAE_g.q = conv_kit::kFill;
    EXPECT_EQ(IpExecCommand(), 0xFF);
    EXPECT_EQ(Error_g, 0);
    // A refused text leaves the register as it was and sets no error.
    EXPECT_EQ(RegAE_g.q, conv_kit::kFill);
  }
  {
    StdFixture fx("TYPECAST 8, 131\nRET", big);
    // 254 zeros and a 7 make 255 characters, the longest text the current kernel takes. The
    // leading zeros use up length without changing the value, which stays 7.
    std::string t = std::string(254, '0') + "7";
    AeFill(t);
    LzsMemExtAE(0)[2 + t.size()] = 0;
    RegAE_g.q = conv_kit::kFill;
    EXPECT_EQ(IpExecCommand(), 0xFF);
    EXPECT_EQ(Error_g, 0);
    EXPECT_EQ(RegAE_g.q, kLegacyGeneration ? conv_kit::kFill : conv_kit::kFill << 32 | 7);
  }
  {
    StdFixture fx("TYPECAST 8, 131\nRET", big);
    // 31 zeros and a 7 make 32 characters, the longest text both kernels take.
    std::string t = std::string(31, '0') + "7";
    AeFill(t);
    LzsMemExtAE(0)[2 + t.size()] = 0;
    RegAE_g.q = conv_kit::kFill;
    EXPECT_EQ(IpExecCommand(), 0xFF);
    EXPECT_EQ(Error_g, 0);
    EXPECT_EQ(RegAE_g.q, conv_kit::kFill << 32 | 7);
  }
}

// A pair is refused whichever side is unknown, and also when the two codes do not go together: 28
// and 24 each work in other rows, but not as 28 to text or text to 24. The register and the text's
// size word must survive.
TEST(IpTypecast, UnknownCodeStopsTheRunWith253) {
  for (const char* il : {"TYPECAST 5, 3", "TYPECAST 3, 16", "TYPECAST 28, 8", "TYPECAST 8, 24"}) {
    StdFixture fx(std::string(il) + "\nRET");
    AeFill("1");
    // The text "1" starts at offset 2, so its NUL belongs at offset 3.
    LzsMemExtAE(0)[3] = 0;
    RegAE_g.q = conv_kit::kFill;
    EXPECT_EQ(fx.Run(), kIpOpcodeNotSupported) << il;
    EXPECT_EQ(RegAE_g.q, conv_kit::kFill) << il;
    EXPECT_EQ(AeSize(), 4) << il;
    EXPECT_EQ(LzsMemCodeGetPos(), 8 + 3) << il << ": stopped behind the TYPECAST";
  }
}

// Chains two casts through the register: -2.5 rounds to -3, the store writes it as 0xFFFFFFFD and
// leaves it in place, and the second cast turns the same value into "-3".
TEST(IpTypecast, RunsInAProgram) {
  StdFixture fx(
      "LD_CONST_4 -2.5\n"
      "TYPECAST 4, 131\n"
      "ST_NEAR_4 16\n"
      "TYPECAST 131, 8\n"
      "RET");
  EXPECT_EQ(fx.Run(), 0);
  EXPECT_EQ(LeGet32(fx.Data(4) + 16), 0xFFFFFFFDu);
  EXPECT_EQ(AeText(), "-3");
}
