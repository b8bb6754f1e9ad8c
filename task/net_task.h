// The skeleton the network channel tasks of an interface share (Modbus, online protocol, DNP3):
// an epoll set with one TCP listener on the interface's address, a pass of one wait for events,
// the connections a quiet wait lets the task probe, and the check of the settings in force, on
// which the task rebuilds its sockets when the address or base port changed.
//
// A task derives from NetTask, opens its own sockets in OpenSockets (its listener through Listen)
// and serves its connections in the hooks; the thread body runs Open once and Pass forever.
// Every accepted connection gets the same TCP keepalive settings, so that a peer that vanished
// without closing (a crashed or unplugged PC) is dropped within about 75 s.
#pragma once
#include <chrono>

#include "task/net_conn.h"
#include "task/net_iface.h"

// Keepalive of every accepted connection: first probe after 60 s of silence, then every 5 s, and
// the connection is dropped after 3 unanswered probes.
constexpr int kNetKeepIdle = 60, kNetKeepIntvl = 5, kNetKeepCnt = 3;
void net_keepalive(int fd);

struct NetTask {
  NetTask(int iface, int wait_ms, int max_events);
  virtual ~NetTask();
  NetTask(const NetTask&) = delete;
  NetTask& operator=(const NetTask&) = delete;

  // The epoll set and the sockets on the settings in force. False when the thread has to end: no
  // epoll set, or the task cannot run without its sockets and they could not be opened.
  bool Open();
  // One wait of up to wait_ms for events and their handling; after a quiet wait the connections
  // are probed every probe_every quiet waits; the settings are checked after a quiet wait and at
  // least once a second.
  void Pass();

  const int iface;
  int wait_ms;
  int probe_every = 60;

  int epfd = -1, listener = -1;
  tNetBind bound;
  bool broken = false;  // the last rebuild failed: it is tried again at the next check
  int quiet = 0;        // quiet waits counted towards the next probe
  bool accept_more = false;  // the last accept drain stopped at its bound
  std::chrono::steady_clock::time_point checked{};

 protected:
  // Tags of the epoll events: the listener's, and those from kTagTask on for the task's own.
  static constexpr u64 kTagListener = 1ull << 32;
  static constexpr u64 kTagTask = 2ull << 32;
  static constexpr int kAcceptMax = 16;  // connections taken per drain before the others' turn

  // The task's messages and rules.
  virtual const char* EpollError() const = 0;  // logged when the epoll set cannot be made
  bool needs_sockets = false;  // the thread ends when its sockets cannot be opened at start-up
  bool probe_in_a_row = false;  // only quiet waits in a row count towards a probe

  // Opens the task's sockets on `b` (at start-up when `first`), logging what fails; true when
  // the task can serve.
  virtual bool OpenSockets(const tNetBind& b, bool first) = 0;
  // Closes the task's connections and sockets other than the listener (closed before this).
  virtual void CloseSockets() = 0;
  // A new connection: keeps it (watching it) or closes it.
  virtual void Take(int fd) = 0;
  // An event with one of the task's own tags.
  virtual void OnEvent(u64 tag, u32 events) = 0;
  // The zero-length probe of every connection; those whose probe fails are closed.
  virtual void Probe() = 0;
  // Sockets other than the listener that an edge-triggered drain left behind: true when one did,
  // and Drain takes more of what they hold.
  virtual bool Behind() const { return false; }
  virtual void Drain() {}
  // Runs at the end of every pass, whatever the wait brought.
  virtual void AfterPass() {}

  // Makes the bound socket `fd` (or -1) the listener; false (nothing open) when that fails.
  bool Listen(int fd, int backlog);
  void AcceptAll();

 private:
  static constexpr int kMaxEvents = 16;
  const int max_events_;  // events taken per wait, at most kMaxEvents
  void CheckSettings();
};
