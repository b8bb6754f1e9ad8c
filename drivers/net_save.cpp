// Interface settings saved into the system parameter file.
#include <syslog.h>
#include <unistd.h>

#include <span>

#include "drivers/net_driver.h"
#include "init/param_files.h"
#include "lzs/safe_file.h"

namespace {

// Interface `id` has a 16-byte slot counted from `base`: for id 1, Net_ip data goes to 64 + 16 =
// 80 and Net_gw data to 128 + 16 = 144. A bad id or null data returns 0 without a log line.
int Save(int id, const u8* data, std::size_t size, std::size_t base, const char* what) {
  if ((id != 0 && id != 1) || !data) return 0;
  if (access(SYS_PARA_FILE, R_OK | W_OK) != 0) {
    syslog(LOG_USER | LOG_ERR, "%s open SYS_PARA_FILE failed.\r\n", what);
    return 0;
  }
  if (!file_save_at(SYS_PARA_FILE, base + 16 * std::size_t(id), std::span<const u8>(data, size))) {
    syslog(LOG_USER | LOG_ERR, "%s write SYS_PARA_FILE failed.\r\n", what);
    return 0;
  }
  return 1;
}

}  // namespace

int net_save_ip_config(int id, const NetConfig* config) {
  return Save(id, reinterpret_cast<const u8*>(config), sizeof(NetConfig), 64, "Net_ip");
}

// `config` must point to two consecutive records: 8 bytes are written, and the rest of the slot
// keeps its contents.
int net_save_gw_config(int id, const IPConfig* config) {
  static_assert(sizeof(IPConfig) == 4);
  return Save(id, reinterpret_cast<const u8*>(config), 2 * sizeof(IPConfig), 128, "Net_gw");
}
