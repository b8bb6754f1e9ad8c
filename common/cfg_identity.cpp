/*
 * Answers a read of the identity area with one labelled text: three fields cut from the stored
 * identity, then the configuration name, the program text and the block version. A failed read
 * gives no reply.
 */
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cfg_core.h"
#include "init/id_texts.h"
#include "init/identity.h"

namespace cfgcore {

std::size_t IdentityRead(const Request& r, std::span<u8> ack) {
  char buf[53] = {};
  if (identity_read(buf, 52, true) < 0) {
    syslog(LOG_USER | LOG_ERR, "cfg disp open file /etc/init.d/.def_Sn_Rn_Hn.cfg error.\r\n");
    return 0;
  }
  char sn[9] = {}, rn[9] = {}, hn[37] = {};
  std::sscanf(buf, "%8s%8s%36s", sn, rn, hn);
  std::string t = std::string("Sn:\r\n") + sn + "\r\nRn:\r\n" + rn + "\r\nHn:\r\n" + hn + "\r\nConfiguration:\r\n" +
                  cfg_name_text() + "\r\nCore Program:\r\n" + core_prog_text() + "\r\nFunBlock Ver : " + FB_VERSION + "\r\n";
  // The length goes into one byte, so the text is cut at 255 even where the buffer has room for
  // 256.
  t.resize(std::min<std::size_t>(t.size(), std::min<std::size_t>(255, ack.size() - kHeader)));
  Header(r, ack);
  ack[7] = u8(t.size());
  std::memcpy(&ack[kHeader], t.data(), t.size());
  return kHeader + t.size();
}

}  // namespace cfgcore
