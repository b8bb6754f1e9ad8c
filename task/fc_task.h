// The extension-bus task `can_tx_task`: the bus master. It takes the jobs of the extension-bus
// ring (common/module.h) one at a time: a module job becomes a request of the bus form
// (fc_modbus_command), a pass-through job (0xFA) the configuration frame a channel handed over
// (task/fc_pass.h). A request goes out in segments of 8 bytes, each after the module asks for it,
// and the reply comes back the same way:
//
//   identifier  direction          content
//   a           master -> module   first request segment (fewer than 8 bytes: the last)
//   0x4FE       module -> master   asks for the next request segment
//   0x200 + a   master -> module   next request segment (fewer than 8 bytes, possibly none: the last)
//   0x0FE       module -> master   first reply segment
//   0x400 + a   master -> module   remote frame: asks for the next reply segment
//   0x2FE       module -> master   next reply segment
//
// where a is the module's address; requests and replies end with CRC16, high byte first. A reply
// with a good check is stored in the register space (fc_modbus_save) or, for a pass-through,
// returned to the channel that asked. Each wait for a frame lasts at most `wait_ms`; silence, an
// error frame, an unexpected identifier, a failed send or a bad check fail the exchange. Outcomes
// go into the job's table entry and the bus bit of the error word.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

#include "common/iom_config.h"
#include "init/sys_para.h"
#include "lzs/lzs_types.h"
#include "task/fc_pass.h"

constexpr std::size_t kFcRxSize = 512;  // a reply is cut to this
constexpr std::size_t kFcRxGrow = 504;  // appending stops growing the reply beyond this

// The bus task's record.
struct FcModel {
  u8 flag = 0;  // 1 = open
  std::atomic<bool> running{false};
  u8 id = 0;
  int sock_fd = -1;
  u16 protocol_len = 0;  // length of the request in tx_buf
  u16 real_tx_len = 0;   // bytes of it sent so far
  u8 rx_sign = 0;        // 1 = the reply is complete
  u16 size = 0;
  std::unique_ptr<u8[]> tx_buf;
  FcConfig config{};  // the bus settings, read once when the task starts
  int wait_ms = 1000;
  pthread_t thread{};
};
using pfcmodel_t = FcModel*;
extern pfcmodel_t can_fd;

// Opens the bus task of bus `id` with a `txbuf_size`-byte request buffer: the socket, then the
// thread (joinable). The record, or null when anything fails (nothing is left behind).
pfcmodel_t fc_task_open(int id, int txbuf_size);
// Stops the thread, closes the socket and frees the record.
void fc_task_close(pfcmodel_t m);
// Thread body; the argument is the record.
void* can_tx_task(void* arg);

// Brings the extension bus up at start-up with the block's settings (fc_open of can0), and down.
void fc_device_init();
void fc_device_release();

// What one pass of the bus task did.
enum FcPass : int {
  kFcPassIdle,      // the bus is not in use, or no job waited
  kFcPassAnswered,  // an exchange ended with a good reply
  kFcPassFailed,    // an exchange failed
  kFcPassDropped,   // a job that is not run: a pass-through nobody waits for any more, or the
                    // bus's protocol is not the segmented one
};
// The reply being assembled.
struct FcReply {
  u8 buf[kFcRxSize];
  std::size_t len = 0;
};
// Identifiers of the module's frames.
enum : u32 { kFcIdReplyFirst = 0x0FE, kFcIdReplyNext = 0x2FE, kFcIdAskNext = 0x4FE };
// What a received frame asks of the master.
enum FcRxStep {
  kFcRxDone,        // a reply segment of fewer than 8 bytes: the reply is complete
  kFcRxAskReply,    // a reply segment of 8 bytes: ask for the next one (remote frame 0x400 + a)
  kFcRxAskRequest,  // the module asks for the next request segment
  kFcRxBad,         // an identifier that has no place in an exchange: it fails
};
// The reply assembly: takes one received frame (`id`, at most 8 data bytes). A first segment starts
// the reply anew; a next segment is appended, once the reply holds more than 504 bytes over its
// 504th; so the reply never exceeds 512 bytes.
FcRxStep fc_reply_frame(FcReply& reply, u32 id, std::span<const u8> data);

// One pass: takes the next job and runs its exchange, assembling the reply in `reply`. While the
// ring is empty the pass waits for a job, at most kFcIdleWaitMs (so that a stop is seen).
int can_tx_pass(FcModel& m, FcReply& reply);
constexpr int kFcIdleWaitMs = 100;

// Builds the request of a job (or of the taken pass-through `pass`), with its check bytes, into
// the request buffer and sends the first segment to the module. 0, or -1 when there is no request
// or the send failed.
int master_send_start(FcModel& m, const IOMConfig& job, const FcPassRequest* pass);

// A module's reply (`reply`, check bytes included) rebuilt for the requester of `req`: for TCP the
// request's transaction and protocol identifiers, the length, the reply without its check with its
// first byte the module's address; for UDP the reply with byte 2 the module's address and fresh
// check bytes; for a serial port the reply with byte 0 the module's address and fresh check bytes.
// The length in `out`; 0 when it does not fit, or for a reply of fewer than 5 bytes.
std::size_t net_cfg_link(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out);
std::size_t us_cfg_link(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out);
constexpr std::size_t kFcLinkMin = 5;  // a reply whose address bytes lie before its check
// The TCP form alone (shared by both boards).
std::size_t fc_tcp_link(const FcPassRequest& req, std::span<const u8> reply, std::span<u8> out);

// Copies the block's bus settings out or in; nothing happens for a negative `fd`.
void fc_get_config(int fd, FcConfig* config);
void fc_set_config(int fd, const FcConfig* config);
