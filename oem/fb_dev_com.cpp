// Communication blocks: serial port settings (port index 0-3 = serial ports 1-4), the free-mode
// exchange of the IEC program with a serial port, and the settings of the Ethernet interfaces
// (0 eth0, 1 eth1).
//
// None of them waits for a line or a tool on the kernel thread: a free-mode transmission is handed
// to the port's receive task, and an interface change to the supervision, which tests the address
// and applies it beside the timer task, exactly as it does for a change made by the configuration
// service. The system parameter block is only touched when its lock is free at once; a busy block
// leaves OK FALSE.
#include <cstring>
#include <mutex>

#include "common/cfg_net.h"
#include "common/shared_bytes.h"
#include "drivers/board_def.h"
#include "drivers/net_driver.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/fb_dev.h"
#include "task/us_rtx_buf.h"

using namespace devfb;

namespace {

constexpr u8 kProtoFree = 0;
constexpr u8 kNetChangeAll = 1 | 2 | 4;  // change bits of the flag: address, mask, gateway

const UsartDefine* const kUsDef[4] = {&US0_DEF, &US1_DEF, &US2_DEF, &US3_DEF};
const NetDefine* const kNetDef[2] = {&NET0_DEF, &NET1_DEF};

// Port index 0-3 of a port the board has.
bool PortPresent(u16 port) { return port < 4 && kUsDef[port]->state == 1; }

// The port is in free mode in the system parameter block.
bool FreeMode(u16 port) {
  UsartConfig c{};
  return port < 4 && us_get_config(port + 1, &c) && c.protocol == kProtoFree;
}

// The block's own limits, narrower than the driver's: no speed below 2400 bit/s, no protocol
// beyond DNP3, parity even, odd or none without input check, seven or eight data bits.
constexpr u32 kLowestBaud = 2400;
constexpr u8 kLastProtocol = 3;

bool NetPresent(u16 net) { return net < 2 && kNetDef[net]->state == 1; }

// The interface's address, mask and gateway in the block.
struct NetSet {
  NetConfig cfg;
  IPConfig mask_gw[2];  // mask, gateway: the order of the block and of the saved record
};
u8* MaskGwAt(int net) {
  return reinterpret_cast<u8*>(net == 0 ? &SYS_PARA_ADDR->net0_mask : &SYS_PARA_ADDR->net1_mask);
}
NetSet LoadNet(int net) {
  NetSet s;
  SharedCopy(reinterpret_cast<u8*>(&s.cfg), reinterpret_cast<const u8*>(&SYS_PARA_ADDR->net[net]), sizeof s.cfg);
  SharedCopy(reinterpret_cast<u8*>(s.mask_gw), MaskGwAt(net), sizeof s.mask_gw);
  return s;
}
void StoreBytes(u8* dst, const void* src, std::size_t n) {
  const u8* s = static_cast<const u8*>(src);
  for (std::size_t i = 0; i < n; ++i) SharedSet8(dst + i, s[i]);
}
bool Fits(const NetSet& s) { return net_cfg_fits(s.cfg.net_ip, s.mask_gw[0].net_ip, s.mask_gw[1].net_ip); }

}  // namespace

namespace devfb {

UsartIn InUsart(u16 at) {
  return UsartIn{InUint(at),
                 InUint(u16(at + 2)),
                 InUint(u16(at + 4)),
                 InUint(u16(at + 6)),
                 InUint(u16(at + 8)),
                 InUdint(u16(at + 10)),
                 InUint(u16(at + 14)),
                 InUint(u16(at + 16)),
                 InUint(u16(at + 18)),
                 InUint(u16(at + 20)),
                 InUint(u16(at + 22))};
}

bool FitsUsart(const UsartIn& u) {
  for (u16 v : {u.station, u.protocol, u.state, u.duplex, u.type, u.parity, u.data, u.stop})
    if (v > 0xFF) return false;
  return true;
}

UsartConfig UsartOf(const UsartIn& u) {
  UsartConfig c{};
  c.station = u8(u.station);
  c.protocol = u8(u.protocol);
  c.state = u8(u.state);
  c.duplex = u8(u.duplex);
  LeSet32(c.baud, u.baud);
  c.parity = u8(u.parity);
  c.data_bits = u8(u.data);
  c.stop_bits = u8(u.stop);
  c.port_type = u8(u.type);
  LeSet16(c.time_out, u.time_out);
  LeSet16(c.time_delay, u.delay);
  return c;
}

}  // namespace devfb

