// The master of the earlier board's serial ports 1-3 runs on two threads per port: the transmit
// task sends each job of the port's ring and waits for the reply, which the port's receive task
// assembles, stores and reports (legacy/task/us_rx_task). Their meeting point is the port's
// exchange: the job under way (`us_module`), a flag that its reply came, the port's mutex
// (`mut0`-`mut2`) and condition variable (`us_cond0`-`us_cond2`).
//
// The exchange is opened before the request is sent and the reply's flag is set under the mutex,
// so a reply that comes before the transmit task starts waiting still counts, and a wake-up
// without the flag does not.
#pragma once
#include <span>

#include "common/iom_config.h"
#include "lzs/lzs_types.h"

// --- The exchange of a port (1-3) ----------------------------------------------------------------

// Transmit task: `job` is under way; no reply has come yet.
void us_exchange_open(int port, const IOMConfig& job);
// Receive task: a whole RTU reply with a good check. While an exchange is open and the reply comes
// from its job's slave (first byte the job's `module_address`), the reply is stored for the job
// (rtu_master_rx), the exchange is marked answered and the transmit task woken. True when taken.
bool us_exchange_reply(int port, std::span<const u8> reply);
// Transmit task: waits until the reply came or `ms` milliseconds passed on the monotonic clock,
// then closes the exchange. True when the reply came.
bool us_exchange_wait(int port, unsigned ms);

// --- The transmit task ---------------------------------------------------------------------------

// What one pass of the transmit task did.
enum UsTxPass : int {
  kUsTxIdle,      // no job came to the ring within kUsTxIdleMs
  kUsTxAnswered,  // RTU: the job's slave answered and the reply was stored
  kUsTxTimeout,   // RTU: no reply in time (or the job has no request form)
  kUsTxSent,      // ASCII: the request was sent; replies are not awaited
  kUsTxDropped,   // another protocol: the job was dropped
};
constexpr int kUsTxIdleMs = 1000;

// One pass of port `port`'s transmit task: the next job of the port's ring, by the port's protocol.
// The outcome of an RTU job goes to the job's own entry of the job table (answered: `state` 0;
// no reply: `state` 1 and one more in `err_count`) and to the port's bit of the error word (port 1
// 0x100, port 2 0x200, port 3 0x400: set and counted in Sys_Err_Save on a time-out, cleared by an
// answer).
int us_tx_pass(int port);

// Thread body; the argument is the port number itself. Ports outside 1-3 end the thread at once.
void* us_tx_task(void* arg);
