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

// The earlier board's process image: a zeroed block of process memory in place of the
// non-volatile memory device (the register space and the retentive area start at zero).
inline constexpr u32 kEarlierImageSize = 0x8000;
