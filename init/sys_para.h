// The system parameter block: the 256-byte record of every communication setting (four serial
// ports, two Ethernet interfaces with masks and gateways, the extension bus, the clock events).
// It lives in the shared parameter map at SYS_PARA_ADDR and in ".sys_para.cfg". Multi-byte
// numbers are little-endian except `net_port`, which is big-endian; every field is a byte array
// read and written through lzs/mem/lzs_byteorder.h.
#pragma once
#include <mutex>
#include <type_traits>

#include "lzs/lzs_types.h"
#include "oem/generation.h"

// Settings of one serial port.
struct UsartConfig {
  u8 station;    // own Modbus address as a slave
  u8 protocol;   // 0 free mode, 1 Modbus RTU, 2 Modbus ASCII, 3 DNP3, 4 idle
  u8 state;      // 0 slave, 1 master
  u8 duplex;     // 0 no handshake, 1 RTS/CTS handshake
  u8 baud[4];    // bit rate
  u8 parity;     // line codes of the serial driver: parity 4 none,
  u8 data_bits;  // 3 eight data bits,
  u8 stop_bits;  // 0 one stop bit
  u8 port_type;  // 0 RS-232, 1 RS-485
  u8 time_out[2];    // reply and gap time-out, 10 ms units
  u8 time_delay[2];  // delay before a transmission, 10 ms units
};
static_assert(sizeof(UsartConfig) == 16);

// An IPv4 address or mask, first octet first.
struct IPConfig {
  u8 net_ip[4];
};
static_assert(sizeof(IPConfig) == 4);

// Settings of one Ethernet interface.
struct NetConfig {
  u8 net_id[6];    // MAC address
  u8 net_ip[4];    // IPv4 address, first octet first
  u8 net_port[2];  // base TCP/UDP port, big-endian
  u8 station;      // own Modbus unit identifier
  u8 protocol;     // 3 when the DNP3 outstation runs on this interface, else 0
  u8 reserve[2];
};
static_assert(sizeof(NetConfig) == 16);

// Settings of the extension bus.
struct FcConfig {
  u8 station;
  u8 protocol;
  u8 state;
  u8 reserve0;
  u8 baud[4];  // CAN bit rate
  u8 time_out[2];
  u8 time_delay[2];
  u8 control_module;
  u8 reserve1[3];
};
static_assert(sizeof(FcConfig) == 16);

// Clock-event settings.
struct EventConfig {
  u8 reset_lab;
  u8 rtc_ackupd_lab;
  u8 rtc_sec_lab;
  u8 ms_switch_lab;
  u8 sys_err_lab;
  u8 reserve0[3];
  u8 rtc_alarm_lab;
  u8 rtc_alarm_month;
  u8 rtc_alarm_day;
  u8 rtc_alarm_hour;
  u8 rtc_alarm_minute;
  u8 rtc_alarm_second;
  u8 rtc_timev_lab;
  u8 rtc_timev_type;
  u8 rtc_calev_lab;
  u8 rtc_calev_type;
  u8 reserve1[14];
};
static_assert(sizeof(EventConfig) == 32);

// The whole block of the current board.
struct SysParaCurrent {
  u8 reserve0[16];
  UsartConfig us[3];  // serial ports 1-3 at 16, 32, 48
  NetConfig net[2];   // eth0 at 64, eth1 at 80
  u8 reserve1[32];
  IPConfig net0_mask, net0_gw;  // 128, 132
  u8 reserve2[8];
  IPConfig net1_mask, net1_gw;  // 144, 148
  u8 reserve3[8];
  UsartConfig us3;  // serial port 4 at 160
  FcConfig fc;      // 176
  EventConfig event;  // 192
  u8 reserve4[32];
};
static_assert(sizeof(SysParaCurrent) == 256);

// The whole block of the earlier board: three serial ports, two sets of interface settings of
// which byte 4 chooses one, the extension bus at 160.
struct SysParaEarlier {
  u8 reserve0[4];
  u8 net_select;  // 4: 1 puts set A in force, any other value set B
  u8 reserve1[11];
  UsartConfig us[3];  // serial ports 1-3 at 16, 32, 48
  NetConfig net[2];   // set A: eth0 at 64, eth1 at 80
  NetConfig net_b[2];  // set B: eth0 at 96, eth1 at 112
  IPConfig net0_mask, net0_gw;  // 128, 132 (both sets)
  u8 reserve2[8];
  IPConfig net1_mask, net1_gw;  // 144, 148
  u8 reserve3[8];
  FcConfig fc;  // 160
  u8 reserve4[16];
  EventConfig event;  // 192
  u8 reserve5[32];
};
static_assert(sizeof(SysParaEarlier) == 256);

using SysParaConfig = std::conditional_t<kLegacyGeneration, SysParaEarlier, SysParaCurrent>;

// The settings of serial port `port` (1 to 4) in block `b`; null for a port the generation's
// block has not.
template <class Block>
UsartConfig* sys_para_usart(Block& b, int port) {
  if (port >= 1 && port <= 3) return &b.us[port - 1];
  if constexpr (requires { b.us3; }) {
    if (port == 4) return &b.us3;
  }
  return nullptr;
}

// Serial port 4's settings when start-up code bit 0x1 asks for the test settings.
extern const UsartConfig TEST_US3_CFG;

// One-shot start-up code, set by the factory console before the configuration files load:
// 0x1 test settings on serial port 4, 0x2 system, job and PID files recreated with defaults,
// 0x4 program image removed, 0x8 register space cleared, 0x100 all three of 0x2, 0x4 and 0x8,
// 0x200 the DNP3 files recreated with defaults.
extern int Init_State;
enum : int {
  kInitTestPort4 = 0x1,
  kInitDefaults = 0x2,
  kInitRemoveImage = 0x4,
  kInitClearRegs = 0x8,
  kInitAll = 0x100,
  kInitDnpDefaults = 0x200,
};
// The compact one-byte form shown by the console and the status block: the low byte plus 16 times
// the low four bits of the high byte, kept to 8 bits (0x0105 shows as 0x15).
u8 init_state_code(int state);

// The interface settings in force (address, mask, gateway of each interface), against which the
// supervision compares the block.
extern NetConfig net0_cfg_old, net1_cfg_old;
extern IPConfig net0_mask_old, net0_gw_old, net1_mask_old, net1_gw_old;
// Serialises the configuration service's edits of the block with the supervision's use of it.
// Both sides take it with try_lock only: the one that finds it busy skips its step (the
// supervision tries again on its next pass, the configuration service sends no reply).
extern std::mutex mutex_syspara;

// Copies both interfaces' settings of the block into the settings in force.
void sys_para_keep_net();

// Writes the generation's defaults (kSysParaDefaults, init/gen_profile.h) into the block at
// SYS_PARA_ADDR (fields without a default keep their value); on the current board it then takes
// both MAC addresses from the identity file when it holds valid ones (the built-in pair stays in
// force while the file is missing or unreadable).
void sys_para_init();
// Clears the clock-event settings.
void event_para_init();
