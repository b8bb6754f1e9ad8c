// The earlier board's add_module: nothing is checked. The values are stored as given in the
// first empty entry of the job table (the entry after it is left as it is), and the two
// references become 0-based indexes by the area their signal type names.
#include "common/module.h"
#include "common/shared_bytes.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

// The first reference of the area of a signal type, for both sides; 0 for the private groups
// (only the local side is converted), -1 for types whose addresses are not set.
int FirstRef(u16 signal_type) {
  switch (signal_type) {
    case 1:
    case 15: return 1;
    case 2: return 10001;
    case 3:
    case 16: return 40001;
    case 4: return 30001;
  }
  return signal_type >= 0x80 && signal_type <= 0x9F ? 0 : -1;
}

}  // namespace

int add_module(u16 module_type, u16 module_address, u16 signal_type, u16 scan_time, u16 d_address,
               u16 s_address, u16 reg_num) {
  if (!IOM_PARA_ADDR) return kModTableNum;
  for (int i = 0; i < kModTableNum; ++i) {
    IOMConfig* e = &IOM_PARA_ADDR[i];
    if (SharedGet8(&e->module_type) != kModNone) continue;
    IOMConfig job = mod_entry_load(e);
    job.module_type = u8(module_type);
    job.module_address = u8(module_address);
    job.signal_type = u8(signal_type);
    job.scan_time = u8(scan_time);
    LeSet16(job.reg_num, reg_num);
    LeSet16(job.err_count, 0);
    job.state = 0;
    const int first = FirstRef(signal_type);
    if (first > 0) {
      LeSet16(job.d_address, u16(d_address - first));
      LeSet16(job.s_address, u16(s_address - first));
    } else if (first == 0) {
      LeSet16(job.d_address, u16(d_address - 40001));
      LeSet16(job.s_address, s_address);
    }
    SharedCopy(reinterpret_cast<u8*>(e), reinterpret_cast<const u8*>(&job), sizeof job);
    return i;
  }
  return kModTableNum;
}
