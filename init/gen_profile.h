// The start-up and parameter-store layouts of both board generations: where each block sits in the
// shared parameter map, how big the map and the per-generation records are. The current board's
// `rtu` and the earlier board's `rtu_legacy` share every function that uses them; only these
// values differ.
#pragma once
#include "lzs/lzs_types.h"
#include "oem/generation.h"

// Offset of a block the generation's map does not have.
inline constexpr u32 kMapAbsent = 0xFFFFFFFFu;

struct ParaMapLayout {
  u32 size;
  u32 us_lab[4];   // reopen flags of serial ports 1-4
  u32 net_lab[2];  // change bits of eth0 and eth1
  u32 sys_para;    // system parameter block (256)
  u32 event_para;  // clock events, inside the block
  u32 iom_para;    // serial-line module jobs (2048)
  u32 iom_extra_para;  // extension-bus module jobs (2048)
  u32 pid_para;        // PID address records
  u32 sdnp_db;         // DNP3 point table (6400)
  u32 sdnp_chnl0;      // DNP3 channel record
  u32 hard_info;       // hardware serial number (8)
  u32 ntp_para;        // time-server settings (128)
  u32 pid_num;         // PID loops
  u32 pid_adr_size;    // bytes of the PID address records
  u32 sdnp_chnl_size;  // bytes of the DNP3 channel record
};

inline constexpr ParaMapLayout kCurrentParaMap{
    0x6000, {0, 1, 2, 14}, {3, 4}, 16, 208, 272, 2336, 4400, 7472, 13872, 21200, 22528, 32, 512, 5252};
// The earlier board: a smaller map, three serial ports, no interface change bits, no serial number
// and no time server; 32 PID address records of 32 bytes and a channel record without the extra
// settings block.
inline constexpr ParaMapLayout kEarlierParaMap{0x4800,    {0, 1, 2, kMapAbsent}, {kMapAbsent, kMapAbsent},
                                               16,        208,
                                               272,       2320,
                                               4368,      5392,
                                               11792,     kMapAbsent,
                                               kMapAbsent, 32,
                                               1024,      5136};

inline constexpr const ParaMapLayout& kParaMap = kLegacyGeneration ? kEarlierParaMap : kCurrentParaMap;

// Default values of the system parameter block, written by sys_para_init.
struct UsartDefault {
  u8 station, protocol, state, duplex;
  u32 baud;
  u8 parity, data_bits, stop_bits, port_type;
  u16 time_out, time_delay;
};
struct NetDefault {
  u8 ip[4];
  u16 port;  // base port
  u8 station;
};
struct FcDefault {
  u8 station, protocol, state;
  u32 baud;
  u16 time_out;
  u8 control_module;
};
struct SysParaDefaults {
  UsartDefault us[4];      // serial ports 1-4; a port the block has not is left out
  NetDefault net[2][2];    // [set][interface]: set A, and set B where the block has two sets
  u8 mask[2][4], gw[2][4];  // eth0, eth1 (for both sets)
  u8 mac[2][6];            // built-in MAC addresses of eth0 and eth1, the same in both sets
  bool identity_macs;      // the identity file's MAC addresses replace the built-in ones
  FcDefault fc;
};

// The current board: serial ports 1 and 2 RS-485 with handshake, 3 and 4 RS-232, all 9600 bit/s
// 8N1; both interfaces on 192.168.100.x with base port 500; a locally administered MAC pair, so
// that a board without an identity file never takes an address of another maker's range.
inline constexpr UsartDefault kUsCurrentRs485{1, 1, 0, 1, 9600, 4, 3, 0, 1, 100, 1};
inline constexpr UsartDefault kUsCurrentRs232{1, 1, 0, 0, 9600, 4, 3, 0, 0, 100, 1};
inline constexpr SysParaDefaults kCurrentSysParaDefaults{
    {kUsCurrentRs485, kUsCurrentRs485, kUsCurrentRs232, kUsCurrentRs232},
    {{{{192, 168, 100, 75}, 500, 1}, {{192, 168, 100, 76}, 500, 1}}, {}},
    {{255, 255, 255, 0}, {255, 255, 255, 0}},
    {{192, 168, 100, 1}, {192, 168, 100, 1}},
    {{0x02, 0x4B, 0x58, 0x00, 0x00, 0x4B}, {0x02, 0x4B, 0x58, 0x00, 0x00, 0x4C}},
    true,
    {254, 1, 1, 125000, 100, 0}};

// The earlier board: serial port 1 RS-485 with direction switching, 2 and 3 RS-232, all 57600
// bit/s 8N1 with station 255, a reply time-out of 1 s and no delay before a transmission; set A and
// set B of the interface settings (set B in force while byte 4 of the block is 0), which differ in
// eth1's address only; built-in MAC addresses, as the board has no identity file.
inline constexpr UsartDefault kUsEarlierRs485{255, 1, 0, 1, 57600, 4, 3, 0, 1, 100, 0};
inline constexpr UsartDefault kUsEarlierRs232{255, 1, 0, 0, 57600, 4, 3, 0, 0, 100, 0};
inline constexpr SysParaDefaults kEarlierSysParaDefaults{
    {kUsEarlierRs485, kUsEarlierRs232, kUsEarlierRs232, {}},
    {{{{192, 168, 100, 128}, 1501, 1}, {{192, 168, 1, 76}, 1701, 1}},
     {{{192, 168, 100, 128}, 1501, 1}, {{192, 168, 1, 78}, 1701, 1}}},
    {{255, 255, 255, 0}, {255, 255, 255, 0}},
    {{192, 168, 100, 1}, {192, 168, 1, 1}},
    {{0x02, 0x4B, 0x58, 0x00, 0x01, 0x4B}, {0x02, 0x4B, 0x58, 0x00, 0x01, 0x4C}},
    false,
    {254, 1, 1, 125000, 100, 0}};

inline constexpr const SysParaDefaults& kSysParaDefaults =
    kLegacyGeneration ? kEarlierSysParaDefaults : kCurrentSysParaDefaults;

// The earlier board's process image: a zeroed block of process memory in place of the
// non-volatile memory device (the register space and the retentive area start at zero).
inline constexpr u32 kEarlierImageSize = 0x8000;
