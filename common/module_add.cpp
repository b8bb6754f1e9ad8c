/*
 * Adds a serial master job to the shared table, building it completely in a local record so that a
 * refused value leaves the table unchanged.
 */
#include "common/module.h"
#include "common/shared_bytes.h"
#include "drivers/board_def.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

const UsartDefine* const kUsDef[4] = {&US0_DEF, &US1_DEF, &US2_DEF, &US3_DEF};

}  // namespace

int add_module(u16 module_type, u16 module_address, u16 signal_type, u16 scan_time, u16 d_address,
               u16 s_address, u16 reg_num) {
  if (module_type > 3 || kUsDef[module_type]->state == 0) return kModTableNum;
  // The low five bits are the count: 0x25 (5) passes, 0x2A (10) is refused.
  const u16 count = scan_time & 0x1F;
  if (scan_time > 0xFF || count < 1 || count > 9) return kModTableNum;
  IOMConfig job{};
  if (!mod_job_fill(job, module_address, signal_type, d_address, s_address, reg_num)) return kModTableNum;
  job.module_type = u8(kModUs0 + module_type);
  job.scan_time = u8(scan_time);
  if (!IOM_PARA_ADDR) return kModTableNum;
  for (int i = 0; i < kModTableNum; ++i) {
    if (SharedGet8(&IOM_PARA_ADDR[i].module_type) != kModNone) continue;
    SharedCopy(reinterpret_cast<u8*>(&IOM_PARA_ADDR[i]), reinterpret_cast<const u8*>(&job), sizeof job);
    // The following entry may still hold an old job, so it is marked as the end; entry 127 has
    // none after it.
    if (i + 1 < kModTableNum) SharedSet8(&IOM_PARA_ADDR[i + 1].module_type, kModNone);
    return i;
  }
  return kModTableNum;
}
