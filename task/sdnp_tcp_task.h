// The DNP3 listener of one Ethernet interface: TCP on base port + 5 for up to 10 masters, kept
// only while the DNP3 channel runs on this interface. Each connection's byte stream is cut into
// DNP3 link frames; each whole frame goes into the DNP3 receive ring, and its addresses record
// which connection carries that master (dnp3/sdnp_ring.h).
#pragma once
#include <atomic>
#include <chrono>

#include "dnp3/sdnp_ring.h"
#include "task/net_conn.h"
#include "task/net_iface.h"

// The DNP3 client sockets of each interface; a value below 1 marks a free slot.
extern std::atomic<int> sdnp_tcp_link_fd[2][kSdnpLinks];

struct SdnpClient {
  int fd = -1;
  NetRxBuf in;
};

struct SdnpTcpTask {
  explicit SdnpTcpTask(int iface);
  ~SdnpTcpTask();
  SdnpTcpTask(const SdnpTcpTask&) = delete;
  SdnpTcpTask& operator=(const SdnpTcpTask&) = delete;

  // False when the thread has to end (no epoll set).
  bool Open();
  void Pass();

  int iface;
  int wait_ms = 600;
  int probe_every = 60;

  int epfd = -1, listener = -1;
  tNetBind bound;
  bool broken = false;
  SdnpClient clients[kSdnpLinks];
  int timeouts = 0;
  bool accept_more = false;
  std::chrono::steady_clock::time_point checked{};

 private:
  bool OpenListener(const tNetBind& b, bool first);
  void AcceptAll();
  void OnClient(int slot);
  void Drop(int slot);
  void CheckSettings();
};

// Thread body; the argument is the interface number (0 or 1) as a pointer value. Any other value
// ends the thread at once.
void* sdnp_tcp_task(void* arg);
