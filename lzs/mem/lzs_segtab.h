// The segment tables of a resource: one table per program, kept in the program's task record.
//
// A table maps segment numbers and instance handles to segments (tLzsSegTabEntry, lzs_seg.h):
//   0 .. m_MaxSegNr       downloaded segments; an instance's slot holds its data segment as
//                         primary and its code segment as secondary
//   3                     the native-code help segment
//   m_MaxSegNr + 1 .. +4  instance stack, AE stack (AE type stack as its secondary), ExtAE, ExtAEs
// Program 0 owns the resource's global segments; they are linked into the other programs' empty
// slots, so one segment can stand in several tables and is freed once, with program 0's table.
//
// The operations on "the current table" (pSegTab_l) are in lzs_seg.h; the rest are here. Every
// number and index is checked against the table it addresses; a miss gives 0, 0xFFFF or 255.
#pragma once
#include <type_traits>

#include "lzs/gen_profile.h"
#include "lzs/mem/lzs_regs.h"

enum tPlcTaskType : u16 {
  kTaskUndef = 0,
  kTaskCyclic = 1,
  kTaskTimer = 2,
  kTaskInterrupt = 3,
  kTaskTypeOEM1 = 4,
  kTaskTypeOEM2 = 5,
  kTaskTypeOEM3 = 6,
  kTaskTypeOEM4 = 7,
};

enum tPlcTaskState : u16 {
  kTaskStateWait = 0,
  kTaskStateSleep = 1,
  kTaskStateRun = 2,
  kTaskStateInterrupted = 4,
};

// Instance handles have 13 bits.
constexpr u16 kLzsMaxSegTabEntrys = 8191;
// Index results that found nothing.
constexpr u16 kLzsNotFound = 0xFFFF;

// Segment numbers of a task's four internal stacks.
struct tLzsExtraSeg {
  u16 m_nSegInstStack, m_nSegAEStack, m_nSegExtAE, m_nSegExtAEs;
};

// A task's own process image as the process-image hooks hold it (lzs_pimg.h): the earlier
// kernel's task records carry one; the current kernel's have an empty member instead.
struct tLzsClassProcessImage {
  tPlcMemPtr m_pSeg;  // the process-image data, behind the segment header
  u16 m_SegNum;
  u16 m_wSegSize;
};
struct tLzsNoProcessImage {};
using tLzsTaskProcImg = std::conditional_t<kLzsTaskProcImg, tLzsClassProcessImage, tLzsNoProcessImage>;

// The record of one task, in task definition table order. The records live in the arena, so the
// table is held by kernel address.
struct tLzsResourceSegmentTables {
  tPlcMemPtr pSegTable;  // the program's segment table, 0 before its download began
  u16 cSegTabEntrys;
  tIpTaskData TaskData;
  [[no_unique_address]] tLzsTaskProcImg ProcImg;
  u16 nPgmNum;
  // Register save area, kept by the scheduler.
  tPlcMemPtr RegCS, RegDS;
  tLzsMemTask MemTask;
  u32 RegIP;
  tPlcMemPtr RegInstSP, RegAESP;
  tPlcMemPtr RegExtAE, RegExtAEs;
  u16 SegAEStack;
  u16 TaskType;  // tPlcTaskType
  u32 dTimeSpec;
  u32 dLastTime;
  u16 wPriority;
  u16 wCurrentPrio;
  u16 wTaskState;  // tPlcTaskState
  tPlcMemPtr RegNS;
  tIpRef RegRef;
};
static_assert(alignof(tLzsResourceSegmentTables) <= 4, "arena blocks are 4-byte aligned");

// Segments that belong to the resource as a whole. The earlier kernel also remembers the
// resource's globals segment (program 0's first data segment) and a direct-globals segment, which
// nothing sets.
struct tLzsResourceGlobDataCurrent {
  tPlcMemPtr m_pProcImage;
  tPlcMemPtr m_pNetImage;
  tPlcMemPtr m_pHardwareConfigSeg;
  u16 m_wHardwareConfigSegNum;
};
struct tLzsResourceGlobDataEarlier {
  tPlcMemPtr m_pGlobalsSeg;
  u16 m_wGlobalSegNum;
  tPlcMemPtr m_pDirectGlobalsSeg;
  u16 m_wDirectGlobalSegNum;
  tPlcMemPtr m_pHardwareConfigSeg;
  u16 m_wHardwareConfigSegNum;
  tPlcMemPtr m_pProcImage;
  tPlcMemPtr m_pNetImage;
};
using tLzsResourceGlobData =
    std::conditional_t<kLegacyGeneration, tLzsResourceGlobDataEarlier, tLzsResourceGlobDataCurrent>;

