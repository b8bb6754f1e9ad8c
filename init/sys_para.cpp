#include "init/sys_para.h"

#include <cstring>
#include <initializer_list>

#include "init/id_texts.h"
#include "init/identity.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"

int Init_State = 0;

// The identification texts live in this unit, which every program that starts up links, so that
// a tool searching the firmware image always finds them behind their markers.
const char FB_VERSION[16] = "7.3.2";
const char CFG_NAME[kIdTextSize] = "$$$$$$$$NET0/NET1/CAN/RS485-0/RS485-1/COM2/COM3/AI6/DI8/DO4";
const char CORE_PROG_NAME[kIdTextSize] = "^^^^^^^^KorvaneX K430 v1.40 Linux2.6.39 VEXA-V6.20 SDNP3";
const char P_DOWNLOAD[kIdTextSize] = "KorvaneX K430 HB27_DLoad_v1.40";

std::mutex mutex_syspara;
NetConfig net0_cfg_old, net1_cfg_old;
IPConfig net0_mask_old, net0_gw_old, net1_mask_old, net1_gw_old;

// A locally administered pair, so that a board without an identity file never takes an address
// of another maker's range.
const u8 kDefaultMac[2][6] = {{0x02, 0x4B, 0x58, 0x00, 0x00, 0x4B}, {0x02, 0x4B, 0x58, 0x00, 0x00, 0x4C}};

namespace {

struct UsartDefault {
  u8 station, protocol, state, duplex;
  u32 baud;
  u8 parity, data_bits, stop_bits, port_type;
  u16 time_out, time_delay;
};

void SetUsart(UsartConfig& c, const UsartDefault& d) {
  c.station = d.station;
  c.protocol = d.protocol;
  c.state = d.state;
  c.duplex = d.duplex;
  LeSet32(c.baud, d.baud);
  c.parity = d.parity;
  c.data_bits = d.data_bits;
  c.stop_bits = d.stop_bits;
  c.port_type = d.port_type;
  LeSet16(c.time_out, d.time_out);
  LeSet16(c.time_delay, d.time_delay);
}

UsartConfig MakeUsart(const UsartDefault& d) {
  UsartConfig c{};
  SetUsart(c, d);
  return c;
}

// Serial ports 1 and 2: RS-485 with handshake; 3 and 4: RS-232. All 9600 bit/s 8N1.
constexpr UsartDefault kUsRs485{1, 1, 0, 1, 9600, 4, 3, 0, 1, 100, 1};
constexpr UsartDefault kUsRs232{1, 1, 0, 0, 9600, 4, 3, 0, 0, 100, 1};

void SetIp(u8* ip, u8 a, u8 b, u8 c, u8 d) {
  ip[0] = a;
  ip[1] = b;
  ip[2] = c;
  ip[3] = d;
}

// Address, base port and station of an interface; its protocol byte keeps its value.
void SetNet(NetConfig& n, const u8* mac, u8 last_octet) {
  std::memcpy(n.net_id, mac, 6);
  SetIp(n.net_ip, 192, 168, 100, last_octet);
  BeSet16(n.net_port, 500);
  n.station = 1;
}

}  // namespace

const UsartConfig TEST_US3_CFG = MakeUsart({1, 1, 0, 0, 57600, 4, 3, 0, 0, 100, 2});

u8 init_state_code(int state) { return u8((state & 0xFF) + 16 * ((state >> 8) & 0xF)); }

void sys_para_keep_net() {
  const SysParaConfig& b = *SYS_PARA_ADDR;
  net0_cfg_old = b.net[0];
  net1_cfg_old = b.net[1];
  net0_mask_old = b.net0_mask;
  net0_gw_old = b.net0_gw;
  net1_mask_old = b.net1_mask;
  net1_gw_old = b.net1_gw;
}

void sys_para_init() {
  SysParaConfig& b = *SYS_PARA_ADDR;
  SetUsart(b.us[0], kUsRs485);
  SetUsart(b.us[1], kUsRs485);
  SetUsart(b.us[2], kUsRs232);
  SetUsart(b.us3, kUsRs232);
  SetNet(b.net[0], kDefaultMac[0], 75);
  SetNet(b.net[1], kDefaultMac[1], 76);
  for (IPConfig* mask : {&b.net0_mask, &b.net1_mask}) SetIp(mask->net_ip, 255, 255, 255, 0);
  for (IPConfig* gw : {&b.net0_gw, &b.net1_gw}) SetIp(gw->net_ip, 192, 168, 100, 1);
  b.fc.station = 254;
  b.fc.protocol = 1;
  b.fc.state = 1;
  LeSet32(b.fc.baud, 125000);
  LeSet16(b.fc.time_out, 100);
  b.fc.control_module = 0;
  identity_take_macs();
}

void event_para_init() { std::memset(EVENT_PARA_ADDR, 0, sizeof(EventConfig)); }
