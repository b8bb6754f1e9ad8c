// The Modbus network task of one Ethernet interface: Modbus UDP (RTU frames with CRC) on the
// base port and Modbus TCP on base port + 2 for up to 8 clients, with function 0x89 going to the
// configuration service through the codec.
//
// Every descriptor is non-blocking: the listening and UDP sockets are watched edge-triggered and
// drained until they would block, clients level-triggered. Frames are reassembled per client
// across reads; a reply the client does not take at once waits in its own buffer while the other
// clients are served, and that client's input waits until it is gone.
#pragma once
#include <atomic>
#include <chrono>

#include "task/net_conn.h"
#include "task/net_iface.h"

constexpr int kModbusTcpClients = 8;

// The Modbus TCP client sockets of each interface, 0 for a free slot (written by the task of the
// interface, readable from anywhere).
extern std::atomic<int> modbus_tcp_link_fd[2][kModbusTcpClients];

struct MbClient {
  int fd = -1;
  NetRxBuf in;
  NetTxBuf out;
};

// The task's state; the thread body runs Open once and then Pass forever. Tests run it with short
// waits and their own settings.
struct NetRxTask {
  explicit NetRxTask(int iface);
  ~NetRxTask();
  NetRxTask(const NetRxTask&) = delete;
  NetRxTask& operator=(const NetRxTask&) = delete;

  // The sockets on the settings in force; false when the thread has to end (no epoll set or no
  // TCP listener).
  bool Open();
  // One wait of up to wait_ms for events, their handling, and the idle and settings checks.
  void Pass();

  int iface;
  int wait_ms = 1000;
  int probe_after = 60;  // idle waits in a row before the clients are probed

  int epfd = -1, tcp = -1, udp = -1;
  tNetBind bound;
  MbClient clients[kModbusTcpClients];
  int idle = 0;
  bool accept_more = false, udp_more = false;  // a drain stopped at its bound
  bool broken = false;  // the last rebuild failed: try again at the next check
  std::chrono::steady_clock::time_point checked{};

 private:
  bool OpenListeners(const tNetBind& b, bool first);
  void CloseAll();
  void AcceptAll();
  void ReadUdp();
  void OnClient(int slot, u32 events);
  void Serve(int slot);
  void Drop(int slot);
  void Probe();
  void CheckSettings();
};

// Thread body; the argument is the interface number (0 or 1) as a pointer value. Any other value
// ends the thread at once; otherwise it returns only when its sockets cannot be set up.
void* net_rx_task(void* arg);
