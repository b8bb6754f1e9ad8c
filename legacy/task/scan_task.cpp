// The earlier board's scan passes. No trigger jobs, no error word and no recorded table length;
// job types 0x90 (extension bus), 0xA0-0xA2 (serial ports 1-3) and 0xB0, 0xB1 (network modules
// of eth0 and eth1, which have no ring: they count as queued and nothing is sent).
//
// Each destination keeps a pointer to the entry it serves next. A due job is offered once per pass
// when the pointer stands on it; the pointer then moves on whether or not the ring took the job,
// and only a queued job starts its period again, so a job its full ring refused stays due and is
// offered again on a later pass. The pointer moves to a due job when it rests on an entry of
// another type, on one that is not due or past the table: otherwise a job of a long period would
// hold back the jobs of a short period that share its port. The walks end at the end marker or
// after 128 entries, and pointers wrap at 128, whatever the table holds.
#include "task/scan_task.h"

#include "common/shared_bytes.h"
#include "drivers/board_def.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"

namespace {

constexpr int kDestFc = 4, kDestNet = 5;  // 5 and 6: the network modules of eth0 and eth1
constexpr u8 kModNet0 = 0xB0, kModExtra = 0xB8, kModExtraB = 0xBB;
const UsartDefine* const kUsDef[3] = {&US0_DEF, &US1_DEF, &US2_DEF};
const NetDefine* const kNetDef[2] = {&NET0_DEF, &NET1_DEF};

// Where a job of the job table goes, or -1 when it is not sent anywhere.
int Dest(u8 type) {
  if (type == kModFc) return FC_DEF.state == 1 ? kDestFc : -1;
  if (type == kModNet0 || type == kModNet0 + 1) return kNetDef[type - kModNet0]->state == 1 ? kDestNet + type - kModNet0 : -1;
  if (type < kModUs0 || type > kModUs0 + 2) return -1;
  const int port = type - kModUs0 + 1;
  UsartConfig c{};
  if (kUsDef[port - 1]->state != 1 || !us_get_config(port, &c)) return -1;
  return c.state == 1 ? port - 1 : -1;
}

bool Send(int dest, const IOMConfig& job) {
  if (dest == kDestFc) return send_fc_module(&job) == 1;
  if (dest >= kDestNet) return send_net_module() == 1;
  return send_us_module(dest + 1, &job) == 1;
}

// The countdown after its pass: one pass less towards the next due one, cut to the period.
void Tick(u32& countdown, u32 period) {
  if (period == kScanNever) return;
  if (countdown > 0) --countdown;
  if (countdown > period) countdown = period;
}

// Entries before the end marker, at most the whole table.
int Count(const IOMConfig* table) {
  int n = 0;
  while (n < kModTableNum && SharedGet8(&table[n].module_type) != kModNone) ++n;
  return n;
}

}  // namespace

void scan_pass(ScanState& st) {
  const IOMConfig* table = IOM_PARA_ADDR;
  if (!table) return;
  const int n = Count(table);
  for (int i = 0; i < n; ++i) {
    const IOMConfig job = mod_entry_load(&table[i]);
    const u32 period = read_scan_time(job.scan_time);
    const int d = Dest(job.module_type);
    if (d >= 0 && st.countdown[i] == 0) {
      int& p = st.held[d];
      if (p < 0 || p >= n || SharedGet8(&table[p].module_type) != job.module_type || st.countdown[p] != 0) p = i;
      if (p == i) {
        if (Send(d, job)) st.countdown[i] = period;
        p = (i + 1) % kModTableNum;
      }
    }
    Tick(st.countdown[i], period);
  }
}

void scan_extra_pass(ScanExtraState& st) {
  const IOMConfig* table = IOM_EXTRA_PARA_ADDR;
  if (!table || FC_DEF.state != 1) return;
  const int n = Count(table);
  for (int i = 0; i < n; ++i) {
    const IOMConfig job = mod_entry_load(&table[i]);
    const u32 period = read_scan_time(job.scan_time);
    if ((job.module_type == kModExtra || job.module_type == kModExtraB) && st.countdown[i] == 0) {
      if (SharedGet8(&IOM_EXTRA_ID) == 0 || SharedGet8(&IOM_EXTRA_NUM) == 0) return;
      // The pointer compares the job table's entry at its index with this entry.
      const bool stays = st.held >= 0 && IOM_PARA_ADDR &&
                         SharedGet8(&IOM_PARA_ADDR[st.held].module_type) == kModExtra && job.module_type == kModExtraB;
      if (!stays) st.held = i;
      // Offered once per pass: a full ring is tried again on the next pass, never in a loop.
      if (st.held == i && send_fc_module(&job) == 1) st.countdown[i] = period;
    }
    Tick(st.countdown[i], period);
  }
}
