// Native code support: the help segment and the kernel routines it offers.
//
// The programming system may download machine code of the board's processor for a POU type
// (native code, segment type 24: header, u32 length at 8, the code from the header size on). This
// controller never executes downloaded machine code: every POU runs through the interpreter from
// its intermediate code, which is complete (IpRunsNative, lzs_ip.h). Native-code segments are
// received, linked, kept in the program image and uploaded like any other segment, and each
// program's help segment is built as native code would find it.
//
// The help segment: slot 3 of every program, type 56, 512 bytes with an 8-byte header. Its cells
// (offsets from the segment start, little-endian):
//   8   u32 the current program's segment table        every task run
//   12  u32 RegAESP                                     every task run
//   16  u32 the reference register                      every task run
//   20  u32 the instance whose native code runs
//   24  u16 error word: 0 at every task run; routines store an error code in its low byte
//   28  u32 the firmware-call routine                   download and restore
//   32  u16 firmware number, 36 u16 instance handle for the firmware-call routine
//   40  u16 44 or 48: the cell naming the buffer of the next CONCAT result; 44 at every task run
//   44  u32 ExtAE payload, 48 u32 ExtAEs payload        every task run
//   52  u32 exchange cell: a REAL for the conversions, the address of an ANY value for push and pop
//   56 .. 312  65 u32 help-routine addresses            download and restore
// Addresses are 32-bit kernel addresses. The kernel's routines and its reference register have
// addresses of their own in the part of the kernel address space that is never mapped
// (LzsNccRoutineAddress), so no cell ever holds a host pointer.
#pragma once
#include "lzs/mem/lzs_space.h"

constexpr u32 kLzsNccHelpSeg = 3;
constexpr u32 kLzsNccHelpSize = 512;
enum tLzsNccCell : u32 {
  kNccCellSegTab = 8,
  kNccCellAESP = 12,
  kNccCellRegRef = 16,
  kNccCellInst = 20,
  kNccCellError = 24,
  kNccCellFirmware = 28,
  kNccCellFwNumber = 32,
  kNccCellFwInst = 36,
  kNccCellConcat = 40,
  kNccCellExtAE = 44,
  kNccCellExtAEs = 48,
  kNccCellExchange = 52,
  kNccCellFirstRoutine = 56,
  kNccCellLastRoutine = 312,
};

// The kernel routines (and the reference register) by their addresses.
enum tLzsNccRoutine : u16 {
  kNccRegRef,
  kNccCallFirmware,
  kNccStubError,
  kNccAddsf3, kNccSubsf3, kNccMulsf3, kNccDivsf3,
  kNccGtf, kNccGef, kNccLtf, kNccLef, kNccNegsf2,
  kNccUmodsi3, kNccModsi3,
  kNccExpf, kNccSqrtf, kNccLogf, kNccLog10f, kNccSinf, kNccCosf, kNccTanf,
  kNccAsinf, kNccAcosf, kNccAtanf,
  kNccExptfLong, kNccExptfUlong, kNccExptfFloat, kNccExptfDouble,
  kNccMinf, kNccMaxf, kNccMinString, kNccMaxString,
  kNccTrunc, kNccTypecast, kNccConcatString, kNccFindString,
  kNccAdddf3, kNccSubdf3, kNccMuldf3, kNccDivdf3,
  kNccGtdf2, kNccGedf2, kNccLtdf2, kNccLedf2, kNccNegdf2,
  kNccExp, kNccSqrt, kNccLog, kNccLog10, kNccSin, kNccCos, kNccTan, kNccAsin, kNccAcos, kNccAtan,
  kNccMinDouble, kNccMaxDouble, kNccFabs,
  kNccExptdLong, kNccExptdUlong, kNccExptdFloat, kNccExptdDouble,
  kNccTypecastFromDouble, kNccTypecastToDouble,
  kNccPushAeAny, kNccPopAeAny,
  kNccRoutineCount,
};
constexpr tPlcMemPtr kLzsNccRoutineBase = 0x1000;
static_assert(kLzsNccRoutineBase + 4 * kNccRoutineCount <= kLzsArenaStart, "never mapped");
constexpr tPlcMemPtr LzsNccRoutineAddress(tLzsNccRoutine r) { return kLzsNccRoutineBase + 4u * r; }
// The routine in help-routine cell `cell` (56 .. 312).
tLzsNccRoutine LzsNccSlotRoutine(u32 cell);

// The current program's help segment; 0 when slot 3 holds none of type 56 and full size.
tPlcMemPtr LzsNccHelpSeg();
// Fills the routine cells and the firmware-call cell of the current program's help segment. 255,
// or 0 without a help segment.
u8 LzsNccInitHelpSeg();
// Before every task run: error word 0, cells 8, 12, 16, 44, 48 from the current registers, cell
// 40 := 44. 255, or 0 without a help segment.
u8 LzsNccInitializeHelpSeg();
// Cell 20 := the handle, sign-extended.
void LzsNccUpdateInstInHelpSeg(tPlchInst h);
// The firmware-call routine: makes the instance of cell 36 current, calls the firmware function of
// cell 32 and makes the task's current instance current again; a failure leaves Error_g in the
// error word.
void LzsNccCallFirmware();
// Where native code of instance `h` would be entered at position `pos`: its native-code segment's
// address plus that segment's own header size plus the position; 0 when the instance has no
// native code or the position lies outside it.
tPlcMemPtr LzsNccEntryAddress(tPlchInst h, u32 pos);

// Installs the kernel hook that refreshes the help segment before every task run.
void LzsNccInstallServices();

// Help-cell access for the routines and their tests; no help segment: reads 0, writes nothing.
u32 LzsNccGetCell(u32 cell);
void LzsNccSetCell(u32 cell, u32 v);
// The low byte of the error word.
void LzsNccSetError(u8 code);
