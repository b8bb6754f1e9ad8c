// Native code: the help segment as a download builds it and every task run refreshes it, and the
// help routines on their own. Downloaded machine code is never run.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "lzs/ip/lzs_ncc.h"
#include "lzs/ip/lzs_ncc_stub.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_inf.h"
#include "tests/lzs/test_dwl_kit.h"
#include "tools/testkit/fixture.h"

namespace {

// ---- the help segment of a downloaded program ----

struct HelpSeg : ::testing::Test {
  HelpSeg() { LzsNccInstallServices(); }
  DwlKernel k;
  DwlDriver d;
  u32 Cell(u32 off) const { return LeGet32(LzsPtr(SlotOf(0, 3)) + off); }
};

TEST_F(HelpSeg, TheDownloadFillsTheRoutineCellsAndEveryRunTheRegisterCells) {
  ASSERT_EQ(d.Download(CounterResource()), kLzsSuccess);
  // The routine cells name kernel routines, at addresses no data access reaches; one routine
  // stands in two cells where the table gives it twice.
  std::vector<u32> seen;
  for (u32 off = 56; off <= 312; off += 4) {
    u32 a = Cell(off);
    EXPECT_GE(a, kLzsNccRoutineBase) << off;
    EXPECT_LT(a, kLzsArenaStart) << off;
    EXPECT_NE(a, LzsNccRoutineAddress(kNccStubError)) << off;
    seen.push_back(a);
  }
  EXPECT_EQ(Cell(92), Cell(220));   // unsigned modulo
  EXPECT_EQ(Cell(96), Cell(224));   // signed modulo
  EXPECT_NE(Cell(92), Cell(96));
  EXPECT_EQ(Cell(56), LzsNccRoutineAddress(kNccAddsf3));
  EXPECT_EQ(Cell(176), LzsNccRoutineAddress(kNccConcatString));
  EXPECT_EQ(Cell(264), LzsNccRoutineAddress(kNccAtan));
  EXPECT_EQ(Cell(276), LzsNccRoutineAddress(kNccFabs));
  EXPECT_EQ(Cell(304), LzsNccRoutineAddress(kNccExptfDouble));
  EXPECT_EQ(Cell(312), LzsNccRoutineAddress(kNccPopAeAny));
  EXPECT_EQ(Cell(28), LzsNccRoutineAddress(kNccCallFirmware));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 63);  // 65 cells, two routines twice

  // A task run: error word 0, the concatenation cell 44, the current registers.
  LeSet16(LzsPtr(SlotOf(0, 3)) + 24, 0xABCD);
  LeSet16(LzsPtr(SlotOf(0, 3)) + 40, 48);
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
  const tLzsResourceSegmentTables& r = *LzsSegRecord(0);
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, 3)) + 24), 0);
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, 3)) + 40), 44);
  EXPECT_EQ(Cell(8), r.pSegTable);
  EXPECT_EQ(Cell(16), LzsNccRoutineAddress(kNccRegRef));
  EXPECT_EQ(Cell(44), SlotOf(0, 12) + 8);
  EXPECT_EQ(Cell(48), SlotOf(0, 13) + 8);
  EXPECT_GT(Cell(12), SlotOf(0, 11));
  EXPECT_LT(Cell(12), SlotOf(0, 11) + 72);
}

TEST_F(HelpSeg, AProgramWithNativeCodeRunsItsIntermediateCode) {
  RiResource res = CounterResource();
  RiProgram& p = res.programs[0];
  // The POU's init segment names native code; its bytes would trap if anything ran them.
  for (auto& [nr, seg] : p.segs)
    if (nr == kCounterCode + 1) LeSet16(seg.data() + 4, 4);
  p.Seg(4, RiNativeCode(RiBytes(64, 0xFF), kCounterCode));
  ASSERT_EQ(d.Download(res), kLzsSuccess);
  ASSERT_EQ(LzsCtlSetState(1), kLzsSuccess);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(LzsIpRunCycle(), kLzsSuccess);
  EXPECT_EQ(LeGet16(LzsPtr(SlotOf(0, kCounterInst)) + 8), 19);
}

