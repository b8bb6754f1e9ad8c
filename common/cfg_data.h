// The configuration service: Modbus frames with function 0x89 to target 254 (the controller's
// parameter areas) or 255 (the analogue calibration), from any channel. One request reads, writes,
// saves or clears one area of the shared parameter map, writes the change through to the area's
// file and raises the flags that make the owning threads apply it. Frame (request and reply):
//
//   0 station or unit id   1 function 0x89   2 target   3 area (0x80 in an error reply)
//   4 operation: 0 clear, 1 read, 2 write to memory, 3 read file, 4 write and save, 5 defaults
//   5-6 offset into the area (big-endian)   7 length (a text reply: its length)   8.. data
//
// Areas of target 254 and their operations:
//   1 system parameter block (256; 1, 4)     2 serial-line jobs (2048; 0, 1, 2, 4)
//   3 clock events (32; 1, 4)                4 PID address records (512; 0, 1, 2, 4)
//   5 PID working values (1024; 1, 2, 4)     6 status block (64; 1, 2)
//   17 DNP3 point table (6400; 1, 2, 4)      18 DNP3 channel record (5252; 1, 2, 4)
//   20 DNP3 extra settings (116; 1, 2, 4)    128 identity text (1)
//   161 time server (128; 1, 2, 4)           226 extension-module jobs (2048; 0, 1, 2, 4)
// Areas 7 and 8 get no reply. Target 255 has area 161 only, with operations 1, 3, 4, 5.
// Errors: "data type err!" (an area target 254 does not have), "operation type err!", "data
// overflow err!" (offset + length beyond the area, or a setting out of range, below).
//
// The DNP3 records (point table, channel record, extra settings) are edited under sdnp_cfg_lock,
// and the DNP3 task's change flags are raised after a save of the record (dnp3/sdnp_cfg.h).
//
// Writes with operation 2 gather in one pending range (`cfg_info`), which the next save (4) writes
// to the file in one piece. What this service adds to a plain editor of the map:
//   - every request is checked against the bytes actually received: a request shorter than its
//     header, or a write without all the data its length announces, gets no reply and changes
//     nothing;
//   - the DNP3 user name, password and authentication key are write-only: reads of areas 18 and
//     20 return zeros in those fields;
//   - a save of the system parameter block that would leave the controller without its network
//     or its serial lines is refused whole with "data overflow err!" and stores nothing: a MAC
//     address (never changed here); a mask that is not contiguous or is 0.0.0.0; an address or
//     gateway that no host can have; an address, mask and gateway that do not fit together (a
//     unicast address of the subnet, the gateway in it), so that moving an interface to another
//     subnet takes the three in one save; a base port whose derived ports do not all lie in
//     1-65535; a serial speed, protocol or line code the driver has not (common/cfg_net.h,
//     drivers/us_driver.h);
//   - every change is logged with the area and the requester (common/cfg_origin.h);
//   - a pending range covers every write it gathered, in whatever order they came, and never
//     reaches beyond the area it is saved from.
// The protocol itself carries no credential: anyone who reaches a Modbus channel may configure
// the controller.
#pragma once
#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

constexpr u8 kCfgTargetParams = 254;
constexpr u8 kCfgTargetAi = 255;
enum : u8 { kCfgClear = 0, kCfgRead = 1, kCfgWrite = 2, kCfgReadFile = 3, kCfgSave = 4, kCfgDefaults = 5 };

// The pending save range, shared by all areas.
struct CfgInfo {
  u16 cfg_num;
  u16 cfg_start;
};
extern CfgInfo cfg_info;

// The status block of area 6, 64 bytes, multi-byte fields little-endian.
struct SysInfo {
  u8 t_state;  // request: 1 set the clock, 2 set the error word and counter
  u8 hour, minute, second, year, month, day, week;
  u8 ad_p[4][2];  // raw status values (index 2 battery, 3 temperature)
  u8 ad_f[4][4];  // their scaled values (floats)
  u8 sys_err[2];
  u8 sys_err_save[2];
  u8 vexa_state;
  u8 sys_state;
  u8 init_state;
  u8 reserve[25];
};
static_assert(sizeof(SysInfo) == 64);

// Interprets one request (`command_buf` from the station byte on, without check bytes) and builds
// the reply into `ack_buf` (8 + 256 bytes). The reply length; 0 for no reply.
std::size_t cfg_data(std::span<const u8> command_buf, std::span<u8> ack_buf);

// For interface `net` (0, 1): what differs between the block and the settings in force, as the
// sum of 1 (address), 2 (mask), 4 (gateway) and 8 (base port); 0 for another `net`.
int IsNetCfgChange(int net);
