// The two scan tasks: every 10 ms each walks its job table and queues the jobs that are due into
// the request ring of their port (the jobs and rings: common/module.h).
//
// Every due job is queued in table order as long as its ring takes it. A job that is due and finds
// its ring full holds its place: the later due jobs of the same destination wait until it is
// queued, so that a full ring delays jobs without reordering them. After a job is queued it is due
// again after its period (read_scan_time of its code; five times that for the extension-module
// table); a job with the code 0x00 or 0xFF is queued once after the start and never again. A
// shortened code takes effect at once. The walks stop at the end marker or after 128 entries.
//
// The earlier board's passes (legacy/task/scan_task.cpp) differ: see there.
#pragma once
#include "common/module.h"
#include "oem/generation.h"

// Destinations of the job table: serial ports 1-4, then the extension bus; on the earlier board
// also the network modules of eth0 and eth1.
constexpr int kScanDests = kLegacyGeneration ? 7 : 5;

// What the scan task keeps between passes.
struct ScanState {
  u32 countdown[kModTableNum]{};  // passes until each entry is due; 0 = due
  // Per destination: a due job its full ring refused; on the earlier board, the entry it serves next.
  int held[kScanDests] = {-1, -1, -1, -1, -1};
};
struct ScanExtraState {
  u32 countdown[kModTableNum]{};
  int held = -1;  // on the earlier board, the pointer of the extension scan
};

// One pass of the scan task: the armed trigger jobs of the serial ports, then the job table
// (types 0x90 to the extension bus when the board has it; 0xA0-0xA3 to a serial port that the
// board has and that is set up as a master; other types are skipped). Sets IO_MOD_MAX_NUM and,
// when the table is empty, clears the serial master bits of the error word.
void scan_pass(ScanState& st);
// One pass of the extension scan task over the extension-module table; every entry goes to the
// extension bus when the board has it, except a pass-through entry, which no table may hold. Sets
// FC_MAX_NUM and, when the table is empty, clears the extension-bus bit of the error word.
void scan_extra_pass(ScanExtraState& st);

// Thread bodies: a pass every 10 ms, forever.
void* scan_task(void*);
void* scan_extra_task(void*);
