/*
 * Passes Modbus jobs through ring queues to the masters and writes each outcome back to where the
 * job came from. A sender queues a copy, a master waits for it and takes it, and the done
 * functions then find the origin again by comparing the job's fields. Rings have one lock each and
 * the trigger jobs share another, while table entries are reached through the shared-byte
 * accessors. Until module_init has run, and after module_exit, the rings have no slots and refuse
 * jobs.
 */
#include "common/module.h"

#include <errno.h>
#include <syslog.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

#include "common/shared_bytes.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/safe_file.h"

ModuleRTxBuf module_addr[kModRings];
std::atomic<u16> IO_MOD_MAX_NUM{0};
std::atomic<u16> FC_MAX_NUM{0};
IOMConfig us0_trig_module, us1_trig_module, us2_trig_module, us3_trig_module;

namespace {

IOMConfig slots_l[kModRings][kModRingSlots];
std::mutex ring_lock_l[kModRings];
std::condition_variable ring_filled_l[kModRings];  // a job was queued
std::mutex trig_lock_l;  // the four trigger jobs
IOMConfig* const trig_l[4] = {&us0_trig_module, &us1_trig_module, &us2_trig_module, &us3_trig_module};

u16 Next(u16 p) { return u16((p + 1) % kModRingSlots); }
// Adding the slot count first keeps the value from going negative: with 32 slots, 0 steps back to
// 31.
u16 Prev(u16 p) { return u16((p + kModRingSlots - 1) % kModRingSlots); }

int Append(int ring, const IOMConfig& job) {
  std::lock_guard<std::mutex> lk(ring_lock_l[ring]);
  ModuleRTxBuf& r = module_addr[ring];
  if (!r.iomp || r.full) return 0;
  r.iomp[r.wr_p] = job;
  r.wr_p = Next(r.wr_p);
  // Equal indexes occur both when the ring is empty and when it is full; this flag tells the two
  // apart.
  if (r.wr_p == r.rd_p) r.full = 1;
  ring_filled_l[ring].notify_all();
  return 1;
}

// A pass-through goes to the head so that the bus takes it next. It uses the last free slot;
// only a full ring loses its newest job to it.
int Prepend(int ring, const IOMConfig& job) {
  std::lock_guard<std::mutex> lk(ring_lock_l[ring]);
  ModuleRTxBuf& r = module_addr[ring];
  if (!r.iomp) return 0;
  r.rd_p = Prev(r.rd_p);
  // On a full ring the slot before the head holds the newest job. With 32 slots and both indexes
  // at 5, both move to 4, that job is overwritten and the ring stays full.
  if (r.full)
    r.wr_p = r.rd_p;
  else if (r.rd_p == r.wr_p)
    r.full = 1;
  r.iomp[r.rd_p] = job;
  ring_filled_l[ring].notify_all();
  return 1;
}

bool Wait(int ring, int ms) {
  std::unique_lock<std::mutex> lk(ring_lock_l[ring]);
  const ModuleRTxBuf& r = module_addr[ring];
  // The condition is tested under the ring's lock before sleeping, so a job queued before the call
  // is noticed at once. A ring without slots simply times out.
  return ring_filled_l[ring].wait_for(lk, std::chrono::milliseconds(ms), [&r] { return r.rd_p != r.wr_p || r.full; });
}

int Take(int ring, IOMConfig* job) {
  std::lock_guard<std::mutex> lk(ring_lock_l[ring]);
  ModuleRTxBuf& r = module_addr[ring];
  // A null `job` is refused before the head moves, so no queued job is lost.
  if (!r.iomp || !job || (r.rd_p == r.wr_p && !r.full)) return 0;
  *job = r.iomp[r.rd_p];
  r.rd_p = Next(r.rd_p);
  // Taking a job always frees a slot, whatever the flag was before.
  r.full = 0;
  return 1;
}

// The fields by which a job is matched with its table entry; `module_type` only when asked.
bool SameJob(const IOMConfig& a, const IOMConfig& b, bool type) {
  // `state` and `err_count` stay out of the comparison because they may change while the copy is
  // queued. The memcmp needs the three two-byte fields to lie next to each other.
  return (!type || a.module_type == b.module_type) && a.module_address == b.module_address &&
         a.signal_type == b.signal_type && a.scan_time == b.scan_time &&
         std::memcmp(a.d_address, b.d_address, 6) == 0;  // d_address, s_address, reg_num
}

IOMConfig* FindIn(IOMConfig* table, u16 count, const IOMConfig& job) {
  if (!table) return nullptr;
  // Each entry is compared as a copy, but the result points at the live entry. Of equal entries
  // the first one wins, so it receives the outcomes of its duplicates too.
  for (u16 i = 0; i < count && i < kModTableNum; ++i)
    if (SameJob(mod_entry_load(&table[i]), job, true)) return &table[i];
  return nullptr;
}

void Outcome(IOMConfig* e, bool answered, u8 ok_state) {
  if (answered) {
    SharedSet8(&e->state, ok_state);
  } else {
    SharedSet8(&e->state, 1);
    // The count wraps from 65535 to 0; an answered exchange does not reset it.
    SharedSet16(e->err_count, u16(SharedGet16(e->err_count) + 1));
  }
}

// A user's reference of one side of a job, for its function: the 0-based index, or -1 when it lies
// outside the range of that function. `local` picks the controller's ranges, else the slave's.
int ItemIndex(u16 function, u16 ref, bool local) {
  struct Range {
    u16 first, last_local, last_slave;
  };
  Range r;
  switch (function) {
    case 1:
    case 5:
    case 15: r = {1, 4096, 9999}; break;
    case 2: r = {10001, 14096, 19999}; break;
    case 3:
    case 6:
    case 16: r = {40001, 49999, 49999}; break;
    case 4: r = {30001, 34096, 39999}; break;
    default: return -1;
  }
  const u16 last = local ? r.last_local : r.last_slave;
  // Holding register 40010 becomes index 9. Coil 5000 becomes 4999 on the slave side but -1 on the
  // local side, whose last coil is 4096.
  return ref >= r.first && ref <= last ? ref - r.first : -1;
}

}  // namespace

