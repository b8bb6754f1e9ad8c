// The earlier environment's special segments and move hook: the native-code help segment and the
// network image come from the arena, the process image is the retentive area, and there is no
// error-log segment; segments are never moved.
#include "lzs/mem/lzs_seg.h"
#include "oem/lzs_env_mem.h"
#include "oem/nvmem.h"

tPlcMemPtr LzsEnvSpecialMalloc(u32 size, u8 type) {
  switch (type) {
    case kPlcSegNcHelp:
    case kPlcSegNI:
      return LzsEnvMemAlloc(size);
    case kPlcSegPI:
      return size <= kNvVexaIoSize && NvMemIsMapped() ? VEXA_IO_ADDR : 0;
    default:
      return 0;
  }
}

// Only what came from the arena goes back to it.
void LzsEnvSpecialFree(tPlcMemPtr p, u8 type) {
  if (type == kPlcSegNcHelp || type == kPlcSegNI) LzsEnvMemFree(p);
}

u8 LzsEnvMoveSegment(u8, u32, tPlcMemPtr*) { return kLzsSuccess; }
