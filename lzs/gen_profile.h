// The kernel's differences between the two board generations, as constants: the earlier board's
// program (`rtu_legacy`) builds the same kernel sources with kLegacyGeneration set, and every
// layout, table size and text that differs between the generations is chosen here.
#pragma once
#include "lzs/lzs_types.h"
#include "oem/generation.h"

// Interpreter: the earlier kernel has no extension set 2, so its prefix 0xFD is an invalid main
// opcode (and with it the array stores).
inline constexpr bool kIpHasExt2 = !kLegacyGeneration;
constexpr bool IpOpInGeneration(u8 set, u8 code) {
  return kIpHasExt2 || (set != 2 && !(set == 0 && code == 0xFD));
}

// Firmware tables 0 and 1: the earlier kernel registers one entry fewer of each (no SET_PFLOW at
// the end of table 0, no MOVE of BYTE at the end of table 1).
inline constexpr u16 kStandardFBCount = kLegacyGeneration ? 26 : 27;
inline constexpr u16 kMorvalenFBCount = kLegacyGeneration ? 303 : 304;

// Conversion engine: the earlier kernel has no calendar texts (TIME_OF_DAY, DATE_AND_TIME and
// DATE to text are unknown casts); it converts at most 32 characters of a text (after dropping
// underscores) to a value; an empty integer text is 0 and success; a BOOL text's integer value is
// taken in 32 bits; and 8- and 16-bit targets receive all 32 bits of the value.
inline constexpr bool kConvCalendarText = !kLegacyGeneration;
inline constexpr u32 kConvLiteralMax = kLegacyGeneration ? 32 : 255;
inline constexpr bool kConvEmptyIntegerIsZero = kLegacyGeneration;
inline constexpr bool kConvBoolInteger32 = kLegacyGeneration;
inline constexpr bool kConvNarrowTargetsTakeDword = kLegacyGeneration;

// Online services: the controller version record's hardware name, capability word 1, and the
// kernel error table, whose last three entries (159 saving persistence failed, 225 no maintenance
// mode, 187 process image size changed) the earlier kernel does not have and whose code 0 reads
// differently.
inline constexpr const char* kLzsHardwareName = kLegacyGeneration ? "Brid T52" : "Korvane_RTU/PLC";
inline constexpr u32 kLzsCapWord1 = kLegacyGeneration ? 0x00000009 : 0x00008201;
inline constexpr u32 kLzsErrTabCount = kLegacyGeneration ? 77 : 80;
inline constexpr const char* kLzsErrTextWorking =
    kLegacyGeneration ? "Controler working normal" : "PLC is working normal";

// Command server: the earlier kernel has no resource-version check (44), multi-set (179, 180),
// capability (182) or force-table discard (183) command, and refuses a command that needs program
// mode with 253 (wrong mode) where the current kernel answers 225 (no maintenance mode).
constexpr bool LzsCmdInGeneration(u8 code) {
  return !kLegacyGeneration || !(code == 44 || code == 179 || code == 180 || code == 182 || code == 183);
}
inline constexpr u8 kLzsProgramModeRefusal = kLegacyGeneration ? 253 : 225;

// Force table: the earlier kernel keeps every value in its entry (up to 64 bytes; a longer one is
// refused), reads it right behind the variable's reference (no unused byte between) and answers
// with record 5 where the current kernel uses record 167.
inline constexpr u16 kLzsForceInlineData = kLegacyGeneration ? 64 : 8;
inline constexpr bool kLzsForceLongValues = !kLegacyGeneration;
inline constexpr u16 kLzsForceValueGap = kLegacyGeneration ? 0 : 1;
inline constexpr u8 kLzsForceIdRecord = kLegacyGeneration ? 5 : 167;

// Scheduler: the earlier kernel has no Interrupted state for timer and interrupt tasks (a
// preempted one waits, and its inputs, forces and statistics start again when it resumes), keeps
// no interrupted cyclic task (the scan after a preemption starts again at task 0), lets its tick
// wake timer tasks only while the kernel runs (not at a breakpoint), and takes the breakpoint's
// scan start as a task index that rests at 0.
inline constexpr bool kSchedEventTasksInterrupt = !kLegacyGeneration;
inline constexpr bool kSchedResumesInterruptedCyclic = !kLegacyGeneration;
inline constexpr bool kSchedTickAtBreakpoint = !kLegacyGeneration;
inline constexpr u16 kSchedBreakPointRest = kLegacyGeneration ? 0 : 0xFFFF;

// Standard block GetVarData: found flag at 8, the seven descriptor words and the path (instance
// handle, offset) follow it: at 16 and 32 for the current kernel, at 14 and 28 for the earlier.
inline constexpr u16 kGetVarDataDescAt = kLegacyGeneration ? 14 : 16;
inline constexpr u16 kGetVarDataPathAt = kLegacyGeneration ? 28 : 32;

// Timer task resumed after a run that stopped at a breakpoint: the current kernel starts its
// period again at that moment, the earlier kernel keeps the period it had.
inline constexpr bool kSchedTimerBreakRestartsPeriod = !kLegacyGeneration;

