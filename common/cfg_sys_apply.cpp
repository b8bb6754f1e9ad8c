/*
 * Applies a partial write to the system block as a whole: the data is laid over a private copy,
 * the copy is checked, and only then do shared memory and file change. The caller must keep other
 * writers out meanwhile, as SysSave does with mutex_syspara, or the copy would overwrite their
 * changes.
 */
#include <cstdio>
#include <cstring>

#include "common/cfg_core.h"
#include "common/shared_bytes.h"
#include "drivers/us_driver.h"
#include "init/param_files.h"
#include "init/param_map.h"

namespace cfgcore {

namespace {

// The serial ports whose settings change must get settings the driver has.
std::string CheckUsarts(SysParaConfig& b, SysParaConfig& old) {
  for (int port = 1; port <= kUsPorts; ++port) {
    const UsartConfig* now = sys_para_usart(b, port);
    const UsartConfig* was = sys_para_usart(old, port);
    // A port left as it was passes even with settings the driver lacks.
    if (!now || std::memcmp(now, was, sizeof *now) == 0 || us_config_ok(*now)) continue;
    char text[96];
    std::snprintf(text, sizeof text, "serial port %d: a speed, protocol or line code the driver has not", port);
    return text;
  }
  return {};
}

}  // namespace

std::optional<SysParaConfig> SysApply(const Request& r, SysCheck check, const char* open_error) {
  u8* block = reinterpret_cast<u8*>(SYS_PARA_ADDR);
  SysParaConfig old, b;
  SharedCopy(reinterpret_cast<u8*>(&old), block, sizeof old);
  b = old;
  std::memcpy(reinterpret_cast<u8*>(&b) + r.offset, r.data().data(), r.len);
  std::string why = CheckUsarts(b, old);
  if (why.empty()) why = check(b, old);
  if (!why.empty()) {
    Log(r, ("refused, nothing stored: " + why).c_str());
    return std::nullopt;
  }
  Log(r);
  Store(block, reinterpret_cast<const u8*>(&b), sizeof b);
  // Memory takes the whole block, the file only the bytes this request brought.
  Save(SYS_PARA_FILE, r.offset, reinterpret_cast<const u8*>(&b) + r.offset, r.len, open_error);
  return b;
}

}  // namespace cfgcore
