#include "legacy/task/net_modbus.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/crc16.h"
#include "common/modbus.h"
#include "drivers/net_driver.h"
#include "init/init_device.h"
#include "legacy/task/net_blocking.h"
#include "task/net_conn.h"
#include "task/net_iface.h"

namespace {

constexpr std::size_t kBlock = 1024;  // bytes read at a time, and room for the replies to them

struct tConnArg {
  tModbusTcpServer* srv;
  int fd;
  int place;
  u64 conn;
};

// The connection served on this thread, for modbus_tcp_heard.
thread_local tModbusTcpServer* srv_l = nullptr;
thread_local int place_l = 0;
thread_local u64 conn_l = 0;

void* ConnThread(void* p) {
  const tConnArg arg = *static_cast<tConnArg*>(p);
  delete static_cast<tConnArg*>(p);
  tModbusTcpServer& srv = *arg.srv;
  srv_l = &srv;
  place_l = arg.place;
  conn_l = arg.conn;
  if (srv.serve)
    srv.serve(arg.fd, srv.idle_ms, srv.iface);
  else
    modbus_tcp_conn(arg.fd, srv.idle_ms);
  srv_l = nullptr;
  // The place is given up and the socket closed together: a place never names a socket that is
  // closed, so a shutdown for a newcomer can only meet the connection it means. Letting go of the
  // lock is the thread's last touch of `srv`.
  std::lock_guard<std::mutex> lk(srv.lock);
  tModbusTcpServer::Place& pl = srv.places[arg.place];
  if (pl.conn.load() == arg.conn) {
    pl.conn.store(0);
    pl.fd = -1;
  }
  close(arg.fd);
  srv.conns.fetch_sub(1);
  srv.ended.notify_all();
  return nullptr;
}

using Clock = std::chrono::steady_clock;

// Sets the receive time-out of `fd` to `ms` (at least 1 ms).
void RecvTimeout(int fd, long long ms) {
  if (ms < 1) ms = 1;
  const timeval tv{time_t(ms / 1000), suseconds_t(ms % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Receives from a connection, waiting at most `idle_ms` for each block; a signal does not shorten
// the wait. The socket's receive time-out does the waiting, so that a request costs one call.
struct IdleRecv {
  IdleRecv(int f, int ms) : fd(f), idle_ms(ms) { RecvTimeout(fd, idle_ms); }
  // The bytes received into [p, p + n); 0 at the end of the stream, after `idle_ms` without a byte
  // or on an error.
  ssize_t operator()(u8* p, std::size_t n) {
    if (shortened) {
      RecvTimeout(fd, idle_ms);
      shortened = false;
    }
    const auto until = Clock::now() + std::chrono::milliseconds(idle_ms);
    for (;;) {
      const ssize_t r = recv(fd, p, n, 0);
      if (r >= 0) return r;
      if (errno != EINTR) return 0;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return 0;
      RecvTimeout(fd, left);  // the rest of the wait
      shortened = true;
    }
  }
  const int fd, idle_ms;
  bool shortened = false;
};

// A place for a new connection: a free one, else that of the connection silent longest, which is
// shut down (its thread ends and closes it). Under srv.lock.
int TakePlace(tModbusTcpServer& srv) {
  int best = 0;
  for (int i = 0; i < kModbusTcpConnMax; ++i) {
    if (srv.places[i].conn.load() == 0) return i;
    if (srv.places[i].heard.load() < srv.places[best].heard.load()) best = i;
  }
  shutdown(srv.places[best].fd, SHUT_RDWR);
  return best;
}

// A datagram of the Modbus UDP port: whole frames with the TCP header, answered as TCP frames.
std::size_t ModbusUdpAnswer(std::span<const u8> dgram, int, std::span<u8> out) { return make_modbus_ack(dgram, out); }

}  // namespace

void modbus_tcp_heard() {
  if (!srv_l) return;
  tModbusTcpServer::Place& pl = srv_l->places[place_l];
  // A connection shut down for a newcomer no longer speaks for its place.
  if (pl.conn.load() == conn_l) pl.heard.store(srv_l->arrivals.fetch_add(1) + 1);
}

int modbus_tcp_answer(NetRxBuf& in, std::span<u8> out) {
  if (in.len >= 4 && CRC16(in.bytes()) == 0) {
    std::puts("IN TCP");
    std::array<u8, kModbusAckMax> ack{};
    const std::size_t len = modbus_data(in.bytes().first(in.len - 2), ack);
    in.clear();
    if (!len) return -1;
    std::memcpy(out.data(), ack.data(), len);
    return int(crc16_append(out, len));
  }
  std::size_t used = 0;
  const std::size_t len = make_modbus_ack(in.bytes(), out, &used);
  in.consume(used);
  if (len) return int(len);
  return used || in.full() ? -1 : 0;
}

void modbus_tcp_conn(int fd, int idle_ms) {
  timeval tv{kModbusTcpSendS, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  NetRxBuf in;
  std::array<u8, kBlock> out{};
  IdleRecv receive(fd, idle_ms);
  for (bool open = true; open;) {
    const ssize_t n = receive(in.data + in.len, NetRxBuf::kSize - in.len);
    if (n <= 0) break;
    in.len += std::size_t(n);
    modbus_tcp_heard();
    // One write of the whole line: the connection threads never wait for each other's output.
    static constexpr char kLine[] = "MODBUS ...\n";
    [[maybe_unused]] const ssize_t w = write(STDOUT_FILENO, kLine, sizeof kLine - 1);
    // Replies that do not all fit one buffer leave their frames for the next round.
    for (;;) {
      const int len = modbus_tcp_answer(in, out);
      if (len < 0) {
        open = false;
        break;
      }
      if (len == 0) break;
      if (!net_send_all(fd, std::span(out).first(std::size_t(len)))) {
        std::fputs("send data failed\n", stderr);
        open = false;
        break;
      }
      if (in.len == 0) break;
    }
  }
}

void modbus_tcp_serve(tModbusTcpServer& srv) {
  for (;;) {
    const int fd = accept4(srv.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of resources: the connections waiting stay queued until some are freed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      return;
    }
    std::unique_lock<std::mutex> lk(srv.lock);
    srv.ended.wait(lk, [&srv] { return srv.conns.load() < kModbusTcpThreadMax; });
    auto* arg = new tConnArg{&srv, fd, TakePlace(srv), ++srv.conns_made};
    tModbusTcpServer::Place& pl = srv.places[arg->place];
    pl.conn.store(arg->conn);
    pl.fd = fd;
    pl.heard.store(srv.arrivals.fetch_add(1) + 1);
    srv.conns.fetch_add(1);
    if (const int rc = net_start_detached(ConnThread, arg); rc != 0) {
      std::fprintf(stderr, "can not create modbus tcp task thread: %s\n", std::strerror(rc));
      delete arg;
      pl.conn.store(0);
      pl.fd = -1;
      srv.conns.fetch_sub(1);
      close(fd);
    }
  }
}

void modbus_udp_serve(int fd, const std::atomic<bool>* stop) {
  net_udp_serve(fd, 0, ModbusUdpAnswer, stop);
}

void modbus_tcp_run(tModbusTcpServer& srv, int backlog, const char* failed) {
  if (srv.listener < 0 || listen(srv.listener, backlog) != 0) {
    std::fputs(failed, stderr);
    net_close(srv.listener);
    return;
  }
  modbus_tcp_serve(srv);
  net_close(srv.listener);
}

void* modbus_tcp_task(void* arg) {
  const int n = net_task_iface(arg);
  if (n < 0) return nullptr;
  static tModbusTcpServer servers[2];
  tModbusTcpServer& srv = servers[n];
  srv.listener = net_open_on(n, u16(NET_PORT[n]), 2, false, "modbus tcp");
  modbus_tcp_run(srv, 10, "listen modbus tcp socket failed.\n");
  return nullptr;
}

void* modbus_udp_task(void* arg) {
  const int n = net_task_iface(arg);
  if (n >= 0) net_udp_run(n, u16(NET_PORT[n]), 4, "modbus udp", ModbusUdpAnswer);
  return nullptr;
}
