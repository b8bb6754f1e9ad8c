#include "init/dnp_port.h"

#include <syslog.h>

#include <span>

#include "init/param_files.h"
#include "init/param_map.h"
#include "lzs/safe_file.h"

namespace {

constexpr u8 kProtoRtu = 1, kProtoDnp = 3;

}  // namespace

int cfg_dnp_from_sys() {
  const SysParaConfig& b = *SYS_PARA_ADDR;
  u8 port = 0;
  if (b.us[0].protocol == kProtoDnp) port = 3;
  else if (b.us[1].protocol == kProtoDnp) port = 4;
  else if (b.us[2].protocol == kProtoDnp) port = 5;
  else if (b.net[0].protocol == kProtoDnp) port = 1;
  else if (b.net[1].protocol == kProtoDnp) port = 2;
  SDNP_CHNL0_ADDR[0] = port;
  if (!file_save_at(SDNP_CHNL0_FILE, 0, std::span<const u8>(SDNP_CHNL0_ADDR, 1))) {
    syslog(LOG_USER | LOG_ERR, "Cfg_data openSDNP_CHNL0_FILE error.\r\n");
    return 0;
  }
  return 1;
}

int cfg_dnp_from_dnp() {
  SysParaConfig& b = *SYS_PARA_ADDR;
  const u8 port = SDNP_CHNL0_ADDR[0];
  for (int i = 0; i < 3; ++i)
    if (b.us[i].protocol == kProtoDnp && port != 3 + i) b.us[i].protocol = kProtoRtu;
  for (int i = 0; i < 2; ++i)
    if (b.net[i].protocol == kProtoDnp && port != 1 + i) b.net[i].protocol = 0;
  if (port >= 3 && port <= 5) b.us[port - 3].protocol = kProtoDnp;
  if (port == 1 || port == 2) b.net[port - 1].protocol = kProtoDnp;
  if (!file_save(SYS_PARA_FILE, std::span<const u8>(reinterpret_cast<const u8*>(&b), sizeof b))) {
    syslog(LOG_USER | LOG_ERR, "Cfg_data open SYS_PARA_FILE error.\r\n");
    return 0;
  }
  return 1;
}
