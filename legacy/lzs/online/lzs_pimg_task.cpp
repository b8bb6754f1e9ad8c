// The earlier kernel's process image: made from the special allocation while the first program's
// internal segments are made, stored in every program's own process-image slot, and kept in every
// task's record, from which the hooks take it whenever the task is made current.
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_pimg.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"

namespace {

u8 Fail(u8 code) {
  LzsSysSetStatus(kLzsSysError, 1);
  return code;
}

}  // namespace

u8 LzsDwlInternalProcImg(u16 index) {
  const tPlcTaskDefTable* t = LzsTdtTable();
  const tPlcTaskDefEntry* e = LzsTdtEntry(index);
  if (!t || !e) return Fail(kLzsDwlTDTError);
  u16 size = LeGet16(t->m_PI.m_cSize);
  // The number comes from the downloaded table: it must name a slot of this program's table.
  u16 nr = LeGet16(e->m_PISegments.m_Seg);
  if (!LzsSegCheckSegNum(nr)) return Fail(kLzsWriteSegAddrError);
  tLzsResourceGlobData& g = ResourceGlobalData_g;
  const bool fresh = !g.m_pProcImage;
  tPlcMemPtr pi = fresh ? LzsEnvSpecialMalloc(size, kPlcSegPI) : g.m_pProcImage;
  if (!pi) return Fail(kLzsNoMem);
  if (fresh) fDwlIsPIallocated_g = 1;
  LzsSegWriteSegAddr(nr, 0, pi);
  // The area keeps its values over restarts; only the header is written.
  LzsMemSetSegHeader(pi, {size, kPlcSegPI, 8, 0});
  if (!fresh) return kLzsSuccess;
  g.m_pProcImage = pi;
  return LzsPImgSetProcImgSeg(pi, nr);
}

void LzsPImgKeepInTask(u16 index) {
  tLzsResourceSegmentTables* rec = LzsSegRecord(index);
  if (rec) rec->ProcImg = {pProcImgSeg_l, ProcImgSegNum_l, wProcImgSegSize_l};
}

void LzsPImgSelectTask(u16 index) {
  const tLzsResourceSegmentTables* rec = LzsSegRecord(index);
  if (!rec) return;
  pProcImgSeg_l = rec->ProcImg.m_pSeg;
  ProcImgSegNum_l = rec->ProcImg.m_SegNum;
  wProcImgSegSize_l = rec->ProcImg.m_wSegSize;
}
