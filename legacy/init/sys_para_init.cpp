// The earlier board's default system parameter block: three serial ports at 57600 bit/s, two sets
// of interface settings (set B in force while byte 4 is 0) and the extension bus.
#include <cstring>

#include "init/param_map.h"
#include "init/sys_para.h"
#include "init/usart_default.h"

namespace {

// Serial port 1: RS-485 with direction switching; ports 2 and 3: RS-232. 57600 bit/s 8N1, station
// 255, a reply time-out of 1 s and no delay before a transmission.
constexpr UsartDefault kUsRs485{255, 1, 0, 1, 57600, 4, 3, 0, 1, 100, 0};
constexpr UsartDefault kUsRs232{255, 1, 0, 0, 57600, 4, 3, 0, 0, 100, 0};

// Built-in MAC addresses (the board has no identity file), one per interface and locally
// administered; both sets of an interface name the same one.
constexpr u8 kEarlierMac[2][6] = {{0x02, 0x4B, 0x58, 0x00, 0x01, 0x4B}, {0x02, 0x4B, 0x58, 0x00, 0x01, 0x4C}};

void SetNet(NetConfig& n, const u8* mac, u8 c, u8 d, u16 port) {
  std::memcpy(n.net_id, mac, 6);
  set_ip_default(n.net_ip, 192, 168, c, d);
  BeSet16(n.net_port, port);
  n.station = 1;
}

}  // namespace

void sys_para_init() {
  SysParaConfig& b = *SYS_PARA_ADDR;
  set_usart_default(b.us[0], kUsRs485);
  set_usart_default(b.us[1], kUsRs232);
  set_usart_default(b.us[2], kUsRs232);
  SetNet(b.net[0], kEarlierMac[0], 100, 128, 1501);
  SetNet(b.net[1], kEarlierMac[1], 1, 76, 1701);
  SetNet(b.net_b[0], kEarlierMac[0], 100, 128, 1501);
  SetNet(b.net_b[1], kEarlierMac[1], 1, 78, 1701);
  set_ip_default(b.net0_mask.net_ip, 255, 255, 255, 0);
  set_ip_default(b.net0_gw.net_ip, 192, 168, 100, 1);
  set_ip_default(b.net1_mask.net_ip, 255, 255, 255, 0);
  set_ip_default(b.net1_gw.net_ip, 192, 168, 1, 1);
  b.fc.station = 254;
  b.fc.protocol = 1;
  b.fc.state = 1;
  LeSet32(b.fc.baud, 125000);
  LeSet16(b.fc.time_out, 100);
  b.fc.control_module = 0;
}
