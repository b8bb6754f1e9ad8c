/*
 * Builds the current program's help segment and gives access to its cells. LzsNccInitHelpSeg
 * writes the routine addresses, which do not change from run to run; LzsNccInitializeHelpSeg,
 * hooked in by LzsNccInstallServices, refreshes the cells that mirror kernel registers before a
 * task runs. Both go through LzsNccSetCell, which looks the segment up again on each call, so no
 * pointer to it is kept between calls. Without a valid segment reads give 0 and writes do nothing.
 */
#include "lzs/ip/lzs_ncc.h"

#include "lzs/ip/lzs_exec.h"
#include "lzs/mem/lzs_mem.h"
#include "lzs/sched/lzs_plc.h"

namespace {

constexpr u32 kCellStep = 4;

// The routine of each help-routine cell, from 56 to 312.
constexpr tLzsNccRoutine kSlots[] = {
    kNccAddsf3, kNccSubsf3, kNccMulsf3, kNccDivsf3,                                            // 56
    kNccGtf, kNccGef, kNccLtf, kNccLef, kNccNegsf2,                                            // 72
    kNccUmodsi3, kNccModsi3,                                                                   // 92
    kNccExpf, kNccSqrtf, kNccLogf, kNccLog10f, kNccSinf, kNccCosf, kNccTanf,                   // 100
    kNccAsinf, kNccAcosf, kNccAtanf,                                                           // 128
    kNccExptfLong, kNccExptfUlong, kNccExptfFloat,                                             // 140
    kNccMinf, kNccMaxf, kNccMinString, kNccMaxString,                                          // 152
    kNccTrunc, kNccTypecast, kNccConcatString, kNccFindString,                                 // 168
    kNccAdddf3, kNccSubdf3, kNccMuldf3, kNccDivdf3,                                            // 184
    kNccGtdf2, kNccGedf2, kNccLtdf2, kNccLedf2, kNccNegdf2,                                    // 200
    kNccUmodsi3, kNccModsi3,                                                                   // 220
    kNccExp, kNccSqrt, kNccLog, kNccLog10, kNccSin, kNccCos, kNccTan, kNccAsin, kNccAcos,      // 228
    kNccAtan,                                                                                  // 264
    kNccMinDouble, kNccMaxDouble, kNccFabs,                                                    // 268
    kNccExptdLong, kNccExptdUlong, kNccExptdFloat, kNccExptdDouble,                            // 280
    kNccTypecastFromDouble, kNccTypecastToDouble, kNccExptfDouble,                             // 296
    kNccPushAeAny, kNccPopAeAny,                                                               // 308
};
// (312 - 56) / 4 + 1 = 65 entries. A missing or extra entry would shift the later routines to
// wrong cells; two swapped entries are not noticed here.
static_assert(sizeof kSlots / sizeof kSlots[0] == (kNccCellLastRoutine - kNccCellFirstRoutine) / kCellStep + 1);

// The 16-bit cells. A 32-bit write to one of them would also overwrite the two bytes after it.
bool Narrow(u32 cell) {
  return cell == kNccCellError || cell == kNccCellFwNumber || cell == kNccCellFwInst || cell == kNccCellConcat;
}

void InitHook() { LzsNccInitializeHelpSeg(); }

}  // namespace

// Cell 92 gives index (92 - 56) / 4 = 9, kNccUmodsi3. An offset out of range or not on a 4-byte
// step gets the error routine.
tLzsNccRoutine LzsNccSlotRoutine(u32 cell) {
  if (cell < kNccCellFirstRoutine || cell > kNccCellLastRoutine || cell % kCellStep) return kNccStubError;
  return kSlots[(cell - kNccCellFirstRoutine) / kCellStep];
}

tPlcMemPtr LzsNccHelpSeg() {
  tPlcMemPtr seg = LzsSegReadSegAddr(kLzsNccHelpSeg, 0);
  // The size is tested before the type byte is read, so an empty span is never dereferenced.
  tLzsSpan s = LzsMemSpan(seg);
  return s.size >= kLzsNccHelpSize && s.p[2] == kPlcSegNcHelp ? seg : 0;
}

// The offset itself is not checked against the segment size; a result of 0 can mean a zero cell or
// no segment.
u32 LzsNccGetCell(u32 cell) {
  tPlcMemPtr help = LzsNccHelpSeg();
  if (!help) return 0;
  const u8* p = LzsPtr(help) + cell;
  return Narrow(cell) ? LeGet16(p) : LeGet32(p);
}

