// What the client shows of the controller's answers and how it addresses variables.
#include <gtest/gtest.h>

#include "tools/pgclient/pg_text.h"
#include "tools/testkit/hex.h"

namespace {

TEST(ResultText, NumberAndTextOfTheKernelsTable) {
  const struct {
    u8 code;
    const char* text;
  } cases[] = {
      {0, ""},
      {253, "1014 Action not valid.Wrong mode"},
      {238, "1004 No valid program"},
      {236, "1009 Invalid segment number"},
      {252, "1002 Out of program memory; Program execution not possible"},
      {222, "1020 Error calling kernal"},
      {187, "1636 Process image size changed"},
      {216, "2 UNSPECIFIED ERROR!"},
      {127, "2 UNSPECIFIED ERROR!"},
  };
  for (const auto& c : cases) EXPECT_EQ(PgResultText(c.code), c.text) << int(c.code);
}

TEST(StateWords, TheModeWordInWords) {
  // Mode words as a logged-in programming system sees them: the status flags, and above them the
  // operations the state allows.
  const struct {
    u32 mode;
    bool halted;
    const char* words;
  } cases[] = {
      {0x0039007B, false, "STOP, valid resource"},
      {0x0004207B, false, "RUN, valid resource"},
      {0x0039007B, true, "STOP, halted at a breakpoint, valid resource"},
      {0x00010043, false, "STOP, no valid resource"},
      {0x0039807B, false, "STOP, valid resource, error present (see 'error')"},
      {0x0003005F, false, "STOP, no valid resource, download in progress"},
      {0x000000F3, false, "STOP, valid resource, run/stop switch at STOP"},
      {0x00003072, false, "RUN, valid resource, event task running"},
      {0x0000407A, false, "STOP, valid resource, communication error"},
  };
  for (const auto& c : cases) EXPECT_EQ(PgStateWords(c.mode, c.halted), c.words) << std::hex << c.mode;
}

TEST(Targets, AddressesAsTyped) {
  const struct {
    const char* address;
    u8 access;
    u16 pgm, seg, off, size;
    const char* type;  // "" untyped
  } cases[] = {
      {"1:1:8:4", 3, 1, 1, 8, 4, ""},
      {"1:1:8:1:1", 1, 1, 1, 8, 1, ""},
      {"2:7:0x10:DINT", 3, 2, 7, 16, 4, "DINT"},
      {"1:7:20:bool", 1, 1, 7, 20, 1, "BOOL"},  // a bit: bit 0 of the byte
      {"1:7:24:STRING[10]", 3, 1, 7, 26, 11, "STRING[10]"},  // the characters behind the size word
  };
  for (const auto& c : cases) {
    std::string why;
    auto t = PgTargetByAddress(c.address, why);
    ASSERT_TRUE(t) << c.address << ": " << why;
    EXPECT_EQ(t->name, c.address);
    EXPECT_EQ(ToHex(PgVarRef(t->var)), ToHex(PgVarRef(PgVar{c.access, c.pgm, c.seg, c.off, c.size}))) << c.address;
    EXPECT_EQ(t->type ? IecTypeName(*t->type) : "", c.type) << c.address;
  }
  for (const char* bad : {"1:1:8", "1:x:8:4", "1:1:8:0", "1:1:8:4:5", "1:1:70000:4", "1:1:8:LINT"}) {
    std::string why;
    EXPECT_FALSE(PgTargetByAddress(bad, why)) << bad;
    EXPECT_EQ(why.empty(), std::string(bad) == "1:1:8") << bad;  // too few fields: a path, not an address
  }
  std::string why = "stale";
  EXPECT_FALSE(PgTargetByAddress("MAIN.COUNTER", why));
  EXPECT_EQ(why, "");
}

TEST(Targets, TableEntriesByTheirTypeWord) {
  // BOOL at bit 3: the bit number rides in bits 13-15 of the segment word.
  PgTarget flag = PgTargetOf({"MAIN.FLAG", {0, 1, 1, 7, 20, 3, 0}});
  EXPECT_EQ(ToHex(PgVarRef(flag.var)), "01 01 00 07 60 14 00 01 00");
  PgTarget text = PgTargetOf({"MAIN.TEXT", {8, 23, 1, 7, 30, 0, 0}});
  EXPECT_EQ(ToHex(PgVarRef(text.var)), "03 01 00 07 00 20 00 15 00");
  // A type word this client does not write: the bytes, untyped.
  PgTarget other = PgTargetOf({"MAIN.X", {0x55, 6, 1, 7, 40, 0, 0}});
  EXPECT_FALSE(other.type);
  EXPECT_EQ(other.var.size, 6);
  EXPECT_EQ(PgShowValue(other, Hex("01 02 03 04 05 06")), "6618611909121");  // unsigned, little-endian
  EXPECT_EQ(PgShowValue(other, Hex("01 02 03 04 05 06"), true), "x010203040506");
}

TEST(Targets, WritesCarryTheValuesOwnSize) {
  PgTarget text = PgTargetOf({"MAIN.TEXT", {8, 23, 1, 7, 30, 0, 0}});
  std::string why;
  auto w = PgWriteOf(text, "abc", why);
  ASSERT_TRUE(w) << why;
  EXPECT_EQ(ToHex(PgVarRef(w->var)), "03 01 00 07 00 20 00 04 00");  // 3 characters and the NUL
  EXPECT_EQ(ToHex(w->value), "61 62 63 00");
  PgTarget level = PgTargetOf({"MAIN.LEVEL", {0x82, 2, 1, 7, 12, 0, 0}});
  w = PgWriteOf(level, "-300", why);
  ASSERT_TRUE(w) << why;
  EXPECT_EQ(ToHex(w->value), "D4 FE");
  w = PgWriteOf(level, "x0102", why);  // the bytes themselves
  ASSERT_TRUE(w) << why;
  EXPECT_EQ(ToHex(w->value), "01 02");
  EXPECT_FALSE(PgWriteOf(level, "40000", why));
  EXPECT_EQ(why, "'40000' is no INT (out of range: from -32768 to 32767)");
}

TEST(Pflow, ABufferBelongsToTheRequestOfItsInstanceAndRange) {
  // {3, length, instance 7, records {offset, types, AE, AEs}, end mark 0}
  const Bytes fitted = Hex("03 0C 00 07 00  08 00 03 2A 00  0D 00 00  00 00");
  EXPECT_TRUE(PgPflowBelongs(fitted, 7, 8, 13));
  EXPECT_FALSE(PgPflowBelongs(fitted, 8, 8, 13));   // another instance
  EXPECT_FALSE(PgPflowBelongs(fitted, 7, 9, 13));   // offset 8 outside the range
  EXPECT_FALSE(PgPflowBelongs(fitted, 7, 8, 12));   // offset 13 outside
  const Bytes wide = Hex("03 18 00 07 00  08 00 03 2A 00  0D 00 46 01 00 00 00 00 00 00 00 05 00 00 00  00 00");
  EXPECT_TRUE(PgPflowBelongs(wide, 7, 8, 13));  // a 64-bit AE and a dword AEs
  EXPECT_FALSE(PgPflowBelongs(Hex("03 07 00 07 00  08 00 03 2A 00"), 7, 8, 13));  // cut short
}

TEST(Kernel, TheEarlierKernelIsToldByItsCapabilitiesAndForcedWithoutTheGapByte) {
  auto login = [](u32 word1) {
    Bytes rec = Hex("11 FF 01 15 C4");
    for (int i = 0; i < 4; ++i) rec.push_back(u8(word1 >> (8 * i)));
    rec.resize(41, 0);
    Bytes records = Hex("01 7B 00 39 00");
    records.insert(records.end(), rec.begin(), rec.end());
    return PgReceipt{0, records};
  };
  EXPECT_EQ(PgKernelOf(login(0x0009)), PgKernel::earlier);
  EXPECT_EQ(PgKernelOf(login(0x8201)), PgKernel::current);
  EXPECT_EQ(PgKernelOf(PgReceipt{0, Hex("01 7B 00 39 00")}), PgKernel::current);
  PgVar v{3, 1, 7, 16, 4};
  EXPECT_EQ(ToHex(PgForceParams(PgKernel::current, v, Hex("E8 03 00 00"))), "03 01 00 07 00 10 00 04 00 00 E8 03 00 00");
  EXPECT_EQ(ToHex(PgForceParams(PgKernel::earlier, v, Hex("E8 03 00 00"))), "03 01 00 07 00 10 00 04 00 E8 03 00 00");
  EXPECT_EQ(PgForceIdRecord(PgKernel::current), 167);
  EXPECT_EQ(PgForceIdRecord(PgKernel::earlier), 5);
}

}  // namespace
