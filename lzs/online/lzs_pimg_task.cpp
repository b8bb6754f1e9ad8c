// The process image of the current kernel belongs to the resource: it is made when the resource
// is finished (LzsCreatePISegment); while a program's internal segments are made, only its number
// (entry 0's) is noted. Task records keep no process image of their own.
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_pimg.h"
#include "lzs/sched/lzs_tdt.h"

u8 LzsDwlInternalProcImg(u16) {
  const tPlcTaskDefEntry* e0 = LzsTdtEntry(0);
  if (e0) ProcImgSegNum_l = LeGet16(e0->m_PISegments.m_Seg);
  return kLzsSuccess;
}

void LzsPImgKeepInTask(u16) {}
void LzsPImgSelectTask(u16) {}