void LzsNccSetCell(u32 cell, u32 v) {
  tPlcMemPtr help = LzsNccHelpSeg();
  if (!help) return;
  u8* p = LzsPtr(help) + cell;
  if (Narrow(cell))
    LeSet16(p, u16(v));
  else
    LeSet32(p, v);
}

// Changes the low byte alone, while LzsNccSetCell on the error cell replaces both bytes.
void LzsNccSetError(u8 code) {
  if (tPlcMemPtr help = LzsNccHelpSeg()) LzsPtr(help)[kNccCellError] = code;
}

u8 LzsNccInitHelpSeg() {
  if (!LzsNccHelpSeg()) return 0;
  // Every routine cell names the error routine until its routine is filled in.
  for (u32 cell = kNccCellFirstRoutine; cell <= kNccCellLastRoutine; cell += kCellStep)
    LzsNccSetCell(cell, LzsNccRoutineAddress(kNccStubError));
  for (u32 cell = kNccCellFirstRoutine; cell <= kNccCellLastRoutine; cell += kCellStep)
    LzsNccSetCell(cell, LzsNccRoutineAddress(LzsNccSlotRoutine(cell)));
  LzsNccSetCell(kNccCellFirmware, LzsNccRoutineAddress(kNccCallFirmware));
  return 255;
}

u8 LzsNccInitializeHelpSeg() {
  if (!LzsNccHelpSeg()) return 0;
  LzsNccSetCell(kNccCellError, 0);
  // Null registers are stored as 0, so a cell never holds a bare header size that looks like an
  // address.
  LzsNccSetCell(kNccCellSegTab, pSegTab_l ? LzsAddr(pSegTab_l) : 0);
  LzsNccSetCell(kNccCellAESP, RegAESP);
  LzsNccSetCell(kNccCellRegRef, LzsNccRoutineAddress(kNccRegRef));
  LzsNccSetCell(kNccCellExtAE, RegExtAE ? RegExtAE + LzsGetSegHeaderSize(RegExtAE) : 0);
  LzsNccSetCell(kNccCellExtAEs, RegExtAEs ? RegExtAEs + LzsGetSegHeaderSize(RegExtAEs) : 0);
  // Stores the cell offset 44, not an address: the first CONCAT of a run writes to ExtAE.
  LzsNccSetCell(kNccCellConcat, kNccCellExtAE);
  return 255;
}

// Handle 0xFFFF is stored as 0xFFFFFFFF, handle 5 as 5.
void LzsNccUpdateInstInHelpSeg(tPlchInst h) { LzsNccSetCell(kNccCellInst, u32(i32(i16(h)))); }

// Both arguments are read before the instance is switched. A result of 0 from the firmware
// function means failure.
void LzsNccCallFirmware() {
  tPlchInst h = tPlchInst(LzsNccGetCell(kNccCellFwInst));
  u16 number = u16(LzsNccGetCell(kNccCellFwNumber));
  LzsMemSetInstSeg(h);
  if (LzsExecFrmwFnct(number) == 0) LzsNccSetCell(kNccCellError, Error_g);
  if (pIpTaskData_g) LzsMemSetInstSeg(pIpTaskData_g->m_CurrInst);
}

tPlcMemPtr LzsNccEntryAddress(tPlchInst h, u32 pos) {
  tPlcMemPtr nc = LzsSegGetAddr(h, kPlcSegNativeCode);
  // The length word occupies bytes 8 to 11, so 12 bytes must be in memory before it is read.
  if (!nc || !LzsSpaceContains(nc, 12)) return 0;
  // Each native-code segment has its own header size; its 32-bit length bounds the code.
  u32 len = LzsMemGetNCSegSizeFromHeader(nc), hdr = LzsGetSegHeaderSize(nc);
  // The length counts the header too: with header 12 and length 100, position 87 is the last one
  // accepted. The sum is formed in 64 bits so that a large position cannot wrap around into the
  // segment.
  return hdr >= 12 && u64(hdr) + pos < len && LzsSpaceContains(nc, len) ? nc + hdr + pos : 0;
}

void LzsNccInstallServices() { LzsPlcHooks_g.initHelpSeg = InitHook; }
