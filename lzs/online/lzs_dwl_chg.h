// Online change and incremental download: the programming system changes a loaded resource without
// sending all of it again.
//
// Incremental download: command 4 with a non-zero incremental flag moves the old resource's code,
// data, init and native-code segments into saved tables before the old resource is deleted. The
// first segment of every program is then a copy table (type 37: header, u16 pair count N at 6,
// from 8 N pairs {u16 new segment number, u16 old segment number}) naming the old segments that
// stay: they are taken over with their data, the program's other old segments are freed, and only
// the rest is downloaded. The copy table does not count as one of the program's segments.
//
// Online change: command 19 {u16 size, u16 program, u16 segment number[, u32 resource version,
// u32 program version, u32 build date, u32 load date]} sends one segment in a data phase
// (continuation 134). A variable table (type 38) is installed at once; any other segment is parked
// and exchanged when its program's task next stands at the start of a cycle with an empty instance
// stack (a hardware configuration of program 0 at the next task switch), together with the version
// stamps when all four are non-zero. Breakpoints on a code segment are removed before it goes. The
// program image is saved after every change, as after a download, so the change survives a power
// cut.
#pragma once
#include "lzs/online/lzs_csv.h"
#include "lzs/sched/lzs_tdt.h"

struct tSegmentChangeInfo {
  u16 m_nTempSegNumber;  // slot of the parked segment
  u16 m_nTempPrgNumber;  // its program
  tPlcMemPtr m_pTempSeg;
  u8 m_fTempSegToExchange;  // 255 while a segment waits
  u8 m_fChangeVersionInfo;  // 255 when the stamps below are to be applied
  u32 m_dwResVersion, m_dwPrgVersion, m_dwBuildDate, m_dwLoadDate;
};
extern tSegmentChangeInfo sSegChgInfo_g;

// The saved resource of an incremental download: a copy of the old task records, whose tables
// hold the old segments that may be taken over; null outside an incremental download.
extern tLzsResourceSegmentTables* pSegmentTablesSAVE_l;

// Installs the command handlers and the scheduler hook of the online change.
void LzsDwlChangeInstallServices();
// Kernel start: nothing saved, nothing waiting (the arena has just been cleared).
void LzsDwlChangeInit();

// ---- incremental download ----
// Moves the old segments into saved tables: 0, or 252 with nothing moved. Every saved table is
// taken from the arena before the first segment moves.
u8 LzsSegSaveSegTables();
// Releases what the saved tables still hold, and the saved records.
void LzsSegDeleteSavedTables();
// The first segment of a program, `len` bytes at `p`: 0, or 233 when it is no copy table or a pair
// cannot be taken over. The program's saved table goes with it (program 0's at the end).
u8 LzsDwlCopyTable(const u8* p, u32 len);
// Takes the pairs of a copy table over into the current table: 0; 197 without saved tables; 233
// for a pair that names no old segment, a global of program 0, an occupied slot, or more segments
// than the program expects (`counter`); 167 for a new number outside the table.
u8 LzsTblCopyOldSegments(const u8* p, u32 len, u16* counter);

// ---- online change ----
u8 LzsDwlSingleSegment(u8 conn, tLzsPSCmd& cmd);      // 19
u8 LzsDwlSingleSegmentCont(u8 conn, tLzsPSCmd& cmd);  // 134
// Keeps the stamps for the next exchange when all four are non-zero; else none are applied.
u8 LzsSaveVersionInfo(u32 resVersion, u32 prgVersion, u32 buildDate, u32 loadDate);
// Parks `seg` for slot `nr` of program `pgm`: 0, or 166 when `kind` is not 0 or a segment waits.
u8 LzsSegSaveTempSeg(u16 pgm, u16 nr, u8 kind, tPlcMemPtr seg);
// Clears the change record; a segment still waiting is freed.
void LzsSegResetTempSeg();
// Writes the stamps into the TDT when they are to be applied.
void LzsUpdateTDT();
// Replaces every primary (kind 0) or secondary (any other kind) pointer `old` of task `task`'s
// table by `seg`. Always 255.
u8 LzsUpdateSegmentTable(u16 task, u8 kind, tPlcMemPtr old, tPlcMemPtr seg);
// The scheduler's hook when it makes task `task` current: exchanges a waiting segment when its
// time has come.
void LzsDwlExchangeSegment(u16 task);
