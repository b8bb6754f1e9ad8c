/*
 * Keeps the data address, data size and number of one process-image segment and hands address and
 * size to the environment's exchange calls. Until LzsPImgSetProcImgSeg succeeds in registering a
 * segment, those calls receive address 0 and size 0.
 */
#include "lzs/online/lzs_pimg.h"

#include "lzs/mem/lzs_seg.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_nop.h"

tPlcMemPtr pProcImgSeg_l = 0;
u16 wProcImgSegSize_l = 0;
u16 ProcImgSegNum_l = 0;

u8 LzsPImgSetProcImgSeg(tPlcMemPtr seg, u16 nr) {
  if (!seg || !LzsSpaceContains(seg, kSegHeaderLen)) {
    LzsSysSetStatus(kLzsSysError, 1);
    pProcImgSeg_l = 0;
    wProcImgSegSize_l = 0;
    return kLzsProcImgError;
  }
  tSegHeader h;
  LzsMemGetSegHeader(seg, h);
  // The environment sees the data alone: a 106-byte segment with a 6-byte header gives seg + 6 and
  // 100 bytes.
  pProcImgSeg_l = seg + h.m_HeaderSize;
  // A segment smaller than its header holds no data (never a size that wraps below zero).
  wProcImgSegSize_l = h.m_SegSize > h.m_HeaderSize ? u16(h.m_SegSize - h.m_HeaderSize) : 0;
  ProcImgSegNum_l = nr;
  return LzsEnvInitProcImg(pProcImgSeg_l, wProcImgSegSize_l);
}

u16 LzsPImgGetProcImgSeg() { return ProcImgSegNum_l; }

u8 LzsPImgReadProcImg() { return LzsEnvReadProcImg(pProcImgSeg_l, wProcImgSegSize_l); }

u8 LzsPImgWriteProcImg() { return LzsEnvWriteProcImg(pProcImgSeg_l, wProcImgSegSize_l); }

void LzsPImgReset() {
  pProcImgSeg_l = 0;
  wProcImgSegSize_l = 0;
  ProcImgSegNum_l = 0;
}
