#include <cstring>

#include "common/cfg_core.h"
#include "common/shared_bytes.h"
#include "init/param_files.h"
#include "init/param_map.h"

namespace cfgcore {

SysParaConfig SysApply(const Request& r, NetCheck check, const char* open_error) {
  u8* block = reinterpret_cast<u8*>(SYS_PARA_ADDR);
  SysParaConfig old, b;
  SharedCopy(reinterpret_cast<u8*>(&old), block, sizeof old);
  b = old;
  std::memcpy(reinterpret_cast<u8*>(&b) + r.offset, r.data().data(), r.len);
  Log(r);
  check(b, old, r);
  Store(block, reinterpret_cast<const u8*>(&b), sizeof b);
  Save(SYS_PARA_FILE, r.offset, reinterpret_cast<const u8*>(&b) + r.offset, r.len, open_error);
  return b;
}

}  // namespace cfgcore
