#include <algorithm>
#include <cstring>
#include <string>

#include "common/cfg_core.h"
#include "init/id_texts.h"

namespace cfgcore {

// The earlier board's text: its hardware configuration and program line (it has no identity file
// and no function-block version).
std::size_t IdentityRead(const Request& r, std::span<u8> ack) {
  const std::string t = std::string("接口配置:\r\n") + cfg_name_text() + "\r\n" + "核心程序:\r\n" + core_prog_text() + "\r\n";
  const std::size_t n = std::min<std::size_t>(t.size(), std::min<std::size_t>(255, ack.size() - kHeader));
  Header(r, ack);
  ack[7] = u8(n);
  std::memcpy(&ack[kHeader], t.data(), n);
  return kHeader + n;
}

}  // namespace cfgcore
