#include "task/scan_task.h"

#include "common/shared_bytes.h"
#include "common/sys_err.h"
#include "drivers/board_def.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"

namespace {

constexpr int kDestFc = 4;
constexpr u32 kSysErrUsMasters = kSysErrUs1 | kSysErrUs2 | kSysErrUs3;
const UsartDefine* const kUsDef[4] = {&US0_DEF, &US1_DEF, &US2_DEF, &US3_DEF};

// Entries before the end marker, at most the whole table.
int Count(const IOMConfig* table) {
  int n = 0;
  while (n < kModTableNum && SharedGet8(&table[n].module_type) != kModNone) ++n;
  return n;
}

// Where a job of the job table goes, or -1 when it is not sent anywhere.
int Dest(u8 type) {
  if (type == kModFc) return FC_DEF.state == 1 ? kDestFc : -1;
  if (type < kModUs0 || type > kModUs0 + 3) return -1;
  const int port = type - kModUs0 + 1;
  UsartConfig c{};
  if (kUsDef[port - 1]->state != 1 || !us_get_config(port, &c)) return -1;
  return c.state == 1 ? port - 1 : -1;
}

bool Send(int dest, const IOMConfig& job) {
  return dest == kDestFc ? send_fc_module(&job) == 1 : send_us_module(dest + 1, &job) == 1;
}

// The countdown of one entry after its pass: it runs down by one towards the next due pass, and a
// countdown beyond the period (the code was shortened) is cut to the period.
void Tick(u32& countdown, u32 period) {
  if (period == kScanNever) return;
  if (countdown > 0) --countdown;
  if (countdown > period) countdown = period;
}

// Queues a due job unless an earlier refused job of its destination holds the place.
template <class Queue>
void Offer(u32& countdown, int& held, int i, u32 period, Queue queue) {
  if (countdown != 0 || (held >= 0 && held != i)) return;
  if (queue()) {
    countdown = period;
    held = -1;
  } else {
    held = i;
  }
}

}  // namespace

void scan_pass(ScanState& st) {
  for (int id = 1; id <= 4; ++id)
    if (kUsDef[id - 1]->state == 1) mod_trig_queue(id);
  const IOMConfig* table = IOM_PARA_ADDR;
  if (!table) return;
  const int n = Count(table);
  IO_MOD_MAX_NUM.store(u16(n));
  if (n == 0) sys_err_clear(kSysErrUsMasters);
  for (int d = 0; d < kScanDests; ++d)  // a held entry that has gone or changed holds nothing
    if (st.held[d] >= n || (st.held[d] >= 0 && Dest(SharedGet8(&table[st.held[d]].module_type)) != d))
      st.held[d] = -1;
  for (int i = 0; i < n; ++i) {
    const IOMConfig job = mod_entry_load(&table[i]);
    const u32 period = read_scan_time(job.scan_time);
    const int d = Dest(job.module_type);
    if (d >= 0) Offer(st.countdown[i], st.held[d], i, period, [&] { return Send(d, job); });
    Tick(st.countdown[i], period);
  }
}

void scan_extra_pass(ScanExtraState& st) {
  const IOMConfig* table = IOM_EXTRA_PARA_ADDR;
  if (!table) return;
  const int n = Count(table);
  FC_MAX_NUM.store(u16(n));
  if (n == 0) sys_err_clear(kSysErrCan);
  if (st.held >= n || (st.held >= 0 && SharedGet8(&table[st.held].module_type) == kModPass)) st.held = -1;
  for (int i = 0; i < n; ++i) {
    const IOMConfig job = mod_entry_load(&table[i]);
    const u32 base = read_scan_time(job.scan_time);
    const u32 period = base == kScanNever ? kScanNever : 5 * base;  // the sentinel is never multiplied
    if (FC_DEF.state == 1 && job.module_type != kModPass)
      Offer(st.countdown[i], st.held, i, period, [&] { return send_fc_module(&job) == 1; });
    Tick(st.countdown[i], period);
  }
}