// ---- the routines on their own, with a help segment in slot 3 of a task ----

struct Stubs : ::testing::Test {
  Stubs() : fx("RET", {.extAeBytes = 13}) {
    help = fx.Segment(3, kPlcSegNcHelp, 512);
    LzsNccInitializeHelpSeg();
    Error_g = 0;
  }
  u8 ErrorByte() const { return LzsPtr(help)[24]; }
  // A STRING value in instance 4's data at offset `off`: size word, characters, NUL.
  tPlcMemPtr String(u16 off, const std::string& s, u16 capacity = 20) {
    u8* p = fx.Data(4) + off - 8;
    LeSet16(p, u16(capacity + 3));
    std::memcpy(p + 2, s.c_str(), s.size() + 1);
    return LzsAddr(p);
  }
  static Bytes At(tPlcMemPtr a, u32 n) { return Bytes(LzsPtr(a), LzsPtr(a) + n); }
  StdFixture fx;
  tPlcMemPtr help = 0;
};

TEST_F(Stubs, DivisionAndModuloKeepTheDividendAndReportTheirError) {
  struct Case {
    const char* what;
    double (*run)();
    double expect;
    u8 error;
  };
  const Case cases[] = {
      {"1.0 / 0.0", [] { return double(LzsStubDivsf3(1.0f, 0.0f)); }, 1.0, 251},
      {"1.0 / 1e-38", [] { return double(LzsStubDivsf3(1.0f, 1.0e-38f)); }, 1.0, 251},
      {"1.0 / 2.0", [] { return double(LzsStubDivsf3(1.0f, 2.0f)); }, 0.5, 0},
      {"1.0 / -1e-308 in double", [] { return LzsStubDivdf3(1.0, -1.0e-308); }, 1.0, 251},
      {"1.0 / 1e-300 in double", [] { return LzsStubDivdf3(1.0, 1.0e-300); }, 1.0e300, 0},
      {"-7 mod 2", [] { return double(LzsStubModsi3(-7, 2)); }, -1, 0},
      {"INT_MIN mod -1", [] { return double(LzsStubModsi3(std::numeric_limits<i32>::min(), -1)); }, 0, 0},
      {"-7 mod 0", [] { return double(LzsStubModsi3(-7, 0)); }, -7, 243},
      {"7 mod 0 unsigned", [] { return double(LzsStubUmodsi3(7, 0)); }, 7, 243},
      {"0xFFFFFFFF mod 10 unsigned", [] { return double(LzsStubUmodsi3(0xFFFFFFFF, 10)); }, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LzsPtr(help)[24] = 0;
    EXPECT_DOUBLE_EQ(c.run(), c.expect);
    EXPECT_EQ(ErrorByte(), c.error);
  }
}

TEST_F(Stubs, FloatToIntegerSaturatesAndNaNGivesZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    u32 got;
    u32 expect;
  };
  const Case cases[] = {
      {"TRUNC 3.7 to 32 bits", LzsStubTrunc(3.7f, 0x0403), 3},
      {"TRUNC -2.5 to 32 bits", LzsStubTrunc(-2.5f, 0x0403), 0},
      {"TRUNC 5e9 to 32 bits", LzsStubTrunc(5.0e9f, 0x0403), 0xFFFFFFFF},
      {"TRUNC NaN", LzsStubTrunc(nan, 0x0403), 0},
      {"TRUNC 300.5 to 8 bits", LzsStubTrunc(300.5f, 0x0401), 44},
      {"TRUNC 0.5 to BOOL", LzsStubTrunc(0.5f, 0x0400), 0xFF},
      {"TRUNC 0 to BOOL", LzsStubTrunc(0.0f, 0x0400), 0},
      {"double 3.0e9 to 32 bits", LzsStubTypecastFromDouble(3.0e9, 3), 0x7FFFFFFF},
      {"double -3.0e9 to 32 bits", LzsStubTypecastFromDouble(-3.0e9, 3), 0x80000000},
      {"double -2.5 to 32 bits", LzsStubTypecastFromDouble(-2.5, 3), 0xFFFFFFFD},
      {"double 0.4 to BOOL", LzsStubTypecastFromDouble(0.4, 0), 0},
      {"double 0.6 to BOOL", LzsStubTypecastFromDouble(0.6, 0), 0xFF},
      {"double NaN to 32 bits", LzsStubTypecastFromDouble(std::nan(""), 3), 0},
      {"double 70000.4 to 16 bits", LzsStubTypecastFromDouble(70000.4, 2), 0x1170},
      {"REAL 2.5 to 32 bits", LzsStubTypecast(std::bit_cast<u32>(2.5f), 0x0403), 3},
      {"REAL -2.5 to 32 bits", LzsStubTypecast(std::bit_cast<u32>(-2.5f), 0x0403), 0xFFFFFFFD},
      {"REAL 1e20 to 32 bits", LzsStubTypecast(std::bit_cast<u32>(1.0e20f), 0x0403), 0x7FFFFFFF},
      {"REAL NaN to 32 bits", LzsStubTypecast(std::bit_cast<u32>(nan), 0x0403), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expect) << c.what;
  EXPECT_EQ(Error_g, 0);
  EXPECT_EQ(LzsStubTrunc(1.0f, 0x0304), 0u);  // TRUNC is for REAL sources only
  EXPECT_EQ(Error_g, kIpOpcodeNotSupported);
}

TEST_F(Stubs, ConversionsBetweenOperandTypes) {
  struct Case {
    const char* what;
    u32 x;
    u16 code;
    u32 expect;
  };
  const Case cases[] = {
      {"BCD to 32 bits", 0x00001234, 0x1C03, 1234},
      {"32 bits to BCD", 1234, 0x031C, 0x00001234},
      {"beyond eight BCD digits", 123456789, 0x031C, 0x23456789},
      {"signed 8 bits to REAL", 0xFF, 0x8104, std::bit_cast<u32>(-1.0f)},
      {"unsigned 8 bits to REAL", 0xFF, 0x0104, std::bit_cast<u32>(255.0f)},
      {"signed 16 bits to 32", 0xFFFE, 0x8203, 0xFFFFFFFE},
      {"unsigned 16 bits to 32", 0x1FFFE, 0x0203, 0xFFFE},
      {"BOOL to 16 bits", 0xFE, 0x0002, 0},
      {"32 bits to BOOL", 0x100, 0x0300, 0xFF},
      {"32 bits to 8", 0x1234, 0x0301, 0x34},
  };
  for (const Case& c : cases) EXPECT_EQ(LzsStubTypecast(c.x, c.code), c.expect) << c.what;
  EXPECT_EQ(Error_g, 0);
  EXPECT_DOUBLE_EQ(LzsStubTypecastToDouble(0xFFFE, 0x82), -2.0);
  EXPECT_DOUBLE_EQ(LzsStubTypecastToDouble(0xFFFE, 0x02), 65534.0);
  EXPECT_DOUBLE_EQ(LzsStubTypecastToDouble(0xFFFFFFFF, 0x83), -1.0);
  EXPECT_DOUBLE_EQ(LzsStubTypecastToDouble(1, 0x00), 1.0);
  // STRING sources and targets: the text lands in the ExtAE payload as a STRING value.
  tPlcMemPtr text = String(0x40, "-45");
  EXPECT_EQ(LzsStubTypecast(text, 0x0803), u32(-45));
  EXPECT_EQ(LzsStubTypecast(String(0x60, "2.5"), 0x0804), std::bit_cast<u32>(2.5f));
  EXPECT_EQ(LzsNccGetCell(kNccCellExchange), std::bit_cast<u32>(2.5f));
  EXPECT_DOUBLE_EQ(LzsStubTypecastToDouble(String(0x80, "1.25"), 8), 1.25);
  tPlcMemPtr out = LzsStubTypecast(u32(-123), 0x8308);
  EXPECT_EQ(At(out, 7), (Bytes{7, 0, '-', '1', '2', '3', 0}));
  EXPECT_EQ(Error_g, 0);
  LzsStubTypecast(1, 0x0905);
  EXPECT_EQ(Error_g, kIpOpcodeNotSupported);
}

TEST_F(Stubs, ConcatCutsToTheCapacityAndAlternatesItsBuffers) {
  // ExtAE and ExtAEs of 13 bytes: 10 characters.
  tPlcMemPtr a = String(0x40, "ABCDEFG"), b = String(0x60, "HIJKLMN");
  EXPECT_EQ(LzsNccGetCell(kNccCellConcat), 44u);
  tPlcMemPtr r1 = LzsStubConcatString(a, b);
  EXPECT_EQ(r1, LzsNccGetCell(kNccCellExtAE));
  EXPECT_EQ(At(r1, 13), (Bytes{13, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0}));
  EXPECT_EQ(LzsNccGetCell(kNccCellConcat), 48u);
  tPlcMemPtr r2 = LzsStubConcatString(String(0x80, "XY"), r1);
  EXPECT_EQ(r2, LzsNccGetCell(kNccCellExtAEs));
  EXPECT_EQ(At(r2, 13), (Bytes{13, 0, 'X', 'Y', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0}));
  EXPECT_EQ(LzsNccGetCell(kNccCellConcat), 44u);
  // Within the capacity the size word counts the characters and the 3.
  EXPECT_EQ(At(LzsStubConcatString(String(0x40, "AB"), String(0x60, "C")), 6), (Bytes{6, 0, 'A', 'B', 'C', 0}));
}

TEST_F(Stubs, StringsAreFoundAndCompared) {
  tPlcMemPtr abcd = String(0x40, "ABCD"), cd = String(0x60, "CD"), x = String(0x80, "X");
  EXPECT_EQ(LzsStubFindString(abcd, cd), 3u);
  EXPECT_EQ(LzsStubFindString(abcd, x), 0u);
  tPlcMemPtr abd = String(0xA0, "ABD"), abc2 = String(0xC0, "ABCD");
  EXPECT_EQ(LzsStubMinString(abd, abcd), abcd);
  EXPECT_EQ(LzsStubMaxString(abd, abcd), abd);
  EXPECT_EQ(LzsStubMinString(abcd, abc2), abcd);  // equal: the first
  EXPECT_EQ(LzsStubMaxString(abc2, abcd), abc2);
  // A value outside the kernel's memory reads as the empty string.
  EXPECT_EQ(LzsStubFindString(0xFFFFFF00, x), 0u);
}

TEST_F(Stubs, ArithmeticComparisonsAndMath) {
  EXPECT_FLOAT_EQ(LzsStubTanf(1.0f), 1.5574077f);
  EXPECT_FLOAT_EQ(LzsStubAtan(1.0f), 0.78539819f);
  EXPECT_FLOAT_EQ(LzsStubExptfLong(2.0f, -2), 0.25f);
  EXPECT_DOUBLE_EQ(LzsStubExptdUlong(3.0, 4), 81.0);
  EXPECT_EQ(LzsStubGtf(2.0f, 1.0f), 0xFF);
  EXPECT_EQ(LzsStubLef(2.0f, 1.0f), 0);
  EXPECT_EQ(LzsStubGtdf2(2.0, 1.0), 1);
  EXPECT_EQ(LzsStubGtDouble(2.0, 1.0), 0xFF);
  EXPECT_EQ(std::bit_cast<u32>(LzsStubNegsf2(0.0f)), 0x80000000u);
  EXPECT_EQ(std::bit_cast<u64>(LzsStubNegdf2(-1.0)), std::bit_cast<u64>(1.0));
  EXPECT_FLOAT_EQ(LzsStubMinf(1.0f, 2.0f), 1.0f);
  EXPECT_DOUBLE_EQ(LzsStubMaxDouble(1.0, 2.0), 2.0);
}

TEST_F(Stubs, TheErrorRoutineReportsAMissingRoutine) {
  LzsInfInitInfoSrv();
  LzsStubError();
  EXPECT_EQ(ErrorByte(), kLzsNccStubError);
  EXPECT_EQ(bLastPlcErr_l, kLzsNccStubError);
}

TEST_F(Stubs, AnyValuesArePushedAndPoppedThroughExtAE) {
  u8* v = fx.Data(4) + 0x40 - 8;
  const Bytes value = {6, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  std::copy(value.begin(), value.end(), v);
  LzsNccSetCell(kNccCellExchange, LzsAddr(v));
  tPlcMemPtr sp = RegAESP;
  LzsStubPushAeAny();
  EXPECT_EQ(RegAESP, sp + 8);  // two bytes of padding, then the six
  EXPECT_EQ(LzsNccGetCell(kNccCellAESP), RegAESP);
  // The pop writes the word at cell 52's address first, then the popped value goes to ExtAE and
  // what ExtAE held to ExtAEs.
  u8* w = fx.Data(4) + 0x50 - 8;
  LeSet32(w, 0x11223344);
  LzsNccSetCell(kNccCellExchange, LzsAddr(w));
  LzsStubPopAeAny();
  EXPECT_EQ(RegAESP, sp);
  EXPECT_EQ(Bytes(LzsMemExtAE(0), LzsMemExtAE(0) + 6), value);
  EXPECT_EQ(LeGet32(LzsMemExtAE(1)), 0x11223344u);
  EXPECT_EQ(Error_g, 0);
}

TEST_F(Stubs, TheFirmwareCallRoutineReportsAFailureInTheErrorWord) {
  LzsNccSetCell(kNccCellFwInst, 5);
  LzsNccSetCell(kNccCellFwNumber, 0x4007);  // table 1 holds nothing
  const tPlcMemPtr ds = RegDS;
  LzsNccCallFirmware();
  EXPECT_EQ(ErrorByte(), kIpFirmwareExecError);
  EXPECT_EQ(RegDS, ds);  // the task's instance is current again
}

TEST_F(Stubs, EachNativeSegmentIsEnteredBehindItsOwnHeader) {
  // Instances 5 and 7: code slot 2 -> init slot 9 -> native code slot 10 (header 12); instance 11
  // of code slot 12 -> init 13 -> native code 14 (header 16).
  auto native = [&](u16 slot, u8 hdr, u32 size) {
    tPlcMemPtr s = fx.Segment(slot, kPlcSegNativeCode, size, hdr);
    LeSet32(LzsPtr(s) + 8, size);
    return s;
  };
  LeSet16(LzsPtr(fx.table[2].m_pPrimarySeg) + 4, 9);
  fx.Segment(9, kPlcSegInit, 16, 16, 10);
  tPlcMemPtr n1 = native(10, 12, 40);
  fx.Code(12, "RET", 8, 13);
  fx.Segment(13, kPlcSegInit, 16, 16, 14);
  tPlcMemPtr n2 = native(14, 16, 40);
  fx.Instance(11, 12);
  EXPECT_EQ(LzsNccEntryAddress(5, 4), n1 + 12 + 4);
  EXPECT_EQ(LzsNccEntryAddress(11, 4), n2 + 16 + 4);
  EXPECT_EQ(LzsNccEntryAddress(11, 24), 0u);  // behind the code
  EXPECT_EQ(LzsNccEntryAddress(4, 0), 0u);    // no native code
}

}  // namespace
