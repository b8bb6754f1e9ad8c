// One online session of the client. Every command goes through it; it notes what each receipt
// reports beside the command's own answer (the mode word, a breakpoint reached, the kernel that
// answers a login), says in words why an answer did not come, and keeps the session alive while
// the client only waits (the controller ends a session that is silent for 15 seconds).
#pragma once
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <optional>
#include <string>
#include <utility>

#include "tools/testkit/pgclient.h"
#include "tools/testkit/pgservices.h"

// Set by Ctrl-C. A watch, a wait or a pause ends at it (and takes it back) and the session goes on
// with the next command; during any other command it ends the session after that command. A
// second Ctrl-C before the first is taken ends the client at once.
extern std::atomic<bool> g_pgInterrupted;
void PgCatchInterrupt();

struct Session {
  Session(PgClient& client, const std::string& linkFault) : pg(client), fault(linkFault) {}

  std::optional<PgReceipt> Call(u8 code, const Bytes& params = {});
  std::optional<PgReceipt> Login();
  // What a receipt reports beside its answer.
  void Note(const PgReceipt& r);
  // Why the last exchange failed: "no answer within 5000 ms", "no answer (connection closed by the
  // controller)".
  std::string Failure() const;
  // The link is gone, not just slow.
  bool Lost() const;
  // "NAME: RESULT (NUMBER TEXT)DETAILS", and a note of an error the receipt says is registered;
  // "NAME: no answer ..." when there is none. True for result 0.
  bool Report(const std::string& name, const std::optional<PgReceipt>& r, const std::string& details = "");
  // Sends a harmless command when the session has been silent for a few seconds.
  void KeepAlive();
  // Waits up to `ms` (or until Ctrl-C), keeping the session alive.
  void Wait(unsigned long ms);

  enum class Poll { done, timeout, interrupted, failed };
  // Data requests (command 32) until `want(receipt)` says it has what it waits for, `ms` have
  // passed (0: no limit) or Ctrl-C.
  template <typename Want>
  Poll PollData(unsigned long ms, Want want);

  PgClient& pg;
  const std::string& fault;
  PgKernel kernel = PgKernel::current;
  bool loggedIn = false;
  std::optional<u32> mode;
  bool halted = false;                // a breakpoint was reached and the task was not sent on since
  std::optional<Bytes> breakReport;   // a breakpoint record not yet shown
  // Code segments as they were before this session set a breakpoint in them, by program and
  // segment: a halt shows the instruction that the breakpoint's patch hides.
  std::map<std::pair<u16, u16>, Bytes> code;
  std::chrono::steady_clock::time_point lastCall = std::chrono::steady_clock::now();
};

constexpr u8 kPgCmdRequestData = 32;
constexpr u16 kPgRequestAll = 2176;
constexpr int kPgPollMs = 20;

template <typename Want>
Session::Poll Session::PollData(unsigned long ms, Want want) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto r = Call(kPgCmdRequestData, {u8(kPgRequestAll), u8(kPgRequestAll >> 8)});
    if (!r) return Poll::failed;
    if (want(*r)) return Poll::done;
    if (g_pgInterrupted.exchange(false)) return Poll::interrupted;
    if (ms && std::chrono::steady_clock::now() > end) return Poll::timeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPgPollMs));
  }
}
