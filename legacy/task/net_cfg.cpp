#include "legacy/task/net_cfg.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/crc16.h"
#include "common/modbus.h"
#include "drivers/net_driver.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "legacy/task/net_blocking.h"
#include "legacy/task/net_modbus.h"
#include "lzs/safe_file.h"
#include "task/fc_pass.h"
#include "task/net_conn.h"

namespace {

constexpr std::size_t kBlock = 1024;  // bytes read at a time, and room for the replies to them
constexpr std::size_t kExtraIdOffset = 8;  // the module address in the extension-module file

void PrintBytes(std::span<const u8> bytes) {
  for (const u8 b : bytes) std::printf("%x ", unsigned(b));
  std::putchar('\n');
}

// A datagram of the UDP port: one RTU frame with its CRC, answered with its CRC.
std::size_t CfgUdpAnswer(std::span<const u8> dgram, int iface, std::span<u8> out) {
  tModbusNetAnswer ans = modbus_udp_slave(dgram, -1, u8(iface), out);
  if (ans.passed) {
    ans.len = fc_pass_wait(out);
  } else if (dgram.size() >= 5 && dgram[1] == kModbusConfig && dgram[2] < 254 && CRC16(dgram) == 0) {
    std::puts("fc timeout");  // for an extension module, but it could not be queued
  }
  return ans.len;
}

}  // namespace

void cfg_tcp_conn(int fd, int idle_ms, int iface) {
  timeval tv{kModbusTcpSendS, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  NetRxBuf in;
  std::array<u8, kBlock> out{};
  for (;;) {
    if (!net_wait_readable(fd, idle_ms)) break;
    const ssize_t n = recv(fd, in.data + in.len, NetRxBuf::kSize - in.len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    modbus_tcp_heard();
    std::puts("Net Cfg Command.");
    PrintBytes(std::span<const u8>(in.data + in.len, std::size_t(n)));
    in.len += std::size_t(n);
    tModbusNetAnswer ans = cfg_tcp_slave(in.bytes(), u8(iface), out);
    in.consume(ans.used);
    if (ans.passed) {
      std::puts("cfg_tcp_exter_ack");
      ans.len = fc_pass_wait(out);  // the module's answer, when it came in time
      if (!ans.len) break;
    } else if (!ans.len) {
      if (ans.used || in.full()) break;  // frames without a reply, or no whole frame in a full buffer
      continue;                          // the rest of a frame is still to come
    }
    if (!net_send_all(fd, std::span<const u8>(out).first(ans.len))) {
      std::fputs("send data failed.\n", stderr);
      break;
    }
  }
}

void cfg_udp_serve(int fd, int iface, const std::atomic<bool>* stop) { net_udp_serve(fd, iface, CfgUdpAnswer, stop); }

void* cfg_tcp_task(void* arg) {
  const int n = net_task_iface(arg);
  if (n < 0) return nullptr;
  static tModbusTcpServer servers[2];
  tModbusTcpServer& srv = servers[n];
  srv.serve = cfg_tcp_conn;
  srv.iface = n;
  srv.idle_ms = kCfgTcpIdleS * 1000;
  srv.listener = net_open_on(n, 0, kCfgTcpPort, false, "cfg tcp");
  modbus_tcp_run(srv, 0, "listen cfg socket failed.\n");
  return nullptr;
}

void* cfg_udp_task(void* arg) {
  const int n = net_task_iface(arg);
  if (n >= 0) net_udp_run(n, 0, kCfgUdpPort, "cfg udp", CfgUdpAnswer);
  return nullptr;
}

bool cfg_exter_tx(std::span<const u8> frame, u8 target, u8 src_port, u8 net_protocol) {
  if (!exter_tx(frame, target, src_port, net_protocol)) return false;
  static std::mutex lock;  // one writer of the module address at a time
  std::lock_guard<std::mutex> lk(lock);
  std::atomic_ref<u8> id(IOM_EXTRA_ID);
  if (id.load() == target) return true;  // the file holds it already
  id.store(target);
  if (!file_save_at(SYS_IOM_EXTRA_FILE, kExtraIdOffset, std::span<const u8>(&target, 1)))
    std::perror(net_protocol == kFcProtoTcp ? "open SYS_IOM_EXTRA_FILE err.\n" : "open SYS_PARA_FILE err.\n");
  return true;
}
