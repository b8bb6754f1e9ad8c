/*
 * Runs the master side of a serial port: a transmit thread takes queued jobs one at a time, sends
 * each as a request and, for RTU, waits for the reply. The reply arrives on the port's receive
 * thread, which hands it over through a per-port exchange guarded by a mutex and a condition
 * variable. The exchange must be opened before the request is sent and is closed when the wait
 * ends. The result goes into the job's table entry and the port's system error bit.
 */
#include "legacy/task/us_tx_task.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/modbus.h"
#include "common/module.h"
#include "common/shared_bytes.h"
#include "common/sys_err.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/timer_task.h"
#include "task/us_rx_task.h"
#include "task/us_rx_wait.h"
#include "task/us_tx.h"

namespace {

constexpr int kPorts = 3;

struct Exchange {
  std::mutex mut;
  std::condition_variable us_cond;
  bool open = false;
  bool answered = false;
  IOMConfig us_module{};
};
Exchange exchange_l[kPorts];

bool ValidPort(int port) { return port >= 1 && port <= kPorts; }

// Leaves out `state` and `err_count`: RecordOutcome changes them in the table, so a job copied
// earlier would no longer match its own entry.
bool SameJob(const IOMConfig& a, const IOMConfig& b) {
  return a.module_type == b.module_type && a.module_address == b.module_address && a.signal_type == b.signal_type &&
         a.scan_time == b.scan_time && LeGet16(a.d_address) == LeGet16(b.d_address) &&
         LeGet16(a.s_address) == LeGet16(b.s_address) && LeGet16(a.reg_num) == LeGet16(b.reg_num);
}

// The job's own entry: the first entry before the table's end marker that equals it. The scan
// task reads the table meanwhile, so every field is read and written with one atomic access.
void RecordOutcome(const IOMConfig& job, bool answered) {
  IOMConfig* table = IOM_PARA_ADDR;
  if (!table) return;
  for (int i = 0; i < kModTableNum; ++i) {
    const IOMConfig e = mod_entry_load(&table[i]);
    if (e.module_type == kModNone) return;
    if (!SameJob(e, job)) continue;
    if (answered) {
      SharedSet8(&table[i].state, 0);
    } else {
      SharedSet8(&table[i].state, 1);
      // Wraps to 0 after 65535.
      SharedSet16(table[i].err_count, u16(SharedGet16(table[i].err_count) + 1));
    }
    return;
  }
}

u32 MasterBit(int port) { return kSysErrUs1 << (port - 1); }

}  // namespace

void us_exchange_open(int port, const IOMConfig& job) {
  if (!ValidPort(port)) return;
  Exchange& x = exchange_l[port - 1];
  std::lock_guard<std::mutex> lk(x.mut);
  x.us_module = job;
  x.open = true;
  x.answered = false;
}

bool us_exchange_reply(int port, std::span<const u8> reply) {
  if (!ValidPort(port) || reply.empty()) return false;
  Exchange& x = exchange_l[port - 1];
  {
    std::lock_guard<std::mutex> lk(x.mut);
    // Refuses a reply after the wait has ended, a second one to the same request, and one from
    // another module address.
    if (!x.open || x.answered || reply[0] != x.us_module.module_address) return false;
    // Runs under the lock, so the waiting thread cannot return, nor a new job replace `us_module`,
    // before the reply is processed.
    rtu_master_rx(reply, x.us_module);
    x.answered = true;
  }
  x.us_cond.notify_one();
  return true;
}

bool us_exchange_wait(int port, unsigned ms) {
  if (!ValidPort(port)) return false;
  Exchange& x = exchange_l[port - 1];
  std::unique_lock<std::mutex> lk(x.mut);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The predicate is checked first, so a reply that came during the send ends the wait at once.
  x.us_cond.wait_until(lk, until, [&x] { return x.answered; });
  x.open = false;
  return x.answered;
}

int us_tx_pass(int port) {
  UsartConfig cfg{};
  IOMConfig job{};
  if (!ValidPort(port) || !us_get_config(port, &cfg)) {
    // Keeps the endless loop of us_tx_task from spinning while the port has no settings.
    sleep_ms(kUsTxIdleMs);
    return kUsTxIdle;
  }
  // An empty ring is waited on: the task sleeps until a job is queued, and takes it at once.
  if (!recv_us_module(port, &job) && !(wait_us_module(port, kUsTxIdleMs) && recv_us_module(port, &job)))
    return kUsTxIdle;
  u8 req[2 * (7 + 255 + 1) + 3];  // the longest ASCII request
  if (cfg.protocol == kUsProtoRtu) {
    const std::size_t len = rtu_master_tx(req, job);
    bool answered = false;
    if (len) {
      // Opened before sending, since the reply can arrive before us_tx returns.
      us_exchange_open(port, job);
      us_tx(port, req, int(len));
      // The time counts from the return of us_tx: with `time_out` 20 and `duplex` 1, the line is
      // held 100 ms, then up to 200 ms are waited here.
      answered = us_exchange_wait(port, LeGet16(cfg.time_out) * 10u);
    }
    // A job that gave no request (`len` 0) is recorded as unanswered too, without any wait.
    RecordOutcome(job, answered);
    if (answered) {
      sys_err_clear(MasterBit(port));
      return kUsTxAnswered;
    }
    sys_err_report(MasterBit(port));
    return kUsTxTimeout;
  }
  if (cfg.protocol == kUsProtoAscii) {
    const std::size_t len = us_asc_master_tx(req, job);
    us_tx(port, req, int(len));
    return kUsTxSent;
  }
  return kUsTxDropped;
}

void* us_tx_task(void* arg) {
  const int port = int(reinterpret_cast<std::intptr_t>(arg));
  if (!ValidPort(port)) return nullptr;
  for (;;) us_tx_pass(port);
}
