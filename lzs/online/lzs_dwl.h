// Resource download: the command handlers through which the programming system replaces the
// controller's resource, and the steps that build it.
//
//   4 (data phase 131)          the task definition table; the present resource is deleted
//   5                           start of a program: its segment table, task record, internal stacks
//   6 (133) / 24 (137)          one segment / several segments of that program
//   end of a program            online linking of data segments, hardware configuration, secondary links
//   end of the last program     configuration check, process image, program 0's globals linked,
//                               valid resource; completion 135 preset
//   135                         the program image saved and the resource rebuilt from it
//   56                          the configuration files have arrived
//
// Everything downloaded is checked before it is used: sizes against the bytes received and
// against the segments they describe, segment numbers against their table, chains of linker
// tables and native-code segments against looping. A refused command leaves the present resource
// as it was. A data phase keeps its buffer as a kernel address, in the continuation's parameters
// and in the download state; a continuation that did not come from the kernel is refused.
//
// Native-code segments are stored, saved and restored like any other segment but never run.
#pragma once
#include "lzs/online/lzs_csv.h"
#include "lzs/sched/lzs_tdt.h"

// Download state.
extern u16 cDwlPgms_l;        // programs of the resource (m_cProgs)
extern u16 cDwlSegs_l;        // segments still expected for the program being loaded
extern u8 fFirstSegment_l;    // 255 until that program's first segment has been processed
extern u16 wIncrementel_l;    // non-zero for an incremental download (lzs_dwl_chg.h)
extern u8 fDwlIsPIallocated_g;  // 1 when this resource took the process-image area
extern u16 wDwlTask_g;        // task index of the program being loaded, 0xFFFF none

// Installs the command handlers (4, 5, 6, 24, 56, 131, 133, 135, 137) and the kernel hooks of the
// download, the program image and the process image. Called once before the kernel starts.
void LzsDwlInstallServices();
// Kernel start: forgets every download state (the arena has just been cleared).
void LzsDwlInitDownload();

// ---- command handlers ----
u8 LzsDwlResource(u8 conn, tLzsPSCmd& cmd);             // 4
u8 LzsDwlResourceCont(u8 conn, tLzsPSCmd& cmd);         // 131
u8 LzsDwlProgram(u8 conn, tLzsPSCmd& cmd);              // 5
u8 LzsDwlSegment(u8 conn, tLzsPSCmd& cmd);              // 6
u8 LzsDwlSegmentCont(u8 conn, tLzsPSCmd& cmd);          // 133
u8 LzsDwlMultiSegments(u8 conn, tLzsPSCmd& cmd);        // 24
u8 LzsDwlMultiSegmentsCont(u8 conn, tLzsPSCmd& cmd);    // 137
u8 LzsDwlDownloadCompletionCmd(u8 conn, tLzsPSCmd& cmd);  // 135
u8 LzsDwlDcfFilesFinishedCmd(u8 conn, tLzsPSCmd& cmd);  // 56

// ---- steps ----
// Installs the TDT segment `seg` (`size` bytes received), its task statistics and the process-image
// number of program 0; sets the download flag.
u8 LzsDwlResourceProcData(tPlcMemPtr seg, u32 size);
// Program 0's process-image number 205 is replaced by program 1's, or 1.
void LzsDwlSetupPISegment(tPlcMemPtr tdt);
u8 LzsDwlProgramProcData(tPlcPgmNr pgm);
// One segment of `nr` (its whole size `size`), already checked, into the current table.
u8 LzsDwlSegmentProcess(u16 nr, tPlcMemPtr seg, u8 type, u32 size);
u8 LzsDwlMultiSegmentsProcData(tPlcMemPtr block, u16 count, u32 blockSize);
u8 LzsDwlProgramLastSegmentReceived();
u8 LzsDwlFinishDownLoad(u8 fRestoreSystem);
u8 LzsDwlHandleOnlineLinking();
u8 LzsInstantiateDataSegments(tPlcMemPtr linkerTable);
u8 LzsDwlFinishResource();
void LzsDwlAttachResourceGlobalSegments();
u8 LzsCheckConfiguration();
u8 LzsCreatePISegment();
u8 LzsDwlDownloadCompletion();
u8 LzsDwlDcfFilesFinished();

// ---- shared with the program image ----
// Table, task record and internal segments of task `index` for program `pgm` with main instance
// `mainInst`; the table becomes current. `restore` decides the start state of program 0 (waiting
// after a restore, asleep after a download).
u8 LzsDwlSetupTask(u16 index, tPlcPgmNr pgm, tPlchInst mainInst, bool restore);
// Network image, help segment and the four stacks of task `index` into the current table.
u8 LzsCreateInternalSegments(u16 index, const tLzsExtraSeg& stacks);
// Stack numbers of a program entry: m_MaxSegNr + 1 .. + 4.
tLzsExtraSeg LzsDwlStackNumbers(const tPlcTaskDefEntry& e);

// Length of a segment whose first `avail` bytes lie at `p`: its header's m_SegSize, or for native
// code the u32 size at offset 8; 0 when the header itself is not there.
u32 LzsDwlSegLength(const u8* p, u32 avail);
// A received segment of `size` bytes: 0 when its header describes exactly these bytes, else 233;
// 235 for the process and network image, which only the kernel makes.
u8 LzsDwlCheckSegment(const u8* p, u32 size);

// Deletes the present resource with its process image and task statistics; no program is loaded.
void LzsDwlDeleteResource();
// Makes task `index`'s table current for the download.
void LzsDwlMakeCurrent(u16 index);
// Slots of program 0's table that the program of task `index` receives from it: the same
// segment in the same slot, not above program 0's last segment number.
bool LzsDwlIsLinkedGlobal(u16 index, u16 slot);
