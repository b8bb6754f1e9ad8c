// The Modbus network task of one Ethernet interface: Modbus UDP (RTU frames with CRC) on the
// base port and Modbus TCP on base port + 2 for up to 8 clients, with function 0x89 going to the
// configuration service through the codec.
//
// Every descriptor is non-blocking: the listening and UDP sockets are watched edge-triggered and
// drained until they would block (datagrams in batches, until one comes back short), clients
// level-triggered. Frames are reassembled per client
// across reads; a reply the client does not take at once waits in its own buffer while the other
// clients are served, and that client's input waits until it is gone.
//
// A connection while all 8 slots are held takes the slot of the client silent longest (the one
// whose last bytes, or whose connection when it never sent any, came first), which is closed:
// silent or half-open connections never keep a new client out.
#pragma once
#include <atomic>

#include "task/net_task.h"

constexpr int kModbusTcpClients = 8;

// The Modbus TCP client sockets of each interface, 0 for a free slot (written by the task of the
// interface, readable from anywhere).
extern std::atomic<int> modbus_tcp_link_fd[2][kModbusTcpClients];

struct MbClient {
  int fd = -1;
  u64 heard = 0;  // when the client was last heard from, in the task's count of arrivals
  NetRxBuf in;
  NetTxBuf out;
};

// The task's state; the thread body runs Open once and then Pass forever. Tests run it with short
// waits and their own settings. The clients are probed after probe_every quiet waits in a row.
struct NetRxTask : NetTask {
  explicit NetRxTask(int iface);
  ~NetRxTask() override;

  int udp = -1;
  MbClient clients[kModbusTcpClients];
  bool udp_more = false;  // the last datagram drain stopped at its bound
  u64 arrivals = 0;       // connections and reads that brought bytes, counted

 private:
  const char* EpollError() const override;
  bool OpenSockets(const tNetBind& b, bool first) override;
  void CloseSockets() override;
  void Take(int fd) override;
  void OnEvent(u64 tag, u32 events) override;
  void Probe() override;
  bool Behind() const override { return udp_more; }
  void Drain() override;

  void OnClient(int slot, u32 events);
  void Serve(int slot);
  void Drop(int slot);
};

// Thread body; the argument is the interface number (0 or 1) as a pointer value. Any other value
// ends the thread at once; otherwise it returns only when its sockets cannot be set up.
void* net_rx_task(void* arg);
