// Modbus over the network on the earlier board: per interface a Modbus TCP listener on base port
// + 2 that serves every connection on a thread of its own, and a Modbus UDP server on base port
// + 4. Neither checks the unit id.
//
// A connection thread waits for its own peer only, so a stalled client holds nothing but its own
// thread. The connections are bounded: an interface serves at most kModbusTcpConnMax at once, and
// a connection while all are held takes the place of the one silent longest (whose last request,
// or whose connection when it never sent one, came first), which is shut down; silent or
// half-open connections never keep a new client out. A connection is closed after
// kModbusTcpIdleS seconds without a request, and when its peer takes no reply within
// kModbusTcpSendS seconds. Every blocking call goes on after a signal with the time it has left.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>

#include "lzs/lzs_types.h"

constexpr int kModbusTcpConnMax = 8;
constexpr int kModbusTcpThreadMax = 2 * kModbusTcpConnMax;
constexpr int kModbusTcpIdleS = 600;
constexpr int kModbusTcpSendS = 10;

// One interface's Modbus TCP server on a listening socket.
struct tModbusTcpServer {
  int listener = -1;
  int idle_ms = kModbusTcpIdleS * 1000;
  std::atomic<int> conns{0};  // connection threads running (a shut-down one until it has ended)
  // Serves one connection, which the server closes afterwards; modbus_tcp_conn when not set. The
  // configuration port serves its connections on the same kind of bounded threads.
  void (*serve)(int fd, int idle_ms, int iface) = nullptr;
  int iface = 0;

  // The places of the connections served, under `lock`: a place belongs to the connection whose
  // number `conn` it holds (0: free), `heard` is the arrival count of its last request.
  struct Place {
    std::atomic<u64> conn{0};
    int fd = -1;
    std::atomic<u64> heard{0};
  };
  std::mutex lock;
  std::condition_variable ended;  // a connection thread has ended
  Place places[kModbusTcpConnMax];
  u64 conns_made = 0;            // numbers the connections, under `lock`
  std::atomic<u64> arrivals{0};  // connections and requests, counted

  tModbusTcpServer() = default;
  // Waits until the last connection thread has let go of the lock.
  ~tModbusTcpServer() { std::lock_guard<std::mutex> lk(lock); }
};

// Called on a connection's thread whenever its peer sent bytes: the connection is not silent.
void modbus_tcp_heard();

// Accepts connections until the listener fails for good (it is shut down or closed), each served
// by modbus_tcp_conn on a detached thread; `srv` must outlive those threads (conns back at 0).
// While connections shut down for newcomers have not ended yet, at most kModbusTcpThreadMax
// threads run: a newcomer beyond them waits until one has ended.
void modbus_tcp_serve(tModbusTcpServer& srv);

// Serves the listener `srv.listener` with modbus_tcp_serve, once listen(backlog) takes it, and
// closes it; `failed` goes to the standard error when the listener cannot be used.
void modbus_tcp_run(tModbusTcpServer& srv, int backlog, const char* failed);

// Serves one connection (the caller closes it). Each read is answered: a block whose CRC16 comes out 0 is
// one RTU frame, answered in RTU framing with its CRC; otherwise the whole TCP frames received are
// answered and an incomplete one is kept for the next read. The connection ends at the end of the
// stream, on an error, after `idle_ms` without a request, when a request gets no reply, when the
// buffer fills up without a whole frame, and when a reply cannot be sent.
void modbus_tcp_conn(int fd, int idle_ms);

// Answers each datagram of the bound UDP socket `fd` (TCP framing) to its sender, until the
// socket fails for good or, when `stop` is given, it is set and the socket is shut down. A
// datagram without a reply is dropped.
void modbus_udp_serve(int fd, const std::atomic<bool>* stop = nullptr);

// The replies to what a connection's buffer `in` holds, into `out` (at least 1024 bytes); consumes
// what was answered. A buffer whose CRC16 comes out 0 is one RTU frame, answered with its CRC;
// otherwise the whole TCP frames are answered and an incomplete one stays. -1 when the connection
// is to end (a request without a reply, or a full buffer without a whole frame), else the reply
// length (0: the rest of a frame is still to come).
struct NetRxBuf;
int modbus_tcp_answer(NetRxBuf& in, std::span<u8> out);

// Thread bodies of interface 0 or 1 (the argument, as a pointer value): they open their socket on
// the interface's address and base port + 2 (TCP) or + 4 (UDP) and serve it.
void* modbus_tcp_task(void* arg);
void* modbus_udp_task(void* arg);