// All checks come before the first store, so a refused job is left unchanged. Functions 5 and 6
// write a single item and therefore accept only a count of 1.
bool mod_job_fill(IOMConfig& job, u16 address, u16 function, u16 d_ref, u16 s_ref, u16 num) {
  if (address < 1 || address > 247 || num < 1 || num > 120) return false;
  const bool single = function == 5 || function == 6;
  if (single && num != 1) return false;
  const int d = ItemIndex(function, d_ref, true), s = ItemIndex(function, s_ref, false);
  if (d < 0 || s < 0) return false;
  job.module_address = u8(address);
  job.signal_type = u8(function);
  LeSet16(job.d_address, u16(d));
  LeSet16(job.s_address, u16(s));
  LeSet16(job.reg_num, num);
  return true;
}

void module_init() {
  for (int i = 0; i < kModRings; ++i) {
    std::lock_guard<std::mutex> lk(ring_lock_l[i]);
    const bool slots = mod_ring_has_slots(i);
    if (slots) std::memset(slots_l[i], 0, sizeof slots_l[i]);
    module_addr[i] = ModuleRTxBuf{slots ? slots_l[i] : nullptr, 0, 0, 0};
  }
}

void module_exit() {
  for (int i = 0; i < kModRings; ++i) {
    std::lock_guard<std::mutex> lk(ring_lock_l[i]);
    // The slots are static storage, so nothing is freed; the null pointer is what makes later
    // sends and takes return 0.
    module_addr[i] = ModuleRTxBuf{};
  }
}

int send_us_module(int id, const IOMConfig* config) {
  if (id < 1 || id > 4 || !config) return 0;
  return Append(id - 1, *config);
}

int recv_us_module(int id, IOMConfig* config) {
  if (id < 1 || id > 4) return 0;
  return Take(id - 1, config);
}

int send_fc_module(const IOMConfig* config) {
  if (!config) return 0;
  if (kFcRefusesEmptyJob && config->module_type == kModNone) {
    std::printf("send_fc_module:module_type == NO_MODULE\n");
    std::fflush(stdout);
    return 0;
  }
  if (config->module_type == kModPass) return Prepend(kModRingFc, *config);
  return Append(kModRingFc, *config);
}

int recv_fc_module(IOMConfig* config) { return Take(kModRingFc, config); }

bool wait_us_module(int id, int ms) { return id >= 1 && id <= 4 && Wait(id - 1, ms); }

bool wait_fc_module(int ms) { return Wait(kModRingFc, ms); }

void clear_quen_buffer(int id) {
  if (id < 0 || id >= kModRings) return;
  std::lock_guard<std::mutex> lk(ring_lock_l[id]);
  ModuleRTxBuf& r = module_addr[id];
  // Only the indexes and the flag are reset; the old job bytes stay in the slots but can no longer
  // be reached.
  r.rd_p = r.wr_p = r.full = 0;
}

u32 read_scan_time(u8 code) {
  if (code == 0x00 || code == 0xFF) return kScanNever;
  static constexpr u32 kUnit[8] = {1, 10, 100, 1000, 6000, 60000, 360000, 3600000};
  // Code 0x25 has count 5 and unit 10, giving 50 ticks or 500 ms. A zero count with a unit, such
  // as 0x20, gives 0 and not kScanNever.
  return u32(code & 0x1F) * kUnit[code >> 5];
}

IOMConfig mod_entry_load(const IOMConfig* entry) {
  IOMConfig job;
  SharedCopy(reinterpret_cast<u8*>(&job), reinterpret_cast<const u8*>(entry), sizeof job);
  return job;
}

