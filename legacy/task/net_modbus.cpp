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
};

void* ConnThread(void* p) {
  const tConnArg arg = *static_cast<tConnArg*>(p);
  delete static_cast<tConnArg*>(p);
  if (arg.srv->serve)
    arg.srv->serve(arg.fd, arg.srv->idle_ms, arg.srv->iface);
  else
    modbus_tcp_conn(arg.fd, arg.srv->idle_ms);
  arg.srv->conns.fetch_sub(1);
  return nullptr;
}

}  // namespace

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
  for (bool open = true; open;) {
    if (!net_wait_readable(fd, idle_ms)) break;
    const ssize_t n = recv(fd, in.data + in.len, NetRxBuf::kSize - in.len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.len += std::size_t(n);
    std::puts("MODBUS ...");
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
  close(fd);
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
    if (srv.conns.fetch_add(1) >= kModbusTcpConnMax) {
      srv.conns.fetch_sub(1);
      std::fprintf(stderr, "%s: connection limit reached, connection closed\n", srv.name);
      close(fd);
      continue;
    }
    auto* arg = new tConnArg{&srv, fd};
    if (const int rc = net_start_detached(ConnThread, arg); rc != 0) {
      std::fprintf(stderr, "can not create modbus tcp task thread: %s\n", std::strerror(rc));
      delete arg;
      srv.conns.fetch_sub(1);
      close(fd);
    }
  }
}

void modbus_udp_serve(int fd, const std::atomic<bool>* stop) {
  std::array<u8, kBlock> in{}, out{};
  for (;;) {
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = recvfrom(fd, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      return;
    }
    if (stop && stop->load()) return;
    const std::size_t len = make_modbus_ack(std::span(in).first(std::size_t(n)), out);
    if (!len) continue;
    ssize_t s;
    do {
      s = sendto(fd, out.data(), len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fl);
    } while (s < 0 && errno == EINTR);
    if (s < 0) std::fputs("send data failed.\n", stderr);
  }
}

void* modbus_tcp_task(void* arg) {
  const int n = net_task_iface(arg);
  if (n < 0) return nullptr;
  static tModbusTcpServer servers[2];
  tModbusTcpServer& srv = servers[n];
  srv.listener = net_open_on(n, u16(NET_PORT[n]), 2, false, "modbus tcp");
  if (srv.listener < 0 || listen(srv.listener, 10) != 0) {
    std::fputs("listen modbus tcp socket failed.\n", stderr);
    net_close(srv.listener);
    return nullptr;
  }
  modbus_tcp_serve(srv);
  net_close(srv.listener);
  return nullptr;
}

void* modbus_udp_task(void* arg) {
  const int n = net_task_iface(arg);
  if (n < 0) return nullptr;
  int fd = net_open_on(n, u16(NET_PORT[n]), 4, true, "modbus udp");
  if (fd < 0) {
    std::fprintf(stderr, "Bind Error1:%s\n\a", std::strerror(errno));
    return nullptr;
  }
  modbus_udp_serve(fd);
  net_close(fd);
  return nullptr;
}
