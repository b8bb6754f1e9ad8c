// Module job record `IOMConfig`, 16 bytes as it lies in the job tables of the shared parameter
// map, in the job files and in the job rings (16-bit fields little-endian, read and written
// through lzs_byteorder.h).
#pragma once
#include "lzs/lzs_types.h"

struct IOMConfig {
  u8 module_type;     // 0x90 extension bus, 0xA0-0xA3 serial port 1-4, 0x10 trigger, 0xFA pass-through, 0xFF end
  u8 module_address;  // slave address of the module
  u8 signal_type;     // Modbus function: 1-6, 15, 16, or the private groups 0x80-0x8F and 0x90-0x9F
  u8 scan_time;       // scan-time code: bits 0-4 count, bits 5-7 unit
  u8 d_address[2];    // first local item, 0-based index into the area the function implies
  u8 s_address[2];    // first item in the slave, 0-based Modbus address of the request
  u8 reg_num[2];      // number of items
  u8 reserve[2];
  u8 err_count[2];  // failed exchanges since the last clearing
  u8 state;         // 0 answered, 1 failed (trigger: queued), 2 trigger answered, 3 trigger refused
  u8 lab;           // trigger job armed
};
static_assert(sizeof(IOMConfig) == 16);