IOMConfig* check_io_mod_id(int id, const IOMConfig* config) {
  if (!config) return nullptr;
  if (config->module_type == kModTrig) {
    if (id < 1 || id > 4) return nullptr;
    // The lock covers only the comparison and is released before the caller uses the pointer.
    // us_module_done therefore matches and updates a trigger job itself, under one hold of the
    // lock.
    std::lock_guard<std::mutex> lk(trig_lock_l);
    return SameJob(*trig_l[id - 1], *config, false) ? trig_l[id - 1] : nullptr;
  }
  return FindIn(IOM_PARA_ADDR, IO_MOD_MAX_NUM.load(), *config);
}

IOMConfig* check_extra_mod_id(const IOMConfig* config) {
  return config ? FindIn(IOM_EXTRA_PARA_ADDR, FC_MAX_NUM.load(), *config) : nullptr;
}

bool us_module_done(int id, const IOMConfig& job, bool answered) {
  if (job.module_type == kModTrig) {
    if (id < 1 || id > 4) return false;
    std::lock_guard<std::mutex> lk(trig_lock_l);
    IOMConfig* t = trig_l[id - 1];
    // If the trigger job was set to other values while this copy was under way, the late answer no
    // longer matches and is dropped instead of marking the new setting.
    if (!SameJob(*t, job, false)) return false;
    if (answered) {
      t->state = 2;
    } else {
      t->state = 1;
      LeSet16(t->err_count, u16(LeGet16(t->err_count) + 1));
    }
    return true;
  }
  IOMConfig* e = check_io_mod_id(id, &job);
  if (e) Outcome(e, answered, 0);
  return e != nullptr;
}

bool fc_module_done(const IOMConfig& job, bool answered) {
  IOMConfig* e = check_extra_mod_id(&job);
  // Port 0 is harmless here: the id matters only for trigger jobs, and this job has type 0x90.
  if (!e && job.module_type == kModFc) e = check_io_mod_id(0, &job);
  if (e) Outcome(e, answered, 0);
  return e != nullptr;
}

int mod_trig_cfg(int com, u16 slave_id, u16 cmd, u16 master, u16 slave, u16 num) {
  if (com < 0 || com > 3) return 0;
  IOMConfig job{};
  const bool valid = mod_job_fill(job, slave_id, cmd, master, slave, num);
  std::lock_guard<std::mutex> lk(trig_lock_l);
  IOMConfig& t = *trig_l[com];
  // A refused setting also disarms a trigger that was armed earlier and not yet queued.
  if (!valid) {
    t.lab = 0;
    t.state = 3;
    return 0;
  }
  std::memcpy(&t, &job, 10);  // address, function, both addresses, count (scan code 0)
  t.module_type = kModTrig;
  t.lab = 1;
  t.state = 0;
  return 255;
}

u8 mod_trig_status(int com) {
  if (com < 0 || com > 3) return 0;
  std::lock_guard<std::mutex> lk(trig_lock_l);
  return trig_l[com]->state;
}

bool mod_trig_queue(int id) {
  if (id < 1 || id > 4) return false;
  std::lock_guard<std::mutex> lk(trig_lock_l);
  IOMConfig& t = *trig_l[id - 1];
  if (t.lab != 1 || t.module_type != kModTrig) return false;
  // Set before sending, so the queued copy carries it as well. The ring's lock is taken while the
  // trigger lock is held; code that needs both must keep this order.
  t.state = 1;
  // With a full ring `lab` stays 1, so the job remains armed and a later call tries again.
  if (!send_us_module(id, &t)) return false;
  t.lab = 0;
  return true;
}

int clear_module_err(int num) {
  if (num < 0 || num >= kModTableNum || !IOM_PARA_ADDR) return 0;
  SharedSet8(&IOM_PARA_ADDR[num].state, 0);
  SharedSet16(IOM_PARA_ADDR[num].err_count, 0);
  return 1;
}

int get_module_err(int num, u8* err, u16* count) {
  if (num < 0 || num >= kModTableNum || !IOM_PARA_ADDR) return 0;
  // Either output pointer may be null when the caller wants only the other value.
  if (err) *err = SharedGet8(&IOM_PARA_ADDR[num].state);
  if (count) *count = SharedGet16(IOM_PARA_ADDR[num].err_count);
  return 1;
}

int mod_block_save_fb() {
  if (!IOM_PARA_ADDR) return 0;
  u8 table[kIomTableSize];
  // The table is copied first, so the slower file write works from a local buffer and not from
  // shared memory.
  SharedCopy(table, reinterpret_cast<const u8*>(IOM_PARA_ADDR), sizeof table);
  if (file_save_at(SYS_IOM_FILE, 0, std::span<const u8>(table))) return 1;
  syslog(LOG_USER | LOG_ERR, errno == ENOENT ? "Block open SYS_IOM_FILE error.\r\n" : "Block write SYS_IOM_FILE error.\r\n");
  return 0;
}

int send_net_module() { return 1; }
int recv_net_module() { return 1; }
