// Process-image hooks: the kernel's record of the process-image segment (the retentive area of
// the non-volatile memory, made by the download) and the exchange calls that the scheduler makes
// around every task run. On this controller the environment's exchange functions do nothing: the
// IEC program reaches the device through function blocks, never through the process image.
#pragma once
#include "lzs/lzs_types.h"

extern tPlcMemPtr pProcImgSeg_l;  // process-image data behind the segment header; 0 when none
extern u16 wProcImgSegSize_l;     // its bytes
extern u16 ProcImgSegNum_l;       // its segment number (program 0's table)

// Registers the process-image segment `seg` kept as segment number `nr`: 0 or the environment's
// result; 170 (and the error flag) for a null segment, which also forgets the segment.
u8 LzsPImgSetProcImgSeg(tPlcMemPtr seg, u16 nr);
u16 LzsPImgGetProcImgSeg();
// The exchange before and after a task run.
u8 LzsPImgReadProcImg();
u8 LzsPImgWriteProcImg();
// Forgets the segment (resource deleted, kernel start).
void LzsPImgReset();

// ---- the task's own process image (the earlier kernel's; the current kernel has one for the
// resource, registered at the resource's end, and these steps only note its number) ----
// Internal segments of task `index` (its table current): the earlier kernel makes the process
// image with the first program and stores it in every program's own process-image slot. 0, 252
// without the area, 167 for a slot number outside the table, or the hooks' result.
u8 LzsDwlInternalProcImg(u16 index);
// The hooks' segment, number and size into task `index`'s record.
void LzsPImgKeepInTask(u16 index);
// The task made current: the hooks take its process image.
void LzsPImgSelectTask(u16 index);