// The settings are taken only when every check passes (the driver's rule for every port's settings,
// then the block's own limits); they are saved to the file first and put into the block only when
// the save worked, so a failure changes nothing.
u8 com_cfg_fb() {
  const u16 port = InUint(12);
  const UsartIn u = InUsart(14);
  const UsartConfig c = UsartOf(u);
  bool ok = FitsUsart(u) && us_config_ok(c) && u.station >= 1 && u.station <= 247 && PortPresent(port);
  ok = ok && (port <= 1 ? u.type == 1 && u.duplex == 1 : u.type == 0);
  ok = ok && u.protocol <= kLastProtocol && u.state <= 1 && u.baud >= kLowestBaud;
  ok = ok && u.parity != 2 && u.duplex <= 1 && u.data >= 2 && u.type <= 1;
  ok = ok && u.time_out <= 1000 && u.delay <= 300;
  if (ok) ok = us_save_config(port + 1, &c) == 1 && us_set_config(port + 1, &c) == 1;
  return Ok(ok);
}

// OK is what applying the stored settings to the port gave.
u8 com_set_fb() {
  const u16 port = InUint(12);
  return Ok(port < 4 && com_us_set(port + 1) == 1);
}

// One octet item (0 address, 1 mask, 2 gateway) of an interface: octets up to 255, and then, as the
// configuration service checks every change (common/cfg_net.h), together with the interface's
// other two settings. Both records are saved before the block takes the change; OK FALSE reports
// a refusal, which changes nothing.
u8 net_cfg_fb() {
  const u16 net = InUint(12), item = InUint(14);
  u16 octet[4];
  bool ok = NetPresent(net) && item <= 2 && SYS_PARA_ADDR;
  for (u16 i = 0; i < 4; ++i) {
    octet[i] = InUint(u16(16 + 2 * i));
    ok = ok && octet[i] <= 0xFF;
  }
  std::unique_lock<std::mutex> lk(mutex_syspara, std::try_to_lock);
  ok = ok && lk.owns_lock();
  if (ok) {
    NetSet s = LoadNet(net);
    u8* at = item == 0 ? s.cfg.net_ip : s.mask_gw[item - 1].net_ip;
    for (u16 i = 0; i < 4; ++i) at[i] = u8(octet[i]);
    ok = Fits(s) && net_save_ip_config(net, &s.cfg) == 1 && net_save_gw_config(net, s.mask_gw) == 1;
    if (ok) {
      StoreBytes(reinterpret_cast<u8*>(&SYS_PARA_ADDR->net[net]), &s.cfg, sizeof s.cfg);
      StoreBytes(MaskGwAt(net), s.mask_gw, sizeof s.mask_gw);
    }
  }
  return Ok(ok);
}

// Asks the supervision to apply the interface's stored address, mask and gateway (after its test
// that no other host uses the address) and to rebuild the routes. OK: the stored settings are
// valid and the request is handed over; what the interface then gets is logged, and a change that
// could not be made is tried again by the supervision.
u8 net_set_fb() {
  const u16 net = InUint(12);
  bool ok = NetPresent(net) && SYS_PARA_ADDR;
  std::unique_lock<std::mutex> lk(mutex_syspara, std::try_to_lock);
  ok = ok && lk.owns_lock() && Fits(LoadNet(net));
  if (ok) {
    u8* lab = net == 0 ? sys_para_net0_lab : sys_para_net1_lab;
    ok = lab != nullptr;
    if (ok) std::atomic_ref<u8>(*lab).fetch_or(kNetChangeAll);
  }
  return Ok(ok);
}

// Byte `index` of the port's free-mode receive buffer and the count of its last read; an invalid
// port or an index of 512 or more gives data 0, count 0, OK FALSE.
u8 com_read_fb() {
  const u16 port = InUint(16), index = InUint(18);
  u8 data = 0;
  u16 count = 0;
  const bool ok = port < 4 && us_rtx_read(port + 1, index, &data, &count);
  OutByte(8, ok ? data : 0);
  OutUint(10, ok ? count : 0);
  OutBool(12, ok);
  return kIecOK;
}

u8 com_write_fb() {
  const u16 port = InUint(12), index = InUint(16);
  const bool ok = FreeMode(port) && us_rtx_write(port + 1, index, InByte(14));
  return Ok(ok);
}

// A length of 1 to 512 on a port in free mode is handed to the port's receive task; a longer one
// is refused rather than cut.
u8 com_send_fb() {
  const u16 port = InUint(12), len = InUint(14);
  const bool ok = FreeMode(port) && us_rtx_queue(port + 1, len);
  return Ok(ok);
}
