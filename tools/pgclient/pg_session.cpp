/*
 * Carries commands to the controller and keeps the client's picture of it up to date. Call and
 * Login both stamp lastCall and hand the receipt to Note, which picks out the mode word and any
 * breakpoint record. KeepAlive measures silence from that stamp, and Wait calls it between short
 * sleeps. Ctrl-C only raises a flag, which the waiting loops take back.
 */
#include "tools/pgclient/pg_session.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/pgclient/pg_text.h"

std::atomic<bool> g_pgInterrupted{false};

namespace {

constexpr u8 kCmdLogout = 2, kCmdPlcVer = 9, kCmdGo = 165, kCmdStepIn = 166, kCmdStepOut = 167,
             kCmdStepOver = 168;
constexpr u8 kRecMode = 1, kRecError = 2, kRecBreak = 11;
constexpr auto kKeepAlive = std::chrono::seconds(5);

// The exchange returns the old value, so a second signal finds the flag still set and leaves with
// 130, the shell's code for SIGINT. _exit may be called in a signal handler, exit may not.
void OnInterrupt(int) {
  if (g_pgInterrupted.exchange(true)) _exit(130);
}

}  // namespace

void PgCatchInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

// Records too short for the fields read are passed over; of several breakpoint records the last
// one stays.
void Session::Note(const PgReceipt& r) {
  for (const Bytes& rec : r.Split()) {
    if (rec.size() >= 5 && rec[0] == kRecMode) mode = LeGet32(rec.data() + 1);
    if (rec.size() >= 19 && rec[0] == kRecBreak) {
      breakReport = rec;
      halted = true;
    }
  }
}

std::optional<PgReceipt> Session::Call(u8 code, const Bytes& params) {
  lastCall = std::chrono::steady_clock::now();
  // Sent on, the task stands no longer (the receipt may already report the next halt).
  if (code == kCmdGo || code == kCmdStepIn || code == kCmdStepOut || code == kCmdStepOver) halted = false;
  auto r = pg.Call(code, params);
  if (!r) return r;
  Note(*r);
  // This comes after Note, so a breakpoint record in the logout's own receipt cannot leave the
  // session halted.
  if (code == kCmdLogout && r->result == 0) loggedIn = false, halted = false;
  return r;
}

std::optional<PgReceipt> Session::Login() {
  lastCall = std::chrono::steady_clock::now();
  auto r = pg.Login();
  if (!r) return r;
  Note(*r);
  if (r->result == 0) {
    loggedIn = true;
    kernel = PgKernelOf(*r);
  }
  return r;
}

std::string Session::Failure() const {
  if (fault.empty()) return "no answer";
  return fault.starts_with("no answer") ? fault : "no answer (" + fault + ")";
}

// Relies on the wording of the fault: a text that starts with "no answer" is a timeout, any other
// text means a broken link.
bool Session::Lost() const { return !fault.empty() && !fault.starts_with("no answer"); }

bool Session::Report(const std::string& name, const std::optional<PgReceipt>& r, const std::string& details) {
  if (!r) {
    printf("%s: %s\n", name.c_str(), Failure().c_str());
    return false;
  }
  std::string text = PgResultText(r->result);
  printf("%s: %u%s%s%s\n", name.c_str(), r->result, text.empty() ? "" : (" (" + text + ")").c_str(), details.c_str(),
         r->Find(kRecError) ? " [error registered]" : "");
  return r->result == 0;
}

void Session::KeepAlive() {
  if (loggedIn && std::chrono::steady_clock::now() - lastCall >= kKeepAlive) Call(kCmdPlcVer);
}

// Sleeps at most 100 ms at a time, so that Ctrl-C and the keep-alive get their turn: 250 ms become
// about 100, 100 and 50. The flag is tested first, so even a wait of 0 takes back a pending
// Ctrl-C.
void Session::Wait(unsigned long ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!g_pgInterrupted.exchange(false) && std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(100)));
    KeepAlive();
  }
}
