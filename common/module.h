// Module jobs: the two job tables of the shared parameter map (serial-line jobs with the bus jobs
// of type 0x90 at IOM_PARA_ADDR, extension-module jobs at IOM_EXTRA_PARA_ADDR), one trigger job
// per serial port, and the request rings through which the scan tasks hand due jobs to the
// masters: rings 0-3 to serial ports 1-4, ring 7 to the extension bus.
//
// Each ring is a queue of job copies (32, or 16 on the earlier board: common/module_profile.h)
// under a lock of its own, so any thread may append and its
// master takes. The tables are changed by the configuration service and the device function
// blocks while the scan tasks and masters read them; every access to a table entry goes through
// the shared-byte accessors, a job is copied whole, and an outcome is written into the entry that
// matches the job at the time of the answer. The trigger jobs are kept under a lock of their own.
#pragma once
#include <atomic>

#include "common/iom_config.h"
#include "common/module_profile.h"
#include "lzs/lzs_types.h"

enum : u8 {
  kModFc = 0x90,    // extension-bus job
  kModUs0 = 0xA0,   // serial master job of port 1 (0xA1-0xA3 ports 2-4)
  kModTrig = 0x10,  // trigger job
  kModPass = 0xFA,  // pass-through of a configuration frame
  kModNone = 0xFF,  // empty entry: the end of the table
};

constexpr int kModTableNum = 128;  // entries of each table
constexpr int kModRings = 9;
constexpr int kModRingFc = 7;
constexpr u32 kScanNever = 0xFFFFFFFF;  // read_scan_time of the codes 0x00 and 0xFF

// One request ring. The fields are changed only under the ring's lock.
struct ModuleRTxBuf {
  IOMConfig* iomp;  // kModRingSlots slots; null for a ring without slots
  u16 rd_p;         // next slot to take
  u16 wr_p;         // next slot to fill
  u16 full;         // 1 when all slots hold jobs
};
extern ModuleRTxBuf module_addr[kModRings];

// Entries before the end marker of each table, as the scan tasks last found them.
extern std::atomic<u16> IO_MOD_MAX_NUM;
extern std::atomic<u16> FC_MAX_NUM;

// Trigger jobs of serial ports 1-4 (read and written only through the functions below).
extern IOMConfig us0_trig_module, us1_trig_module, us2_trig_module, us3_trig_module;

// Gives rings 0, 1, 2, 3 (not on the earlier board), 5, 6 and 7 their slots, all empty;
// module_exit takes them away.
void module_init();
void module_exit();

// Appends a copy of the job to ring id - 1 (id 1-4). 1, or 0 when the ring is full or has no
// slots, the id is outside 1-4 or `config` is null.
int send_us_module(int id, const IOMConfig* config);
// Takes the oldest job of ring id - 1. 1, or 0 when the ring is empty or the id is outside 1-4.
int recv_us_module(int id, IOMConfig* config);
// Appends a job to ring 7; a pass-through job (0xFA) goes to the head instead, into the last free
// slot, or over the newest queued job when the ring is full. 0 for a null `config`, an empty entry
// (0xFF, taken on the earlier board) or a full ring (ordinary jobs only); else 1.
int send_fc_module(const IOMConfig* config);
int recv_fc_module(IOMConfig* config);
// Wait up to `ms` milliseconds until ring id - 1 (id 1-4), or the extension-bus ring, holds a job,
// so that a master sleeps while its ring is empty and wakes as soon as a job is queued. True when
// the ring holds one (it is not taken); false after `ms`, or for an id outside 1-4.
bool wait_us_module(int id, int ms);
bool wait_fc_module(int ms);
// Empties ring `id` (0-8).
void clear_quen_buffer(int id);

// Scan-time code to 10 ms scan ticks: count (bits 0-4) times the unit of bits 5-7 (1, 10, 100,
// 1000, 6000, 60000, 360000, 3600000); kScanNever for the codes 0x00 and 0xFF.
u32 read_scan_time(u8 code);

// The table entry a job came from: for a trigger job (0x10) the trigger job of port `id` (1-4)
// when address, signal type, scan time, both addresses and count are equal; for any other job the
// first of the IO_MOD_MAX_NUM entries of the job table that equals it in type, address, signal
// type, scan time, both addresses and count. Null when there is none.
IOMConfig* check_io_mod_id(int id, const IOMConfig* config);
// The same over the FC_MAX_NUM entries of the extension-module table.
IOMConfig* check_extra_mod_id(const IOMConfig* config);

// Records the outcome of a serial master exchange of port `id` (1-4) in the entry the job came
// from: answered sets `state` 0 (2 for a trigger job); failed sets `state` 1 and counts one error.
// False when no entry matches.
bool us_module_done(int id, const IOMConfig& job, bool answered);
// The same for an extension-bus job: the extension-module table first, then (for a bus job of the
// serial-line table, type 0x90) the job table.
bool fc_module_done(const IOMConfig& job, bool answered);

// Appends a serial master job for port module_type + 1 (0-3), with the user's references (1-4096
// coils, 10001-14096 discrete inputs, 30001-34096 input registers, 40001-49999 holding registers
// locally; in the slave 1-9999, 10001-19999, 30001-39999, 40001-49999). Every value is checked at
// its full width before it is stored. Returns the new entry's index, or 128 when the job is
// refused or the table is full; the entry after a new one (when there is one) becomes the end.
// On the earlier board nothing is checked: the values are stored as given (references converted
// by the area of the signal type, for the private groups the local one only), no end is written.
int add_module(u16 module_type, u16 module_address, u16 signal_type, u16 scan_time, u16 d_address,
               u16 s_address, u16 reg_num);

// Arms the trigger job of port com + 1 (0-3) with the same checks and conversions as add_module
// (functions 1-6, 15, 16). Returns 255 when it is armed; 0 when the setting is invalid (the job is
// then refused: `state` 3, not armed) or `com` is outside 0-3.
int mod_trig_cfg(int com, u16 slave_id, u16 cmd, u16 master, u16 slave, u16 num);
// The trigger job's `state`; 0 for another `com`.
u8 mod_trig_status(int com);
// The scan task's step for the trigger job of port `id` (1-4): when it is armed, it is marked
// queued (`state` 1) and a copy goes to the port's ring; once it is queued it is no longer armed.
// True when it was queued.
bool mod_trig_queue(int id);

// Clears `state` and `err_count` of job-table entry `num` (0-127), or reads them. 1, or 0 for
// another `num`.
int clear_module_err(int num);
int get_module_err(int num, u8* err, u16* count);

// Writes the 2048-byte job table to ".iom_para.cfg". 1, or 0 (logged) when it cannot.
int mod_block_save_fb();

// No job rings exist for network modules: both return 1 and do nothing.
int send_net_module();
int recv_net_module();

// A copy of a table entry that other threads may change meanwhile.
IOMConfig mod_entry_load(const IOMConfig* entry);

// The checks and conversions that add_module and mod_trig_cfg share: fills address, function, both
// 0-based addresses and count of `job`; false when a value is out of range.
bool mod_job_fill(IOMConfig& job, u16 address, u16 function, u16 d_ref, u16 s_ref, u16 num);
