// The online-protocol listener of one Ethernet interface: TCP on base port + 1, on the network
// tasks' skeleton (task/net_task.h). The first connection while no link owns the online session
// takes it; its bytes go into the kernel's receive ring as whole blocks of the block transport,
// and this task sends the kernel's queued replies on it without ever waiting. Any further
// connection, on either interface, is closed at once while the session is owned.
//
// A connection that owns the session without a login loses it, and is closed, after
// kVexaLoginIdle without a byte from its peer, so that nobody holds the session by connecting and
// saying nothing. A connection whose peer stops reading is closed when the kernel drops its
// session for the replies piling up.
//
// The earlier board differs in its rules (legacy/task/vexa_recv_rules.cpp): a connection takes
// the session also from a serial port that owns it, any connection is closed after 60 s without a
// byte from its peer, logged in or not, and the listener reports what it receives on standard
// output.
#pragma once
#include <atomic>
#include <chrono>

#include <span>

#include "oem/generation.h"
#include "oem/v24/vexa_link.h"
#include "task/net_frame.h"
#include "task/net_task.h"

// The socket of the online session when a TCP link owns it, else 0 (one for both interfaces).
extern std::atomic<int> vexa_tcp_link_fd;

constexpr std::chrono::milliseconds kVexaLoginIdle{kLegacyGeneration ? 60000 : 30000};

// The session socket is probed every probe_every quiet waits, whatever the traffic.
struct VexaRecvTask : NetTask {
  explicit VexaRecvTask(int iface);
  ~VexaRecvTask() override;

  std::chrono::milliseconds login_idle = kVexaLoginIdle;  // tests shorten it

  u32 session = 0;      // the online session this listener's link owns, 0 none
  int fd = 0;           // its socket, 0 none
  tVexaEventLink wake;  // the kernel's wake-up when replies wait
  VexaTxPipe out;
  bool want_out = false;  // the socket is watched for room
  std::chrono::steady_clock::time_point heard{};  // the peer's last byte (or the accept)
  NetRxBuf in;
  VexaFramer framer;

 private:
  const char* EpollError() const override;
  bool OpenSockets(const tNetBind& b, bool first) override;
  void CloseSockets() override;
  void Take(int conn) override;
  void OnEvent(u64 tag, u32 events) override;
  void Probe() override;
  void AfterPass() override;

  static constexpr u64 kTagSession = kTagTask;
  static constexpr u64 kTagWake = kTagTask + (1ull << 32);
  // The listener on base port + 1; false (logged) when it cannot be opened.
  bool OpenListener(const tNetBind& b, bool first);
  // Bytes just received from the session's peer.
  void Trace(std::span<const u8> bytes);
  void OnSession(u32 events);
  void Flush();
  void Release();
};

// Thread body; the argument is the interface number (0 or 1) as a pointer value. Any other value
// ends the thread at once.
void* vexa_recv_task(void* arg);
