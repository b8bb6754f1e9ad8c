// The task definition table (TDT): the downloaded list of a resource's programs, each of which
// runs as one task. It arrives as a segment of type 5; the table starts behind the segment
// header and is read and written byte by byte at the offsets of the packed records below. The
// position of an entry in the table is the task index of the whole kernel.
#pragma once
#include <cstddef>

#include "lzs/mem/lzs_segtab.h"

struct tPlcPIInfo {
  u8 m_cSize[2];  // process-image segment size, 8-byte header included
  u8 m_StartInput[2];
  u8 m_StartOutput[2];
  u8 m_StartMarker[2];
};
struct tPlcNIInfo {
  u8 m_cSize[2];  // network-image size without header, 0 = none
  u8 m_StartInput[2];
  u8 m_StartOutput[2];
};

// Table header.
struct tPlcTaskDefTable {
  char m_szPrjName[32];
  char m_szResName[32];
  u8 m_IpVer[4];
  u8 m_PlcVer[4];  // resource version stamp
  u8 m_cProgs[2];  // program entries that follow
  u8 m_cSegs[2];
  u8 m_MaxSegNr[2];
  u8 m_Flags[4];
  tPlcPIInfo m_PI;
  tPlcNIInfo m_NI;
  u8 m_dwBuildDate[4];
  u8 m_dwLoadDate[4];
  u8 m_bAlignment;
  u8 m_dummy2[11];
  u8 m_dummy3[12];
};
static_assert(sizeof(tPlcTaskDefTable) == 128);
static_assert(offsetof(tPlcTaskDefTable, m_cProgs) == 72 && offsetof(tPlcTaskDefTable, m_PI) == 82);
static_assert(offsetof(tPlcTaskDefTable, m_NI) == 90 && offsetof(tPlcTaskDefTable, m_dwBuildDate) == 96);

struct tPlcStackSizes {
  u8 m_cInstStackSize[2];  // instance-stack entries
  u8 m_cAEStackEntrys[2];  // type-stack entries
  u8 m_cAEStackSize[2];    // AE-stack bytes
  u8 m_cExtAESize[2];      // bytes of each ANY accumulator
};
struct tPlcSegAndMask {
  u8 m_Seg[2];
  u8 m_AndMask[2];
};

// Program entry.
struct tPlcTaskDefEntry {
  char m_szPgmName[32];
  u8 m_nPrg[2];      // program number
  u8 m_TaskType[2];  // tPlcTaskType
  u8 m_dTimeSpec[4];
  u8 m_ulPrgNWDependencies[4];
  u8 m_ulPrgProperties[4];
  u8 m_MainInst[2];
  u8 m_Flags[4];
  tPlcStackSizes m_StackSizes;
  tPlcSegAndMask m_PISegments;
  tPlcSegAndMask m_NISegments;
  u8 m_PrgVersion[4];
  u8 m_cSegs[2];      // segments the program downloads
  u8 m_MaxSegNr[2];   // highest downloaded segment number
  u8 m_wPriority[2];
  u8 m_wCurrentPrio[2];
  u8 m_wTaskState[2];
  u8 m_dummy1[4];
  u8 m_tHandle[4];
  u8 m_Trigger[4];
  u8 m_bRunMode;
  u8 m_bConnected;
  u8 m_dummy2[8];
};
static_assert(sizeof(tPlcTaskDefEntry) == 106);
static_assert(offsetof(tPlcTaskDefEntry, m_MainInst) == 48 && offsetof(tPlcTaskDefEntry, m_StackSizes) == 54);
static_assert(offsetof(tPlcTaskDefEntry, m_PISegments) == 62 && offsetof(tPlcTaskDefEntry, m_cSegs) == 74);
static_assert(offsetof(tPlcTaskDefEntry, m_bRunMode) == 96);

constexpr u32 kTdtHeaderLen = sizeof(tPlcTaskDefTable);
constexpr u32 kTdtEntryLen = sizeof(tPlcTaskDefEntry);

// Cycle statistics of one task, filled by the scheduler.
struct tTaskInfo {
  u32 dwCount, dwLastCT, dwAverageCT, dwMinCT, dwMaxCT, dwState, dwLastStart, dwLastStart2, dwTotalCTCount, dwTotalCT;
};

// Resource version record (receipt record 7, parameter of command 44).
struct tLzsResVersion {
  char m_szPrjName[32];
  char m_szResName[32];
  u8 m_PlcVer[4];
  u8 m_dwBuildDate[4];
  u8 m_dwLoadDate[4];
};
static_assert(sizeof(tLzsResVersion) == 76);

extern tPlcMemPtr pTaskDefSeg_g;  // the TDT segment as received
extern tPlcMemPtr pTaskDefTab_g;  // the table inside it
// One zeroed record per task, taken from the arena by the download or restore; freed with the TDT.
extern tTaskInfo* sTaskInfos_g;
// Programs whose download has begun; reset when a TDT is installed.
extern u16 wPgmCount_g;

// Forgets the TDT and the task records without freeing them; clears the TDT and valid flags.
void LzsTdtInitTaskDefTab();
// Installs the TDT segment `seg`, of which `size` bytes were received, and allocates its zeroed
// task records. 233 for a null segment or a table that does not fit into the bytes received or
// into the segment's own size, or whose program entries ask for tables of more than 8191 entries;
// 252 when the arena is full; both set the error flag.
u8 LzsTdtSetTaskDefSeg(tPlcMemPtr seg, u32 size);
tPlcMemPtr LzsTdtGetAddr();
tPlcMemPtr LzsTdtSegGetAddr();
// Deletes the resource's tables, then the TDT segment and the task statistics.
void LzsTdtDelTaskDefSeg();

// Program entries of the installed TDT (0 without a TDT or without task records).
u16 LzsTdtProgCount();
// Host views of the installed table and of entry `index`; null when absent.
tPlcTaskDefTable* LzsTdtTable();
tPlcTaskDefEntry* LzsTdtEntry(u16 index);

// Position of the first entry with program number `pgm`, 0xFFFF when there is none.
u16 LzsGetProgramIndex(tPlcPgmNr pgm);
u16 LzsGetProgramIndexFromTable(tPlcPgmNr pgm, tPlcMemPtr tdt);

// 255 and the record of the loaded resource; 0 (and a zeroed record) unless a valid resource and
// its TDT exist.
u8 LzsGetResVersion(tLzsResVersion& out);
// 255 when a valid resource is loaded and its version stamp equals the record's; else 0.
u8 LzsCheckResVersion(const tLzsResVersion& in);
