// Special segments and the move hook.
#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/mem/lzs_seg.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"
#include "oem/nvmem.h"

tPlcMemPtr LzsEnvSpecialMalloc(u32 size, u8 type) {
  switch (type) {
    case kPlcSegErrorLog:
    case kPlcSegNcHelp:
    case kPlcSegNI:
      return LzsEnvMemAlloc(size);
    case kPlcSegPI:
      // The process image keeps its values over restarts in the retentive area.
      return size <= kNvVexaIoSize && NvMemIsMapped() ? VEXA_IO_ADDR : 0;
    default:
      return 0;
  }
}

void LzsEnvSpecialFree(tPlcMemPtr p, u8 type) {
  switch (type) {
    case kPlcSegPI:
      // The retentive area is not an arena block: nothing to give back.
      if (p == VEXA_IO_ADDR) return;
      [[fallthrough]];
    case kPlcSegErrorLog:
    case kPlcSegNcHelp:
    case kPlcSegNI:
      LzsEnvMemFree(p);
      break;
    default:
      break;
  }
}

// The data of an OEM segment request its replacement: u16 size at data offset 0, u8 type at 2.
u8 LzsEnvMoveSegment(u8 type, u32 size, tPlcMemPtr* seg) {
  if (LzsSysGetStatus(kLzsSysRestoring) || type != kPlcSegOemSeg) return kLzsSuccess;
  if (!seg || !LzsSpaceContains(*seg, kSegHeaderLen) || !LzsSegIsSane(*seg)) return kLzsMoveSegmentError;
  tSegHeader old;
  LzsMemGetSegHeader(*seg, old);
  u32 data = old.m_HeaderSize;
  if (data + 3 > old.m_SegSize || data + 3 > size || !LzsSpaceContains(*seg, data + 3)) return kLzsMoveSegmentError;
  const u8* req = LzsPtr(*seg) + data;
  u16 newSize = LeGet16(req);
  u8 newType = req[2];
  if (newSize < old.m_HeaderSize) return kLzsMoveSegmentError;  // the header would not fit
  tPlcMemPtr fresh = LzsEnvMemAlloc(newSize);
  if (!fresh) return kLzsNoMem;
  // The old data are not taken over; the new segment starts zeroed rather than with stale bytes.
  std::memset(LzsPtr(fresh), 0, newSize);
  LzsMemSetSegHeader(fresh, {newSize, newType, old.m_HeaderSize, old.m_SecundarySeg});
  LzsEnvMemFree(*seg);
  *seg = fresh;
  return kLzsSuccess;
}
