#include <cstring>
#include <initializer_list>

#include "init/identity.h"
#include "init/param_map.h"
#include "init/sys_para.h"
#include "init/usart_default.h"

namespace {

// Serial ports 1 and 2: RS-485 with handshake; 3 and 4: RS-232. All 9600 bit/s 8N1.
constexpr UsartDefault kUsRs485{1, 1, 0, 1, 9600, 4, 3, 0, 1, 100, 1};
constexpr UsartDefault kUsRs232{1, 1, 0, 0, 9600, 4, 3, 0, 0, 100, 1};

// Address, base port and station of an interface; its protocol byte keeps its value.
void SetNet(NetConfig& n, const u8* mac, u8 last_octet) {
  std::memcpy(n.net_id, mac, 6);
  set_ip_default(n.net_ip, 192, 168, 100, last_octet);
  BeSet16(n.net_port, 500);
  n.station = 1;
}

}  // namespace

void sys_para_init() {
  SysParaConfig& b = *SYS_PARA_ADDR;
  set_usart_default(b.us[0], kUsRs485);
  set_usart_default(b.us[1], kUsRs485);
  set_usart_default(b.us[2], kUsRs232);
  set_usart_default(b.us3, kUsRs232);
  SetNet(b.net[0], kDefaultMac[0], 75);
  SetNet(b.net[1], kDefaultMac[1], 76);
  for (IPConfig* mask : {&b.net0_mask, &b.net1_mask}) set_ip_default(mask->net_ip, 255, 255, 255, 0);
  for (IPConfig* gw : {&b.net0_gw, &b.net1_gw}) set_ip_default(gw->net_ip, 192, 168, 100, 1);
  b.fc.station = 254;
  b.fc.protocol = 1;
  b.fc.state = 1;
  LeSet32(b.fc.baud, 125000);
  LeSet16(b.fc.time_out, 100);
  b.fc.control_module = 0;
  identity_take_macs();
}

