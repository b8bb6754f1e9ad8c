// The one pending pass-through of a configuration frame to an extension module (`fc_buf`): a
// network or serial channel hands the frame over, the extension-bus task sends it to the module
// and returns the module's answer, and a network channel waits for that answer.
//
// The record is held under one lock, and each request carries a number of its own. A channel
// claims the record, fills every field and then queues the job that carries it; the bus task
// takes the request (`state` 2), and answers only a request that is still the pending one. A
// network channel waits at most 99 x 10 ms for its answer; when it gives up, its request is
// withdrawn, so a late answer of the bus task finds it gone and is dropped. A channel that finds
// another request pending waits as long for it, and when that one does not end in time, it is
// withdrawn and the new frame is not queued either.
#pragma once
#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

constexpr std::size_t kFcBufSize = 512;  // request and reply room of one pass-through
constexpr int kFcPassWaitMs = 990;       // 99 waits of 10 ms

// Sources of a pass-through.
enum : u8 { kFcSrcEth0 = 1, kFcSrcEth1 = 2, kFcSrcUs1 = 3 };  // serial ports 1-4: 3-6
enum : u8 { kFcProtoSerial = 0, kFcProtoTcp = 1, kFcProtoUdp = 2 };

// Hands a configuration frame for extension module `target` on: the frame as received (RTU form
// with its check bytes from a serial line or UDP; from TCP the frame from its MBAP header on, which
// must hold the 8 header bytes of the configuration frame), `src_port` and `net_protocol` as above.
// Queues the carrying job (type 0xFA) at the head of the extension-bus ring. False when nothing was
// queued: a frame too short or longer than the request room minus its check, or an earlier
// pass-through that did not end in time. The calling thread's request is the one fc_pass_wait
// waits for. (The service behind modbus_services.exter_tx.)
bool exter_tx(std::span<const u8> frame, u8 target, u8 src_port, u8 net_protocol);

// The bus's own time-out for a module's silence, in ms: a channel waits at least this long and a
// little more (kFcPassWaitMargin) for an answer or for an earlier pass-through, so it never gives up
// on an exchange the bus still runs. 0 (the default) leaves the channels' waits as given.
constexpr int kFcPassWaitMargin = 100;
void fc_pass_set_bus_wait(int ms);
// The wait of a channel that asks for `wait_ms`, lengthened as above.
int fc_pass_wait_ms(int wait_ms = kFcPassWaitMs);

// For a network channel, after exter_tx: waits for the answer to this thread's last request and
// copies it into `out`; its length, or 0 when there is none (the module failed or did not answer
// in time: the request is then withdrawn).
std::size_t fc_pass_wait(std::span<u8> out, int wait_ms = kFcPassWaitMs);

// The bus task's side. A request it has taken: the bytes to send the module (the configuration
// frame from its station byte on, without check bytes), where the answer goes, and its number.
struct FcPassRequest {
  u8 data[kFcBufSize];
  std::size_t len = 0;
  u8 src_port = 0;
  u8 net_protocol = 0;
  u8 salve_id = 0;  // the target module
  u8 mbap[4]{};     // TCP: transaction and protocol identifiers of the request
  u32 ticket = 0;
};
// Takes the pending request (`state` 1 to 2). False when none is pending.
bool fc_pass_take(FcPassRequest& req);
// Ends request `ticket`: with `reply` (the answer rebuilt for a network requester) or empty for a
// failure. The record is free afterwards. False when the request is no longer the pending one (its
// requester gave up): the answer is dropped.
bool fc_pass_finish(u32 ticket, std::span<const u8> reply);

// `state` of the record: 0 free, 1 queued, 2 taken by the bus task.
u8 fc_pass_state();
// The number of extension-module entries, as the configuration service last set it.
void fc_pass_set_salve_num(u8 n);
u8 fc_pass_salve_num();
