// A programming-system client for tests: builds the blocks and commands of the online protocol,
// sends them, reads the acknowledges and the receipt frames, and splits receipts into records.
//
// It speaks over a PgLink: in-process through the kernel's byte channel (PgLoopback, which runs
// kernel passes while it waits for an answer) or over TCP (PgTcpLink).
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lzs/lzs_types.h"

using Bytes = std::vector<u8>;

// code, parameter size (u8; u16 for 177 and 178), parameters.
Bytes PgCommand(u8 code, const Bytes& params = {});
// One block: 4 bytes 0, u16 length, flags (low nibble 0xF on the last block; with `extra` the high
// nibble announces one extra byte 0xEE before the data), the data.
Bytes PgBlock(const Bytes& data, bool last = true, bool extra = false);
// A message as blocks of at most `maxData` data bytes each (0: one block).
std::vector<Bytes> PgBlocks(const Bytes& message, size_t maxData = 0);

struct PgFrame {
  u8 type = 0;  // 3 receipt, 2 data
  Bytes data;
};
struct PgReceipt {
  u8 result = 0;
  Bytes records;  // everything behind the 3-byte header
  // The records one by one; a record of unknown code or cut short ends the list with the rest.
  std::vector<Bytes> Split() const;
  // The first record of `code`, if any.
  std::optional<Bytes> Find(u8 code) const;
};
// The receipt in a frame of type 3 whose length field matches; none otherwise.
std::optional<PgReceipt> PgParseReceipt(const PgFrame& f);

struct PgLink {
  std::function<bool(const u8*, size_t)> write;
  std::function<bool(u8*, size_t)> read;  // exactly n bytes, false when they do not come
};

struct PgClient {
  explicit PgClient(PgLink l) : link(std::move(l)) {}

  // Sends a message as blocks, each followed by its acknowledge; false when one is missing.
  bool SendMessage(const Bytes& message);
  std::optional<PgFrame> ReadFrame();
  // A command and its receipt.
  std::optional<PgReceipt> Call(u8 code, const Bytes& params = {});
  // Login with the programming system's version (major, minor, revision).
  std::optional<PgReceipt> Login(u8 major = 1, u8 minor = 0, u8 revision = 0);

  PgLink link;
  size_t maxBlock = 0;  // data bytes per block, 0: one block per message
  // Called after each acknowledged block of SendMessage with the data bytes it carried.
  std::function<void(size_t)> sent;
};

// The kernel's byte channel in-process: takes the online session as `port`, takes what the kernel
// queues for it at once (its wake-up runs on the kernel thread), and runs `pump` (one kernel pass;
// vexa_pass by default) while a read waits, at most `maxPasses` times per read.
struct PgLoopback {
  explicit PgLoopback(int port = 1, std::function<void()> pump = nullptr);
  ~PgLoopback();
  PgLoopback(const PgLoopback&) = delete;
  PgLoopback& operator=(const PgLoopback&) = delete;

  PgLink Link();
  // Bytes the kernel has sent and no read has taken.
  Bytes Take();
  // Takes the session (again) as `port`: the session id, 0 when another link owns it.
  u32 Claim(int port);
  void Release();

  u32 session = 0;
  int maxPasses = 50;
  bool stalled = false;     // the peer reads nothing: the kernel's output stays queued
  bool failFrames = false;  // frames are lost on the way; one-byte acknowledges still arrive
  std::function<void()> pump;
  std::mutex m;
  std::deque<u8> out;
};

// Takes the online session as `port` for a link that drops whatever the kernel queues for it
// (download drivers, fuzzing, benchmarks). The session id, 0 when another link owns the session.
u32 PgDiscardClaim(int port);

// A TCP connection to `host` (an IPv4 address or a host name); connecting and reads give up after
// `timeoutMs` without an answer.
struct PgTcpLink {
  PgTcpLink(const char* host, u16 port, int timeoutMs = 5000);
  ~PgTcpLink();
  PgTcpLink(const PgTcpLink&) = delete;
  PgTcpLink& operator=(const PgTcpLink&) = delete;
  bool Connected() const { return fd >= 0; }
  PgLink Link();

  int fd = -1;
  int timeoutMs;
  // Why the connection could not be made, or why the last read or write failed, in words:
  // "connection refused", "host unreachable", "unknown host", "no answer within 5000 ms",
  // "connection closed by the controller", ...
  std::string fault;
};

// Reads up to `n` bytes from `fd` within `timeoutMs` (a signal does not cut the wait short): the
// count, 0 when the peer closed, -1 with errno set on an error, -2 when the time ran out.
long PgReadSome(int fd, u8* p, size_t n, int timeoutMs);
