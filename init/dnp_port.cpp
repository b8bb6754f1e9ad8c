#include "init/dnp_port.h"

#include <syslog.h>

#include <span>

#include "common/shared_bytes.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "lzs/safe_file.h"

namespace {

constexpr u8 kProtoRtu = 1, kProtoDnp = 3;

}  // namespace

// The protocol bytes and the port byte are read by the channel and DNP3 threads meanwhile: each is
// read and written with one atomic access.
int cfg_dnp_from_sys() {
  const SysParaConfig& b = *SYS_PARA_ADDR;
  u8 port = 0;
  if (SharedGet8(&b.us[0].protocol) == kProtoDnp) port = 3;
  else if (SharedGet8(&b.us[1].protocol) == kProtoDnp) port = 4;
  else if (SharedGet8(&b.us[2].protocol) == kProtoDnp) port = 5;
  else if (SharedGet8(&b.net[0].protocol) == kProtoDnp) port = 1;
  else if (SharedGet8(&b.net[1].protocol) == kProtoDnp) port = 2;
  SharedSet8(SDNP_CHNL0_ADDR, port);
  if (!file_save_at(SDNP_CHNL0_FILE, 0, std::span<const u8>(&port, 1))) {
    syslog(LOG_USER | LOG_ERR, "Cfg_data openSDNP_CHNL0_FILE error.\r\n");
    return 0;
  }
  return 1;
}

int cfg_dnp_from_dnp() {
  SysParaConfig& b = *SYS_PARA_ADDR;
  const u8 port = SharedGet8(SDNP_CHNL0_ADDR);
  for (int i = 0; i < 3; ++i)
    if (SharedGet8(&b.us[i].protocol) == kProtoDnp && port != 3 + i) SharedSet8(&b.us[i].protocol, kProtoRtu);
  // An interface's protocol says only whether DNP3 runs on it: both are set anew.
  for (int i = 0; i < 2; ++i) SharedSet8(&b.net[i].protocol, port == 1 + i ? kProtoDnp : 0);
  if (port >= 3 && port <= 5) SharedSet8(&b.us[port - 3].protocol, kProtoDnp);
  u8 block[sizeof b];
  SharedCopy(block, reinterpret_cast<const u8*>(&b), sizeof b);
  if (!file_save(SYS_PARA_FILE, block)) {
    syslog(LOG_USER | LOG_ERR, "Cfg_data open SYS_PARA_FILE error.\r\n");
    return 0;
  }
  return 1;
}