extern tLzsResourceSegmentTables* pSegmentTables_l;  // one record per task definition entry
extern u16 wPgm0TaskIndex_g;                         // position of program 0
extern u16 nLastSegPgm0_g;                           // program 0's m_MaxSegNr
extern u16 nLastSegPgm0Linked_g;                     // last global segment linked
extern tLzsResourceGlobData ResourceGlobalData_g;

// The record of task position `index`, null when there is none.
tLzsResourceSegmentTables* LzsSegRecord(u16 index);
// Host view of a record's table, null when it has none.
tLzsSegTabEntry* LzsSegTabOf(const tLzsResourceSegmentTables& rec);

// No current table; clears the table and valid-resource flags and the resource's segments.
void LzsSegInitSegTab();
// A zeroed table of `count` entries becomes current. 233 for 0 or more than 8191 entries, 252
// when the arena is full; both set the error flag.
u8 LzsSegCreateSegTab(u16 count);

bool LzsSegCheckSegNumInPrg(tPlcSegNr nr, tPlcPgmNr pgm);
// Stores into task `task`'s table; 167 when the task has no table, the number lies outside it or
// the kind is neither 0 nor 1.
u8 LzsSegWriteSegAddrPrg(tPlcSegNr nr, u8 kind, tPlcMemPtr seg, u16 task);
// Type of the current table's segment `nr`; 255 when out of range or empty.
u8 LzsSegGetSegType(tPlcSegNr nr);
// First slot of the current table whose segment has type `type`; 0xFFFF when none.
u16 LzsSegGetSegNum(u8 type);
u16 LzsSegGetSegFromPrgAndType(tPlcPgmNr pgm, u8 type);
tPlcMemPtr LzsSegGetSegFromPrgAndNum(tPlcPgmNr pgm, tPlcSegNr nr);

// The same on another record array of `count` records (the saved tables of an incremental
// download); the program is resolved in the current task definition table.
tPlcMemPtr LzsSegGetSegFromTable(const tLzsResourceSegmentTables* tabs, u16 count, tPlcPgmNr pgm, tPlcSegNr nr);
// Clears that primary entry; the program's position, or 0xFFFF when there is no such entry.
u16 LzsSegDeleteSegFromTable(tLzsResourceSegmentTables* tabs, u16 count, tPlcPgmNr pgm, tPlcSegNr nr);

// Primary of slot 11 or 12 of program 0's table.
tPlcMemPtr LzsSegGetIOMap1();
tPlcMemPtr LzsSegGetIOMap2();

// Frees the segments and the table of record `index` of an array of `count` records. Program 0's
// global segments seen from another program are left to program 0; the process and network image
// are left to the resource.
void LzsSegDeleteSpecSegTable(tLzsResourceSegmentTables* tabs, u16 count, u16 index);
// Frees a record array and nulls the pointer.
void LzsSegDeleteTableOfSegmentTables(tLzsResourceSegmentTables** tabs);
// Deletes the whole resource: every table when the tables flag is set (program 0's last), then
// the records and the resource's segments; no table is current afterwards.
void LzsSegDeleteSegTables();

// ---- the resource's globals segment (the earlier kernel's; the current kernel has none) ----
// True for the resource's globals or direct-globals segment: a table's slot holding it is neither
// freed nor cleared when the table is deleted; the resource frees it.
bool LzsSegIsResourceGlobal(tPlcMemPtr seg);
// Frees the globals and direct-globals segments and forgets them (the resource is deleted).
void LzsSegFreeResourceGlobals();
// Forgets them without freeing: an incremental download's saved tables own them from now on.
void LzsSegSaveResourceGlobals();
// Program 0's table is current: its first data segment becomes the globals segment.
void LzsDwlKeepGlobalsSeg();
// Stores the globals (and direct-globals) segment at its own number in task `task`'s table, when
// there is one, the number lies inside that table and the slot is free.
void LzsDwlLinkResourceGlobals(u16 task);
