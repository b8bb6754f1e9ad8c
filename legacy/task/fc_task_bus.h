// The earlier board's extension-bus master: two threads on the bus device (legacy/drivers/fc_dev.h).
// `fc_tx_task` takes the jobs of the extension-bus ring (common/module.h) one at a time, sends the
// first request segment and waits; `fc_rx_task` reads every frame, assembles the reply, sends the
// further request segments and the remote frames the exchange needs, and ends the exchange. The
// segmentation and identifiers are those of the first program's bus (task/fc_task.h).
//
// The exchange state (`tx_frame`, `tx_buf`/`tx_num`/`tx_counter`, `tx_sign`, the job and the
// reply) is held under `fc_mut`, which is ready before either thread starts; `fc_cond` is
// signalled under it after every frame the receiver takes from the module and when an exchange
// ends. The sender waits for the exchange with a predicate: silence of `time_out` x 10 ms (bus
// settings) from the module fails the exchange, whether before the first frame or between two, so
// a module that stops in the middle of a reply does not hold the bus.
//
// With `protocol` 0 (free mode) no job is taken, and every frame the device delivers raises the
// interrupt event "FC_RX" for the IEC program. An outcome is written into the entry the job came
// from (fc_module_done), and the bus bit of the error word is set by a failure and cleared by
// every frame the module sends in order.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/iom_config.h"
#include "legacy/drivers/fc_dev.h"
#include "task/fc_pass.h"
#include "task/fc_task.h"

constexpr std::size_t kFcTxSize = 512;

struct FcBus {
  std::mutex fc_mut;
  std::condition_variable fc_cond;
  int fd = -1;                // the device the exchange writes to
  FcFrame tx_frame{};         // the last frame sent
  u8 tx_buf[kFcTxSize]{};     // the request being sent, check bytes included
  u16 tx_num = 0;             // its length
  u16 tx_counter = 0;         // bytes of it sent
  bool tx_sign = false;       // an exchange is under way
  u32 rx_count = 0;           // frames taken from the module (the sender's silence timer restarts)
  IOMConfig fc_module{};      // the job being served
  bool is_pass = false;       // it is a pass-through, `pass` its request
  FcPassRequest pass;
  FcReply reply;
  int outcome = kFcPassIdle;  // how the last exchange ended
  std::atomic<bool> running{true};
};
extern FcBus fc_bus;

// How free mode raises "FC_RX" (the kernel's interrupt trigger; a test may watch it instead).
extern u8 (*fc_rx_event)(const char* name);

// Thread bodies on `fc_bus` (the argument is unused); each prints "FC OPEN Error" and ends when the
// device is not open. They run while `fc_bus.running`.
void* fc_tx_task(void* arg);
void* fc_rx_task(void* arg);

// One pass of the sender: with the bus in use and in module protocol, takes the next job, starts
// its request and waits until the exchange ends. What it did (FcPass of task/fc_task.h).
int fc_tx_pass(FcBus& b);
// One pass of the receiver after the device `fd` became readable: reads one frame and acts on it.
void fc_rx_pass(FcBus& b, int fd);

// Builds the request of the job being served (the pass-through's bytes as received, or
// fc_modbus_command), appends its check bytes and sends the first min(length, 8) bytes with the
// module's address as identifier. 0, or -1 when there is nothing to send or the send failed.
// Called under fc_mut.
int fc_master_tx(FcBus& b);
// The remote frame that asks for the next reply segment: 0x400 + the low 8 bits of the last
// identifier sent, no data. Called under fc_mut.
int fc_tx_remote_frame(FcBus& b);