// Kernel start: the earlier kernel counts its start modes from 0 (its cold start is 0, the current
// kernel's 1); its globals initialisation sets capability word 0 to 1 and keeps no hardware-stop-
// finished flag (its run/stop switch restarts at once, and its kernel pass has no step that marks
// a hardware stop as taken effect); its status initialisation sets the flags to exactly
// "initialised" and the reported mode word to 1, where the current kernel adds the flag to those
// set.
inline constexpr u8 kLzsColdStartMode = kLegacyGeneration ? 0 : 1;
inline constexpr u32 kLzsGlobalsCapWord0 = kLegacyGeneration ? 1 : 0;
inline constexpr bool kLzsHwStopFinishedFlag = !kLegacyGeneration;
inline constexpr bool kLzsStatusInitExact = kLegacyGeneration;
// The earlier kernel has no SET_PFLOW block, so no permission to interpret native code for power
// flow exists to be reset.
inline constexpr bool kPflowUCodePermission = !kLegacyGeneration;
// The earlier environment also stores the start states (8, 9, 16) it is told of as the current
// start mode.
inline constexpr bool kLzsEnvStartStateIsStartMode = kLegacyGeneration;

// Download completion run as a preset command (135): the current dispatcher reports the outcome
// to the environment (133 done, 138 failed) and keeps the resource after a failed save (159); the
// earlier dispatcher reports nothing (its completion does) and takes every failure as failed.
inline constexpr bool kLzsCsvReportsCompletion = !kLegacyGeneration;
inline constexpr bool kLzsCsvSaveFailureKeepsResource = !kLegacyGeneration;

// Multi-entry watch list (23): the earlier kernel arms a data phase for an empty list too.
inline constexpr bool kLzsWatchEmptyListArms = kLegacyGeneration;

// Block transport: the current kernel sends a small frame through a static buffer when the arena
// is exhausted; the earlier kernel has no such buffer and reports the send as failed.
inline constexpr bool kNetStaticSendFallback = !kLegacyGeneration;

// Kernel start-up: the current kernel writes the empty arena header into the 32 bytes before the
// retentive process image; the earlier kernel leaves them as they are.
inline constexpr bool kVexaClearsArenaHeader = !kLegacyGeneration;

// Kernel thread: the current kernel's pass hands the tick to the scheduler; on the earlier board
// the tick comes from the 10 ms cycle alone (vexa_timer), never from the kernel thread.
inline constexpr bool kVexaPassFeedsTick = !kLegacyGeneration;

// Download, tables and program image. The earlier kernel keeps the process image in every task's
// record (made with the first program's internal segments, not at the end of the resource) and
// remembers the resource's globals segment (program 0's first data segment).
inline constexpr bool kLzsTaskProcImg = kLegacyGeneration;
// Types of program 0's segments that stay its own when its globals are linked into the other
// programs: sources, linker and download tables, the second variable table and, in the current
// kernel only, the two table types the earlier one does not know (42, 43).
constexpr bool LzsNeverLinkedType(u8 type) {
  switch (type) {
    case kPlcSegSource:
    case kPlcSegSource2:
    case kPlcSegInstanceTable:
    case kPlcSegInstanceTable2:
    case kPlcSegDownloadTable:
    case kPlcSegDownloadTable2:
    case kPlcSegVarTable2:
      return true;
    case kPlcSegDravoVartable:
    case kPlcSegDravoVartable2:
      return !kLegacyGeneration;
    default:
      return false;
  }
}
// Whether the last global linked is recorded (nLastSegPgm0Linked_g); the earlier kernel does not.
inline constexpr bool kLzsKeepsLastLinkedGlobal = !kLegacyGeneration;
// An incremental download's start: the current kernel moves the old code, data, init and native
// code into the saved tables; the earlier one saves whole copies of the tables (without the
// process and network image, which the resource owns) and empties the live tables.
inline constexpr bool kLzsSaveWholeTables = kLegacyGeneration;
// A copy table without saved tables: 197 in the current kernel, nothing taken in the earlier one.
inline constexpr bool kLzsCopyNeedsSavedTables = !kLegacyGeneration;

// Program image. Slots that carry no record beside the stacks and the process- and network-image
// numbers: 2 and 3 in the current kernel, 3 and 5 in the earlier one (which stores slot 2).
constexpr bool LzsPersFixedSkip(u16 slot) { return kLegacyGeneration ? slot == 3 || slot == 5 : slot == 2 || slot == 3; }
// Types of program 0's segments that another program keeps in its own records in the same slot.
constexpr bool LzsPersOwnTypeOf(u8 type) {
  switch (type) {
    case kPlcSegSource:
    case kPlcSegSource2:
    case kPlcSegVarTable2:
      return true;
    case kPlcSegDravoVartable:
    case kPlcSegDravoVartable2:
    case kPlcSegByRefInfo:
      return !kLegacyGeneration;
    default:
      return false;
  }
}
// The old start magic 0xB38F is read without version or CRC check by the current kernel; the
// earlier one reads only the magic it writes, always with version and CRC.
inline constexpr bool kLzsPersReadsOldMagic = !kLegacyGeneration;
// Save and completion without a valid resource: 238 in the current kernel, 0 (nothing written)
// in the earlier one.
inline constexpr u8 kLzsNoResourceAnswer = kLegacyGeneration ? 0 : 238;
// A save that fails keeps the downloaded resource and answers this code: 159 "Saving persistence
// failed!", which the earlier kernel's error table lacks; it answers 211 "Out of backup memory ...
// Program will be lost on power down" instead.
inline constexpr u8 kLzsPersSaveFailed = kLegacyGeneration ? 211 : 159;
// The earlier kernel's completion reports the completed download (133) itself, where the current
// kernel's dispatcher does.
inline constexpr bool kLzsCompletionNotifies = !kLzsCsvReportsCompletion;
