// The DNP3 listener of one Ethernet interface: TCP on base port + 5 for up to 10 masters, kept
// only while the DNP3 channel runs on this interface. Each connection's byte stream is cut into
// DNP3 link frames; each whole frame goes into the DNP3 receive ring, and its addresses record
// which connection carries that master (dnp3/sdnp_ring.h).
//
// Connections that say nothing never keep a master out. A master that connects while all 10
// connections are held takes the place of the one silent longest, and one whose frames find every
// link row taken frees the rows of the connection silent longest. A master that connects again
// from the same host (its earlier connection half-open after a crash or a cut cable) takes its
// master/outstation pair over, and its earlier connection is closed, as DNP3 outstations do.
#pragma once
#include <atomic>
#include <chrono>

#include "dnp3/sdnp_ring.h"
#include "task/net_frame.h"
#include "task/net_task.h"

// The DNP3 client sockets of each interface; a value below 1 marks a free slot.
extern std::atomic<int> sdnp_tcp_link_fd[2][kSdnpLinks];

struct SdnpClient {
  int fd = -1;
  u32 peer = 0;  // the host's IPv4 address, network byte order
  std::chrono::steady_clock::time_point heard{};  // the last bytes received, or the accept
  NetRxBuf in;
  SdnpFramer framer;
};

// The connections are probed every probe_every quiet waits, whatever the traffic.
struct SdnpTcpTask : NetTask {
  explicit SdnpTcpTask(int iface);
  ~SdnpTcpTask() override;

  SdnpClient clients[kSdnpLinks];

 private:
  const char* EpollError() const override;
  bool OpenSockets(const tNetBind& b, bool first) override;
  void CloseSockets() override;
  void Take(int fd) override;
  void OnEvent(u64 tag, u32 events) override;
  void Probe() override;

  void OnClient(int slot);
  void OnFrame(int slot, const u8* frame, int len);
  void Drop(int slot);
  // The connection silent longest other than slot `except`, among those holding a link row when
  // `with_row`; -1 when there is none.
  int SilentLongest(int except, bool with_row) const;
  int SlotOf(int fd) const;
};

// Thread body; the argument is the interface number (0 or 1) as a pointer value. Any other value
// ends the thread at once.
void* sdnp_tcp_task(void* arg);
