// Random bytes on a serial line into the receive task of a slave port, pass by pass, in Modbus
// RTU and ASCII mode: the frame assembly and everything behind it (the slave, the online protocol's
// 0x88 frames into the kernel's receive ring, the replies) on a pseudo-terminal. Nothing may crash,
// show undefined behaviour or hang; every pass ends in one of the results a slave pass has, and
// a pass that handled or dropped a frame leaves nothing of it in the assembly buffer.
//
// With byte 0 bit 1 set, the port must then serve a plain request again after a quiet line.
//
// Input: byte 0 bit 0 selects ASCII (1) or RTU (0); byte 1 is the port's station; then pieces
// {u8 n, n bytes} as they arrive on the line, each followed by the passes that read it; a piece of
// 0 bytes is a quiet line longer than the time-out (10 ms; the first only). The port is port 3
// (RS-232, no handshake, no turn-around delay), in a working directory of its own with a shared
// parameter map and a register space of the target's own.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/modbus.h"
#include "common/regspace.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"
#include "init/sys_para.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/v24/vexa_ring.h"
#include "task/us_online.h"
#include "task/us_rx_task.h"

namespace {

constexpr int kPort = 3;
int master_l = -1, slave_l = -1;
std::string dir_l;
std::array<u16, MODBUS_WORDS> regs_l;

void Check(bool ok) {
  if (!ok) std::abort();
}

void Cleanup() {
  us_close(kPort);
  para_map_release("board/map");
  std::error_code ec;
  std::filesystem::remove_all(dir_l, ec);
}

bool Setup() {
  char tmpl[] = "/tmp/fuzz_serial.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  dir_l = tmpl;
  std::filesystem::current_path(dir_l);
  std::filesystem::create_directory("board");
  std::filesystem::create_directory("data_flash");
  std::atexit(Cleanup);
  if (para_map_create("board/map") != kParaMapOk) std::abort();
  sys_para_init();
  set_modbus_addr(regs_l);
  char name[64];
  if (openpty(&master_l, &slave_l, name, nullptr, nullptr) != 0) std::abort();
  fcntl(master_l, F_SETFL, fcntl(master_l, F_GETFL) | O_NONBLOCK);
  std::filesystem::create_symlink(name, "board/ttyS" + std::to_string(kPort));
  modbus_services.online_rx = us_online_rx;
  UsartConfig c{};
  us_get_config(kPort, &c);
  c.state = 0;
  c.duplex = 0;
  LeSet16(c.time_out, 1);
  LeSet16(c.time_delay, 0);
  us_set_config(kPort, &c);
  if (us_open(kPort, &c) != 1) std::abort();
  return true;
}

int Queued() {
  int n = 0;
  ioctl(slave_l, FIONREAD, &n);
  return n;
}

// Empties the far end (the replies) and the kernel's receive ring (what 0x88 frames stored).
void Drain() {
  u8 buf[1024];
  while (read(master_l, buf, sizeof buf) > 0) {
  }
  vexa_sync();
  while (vexa_read(buf, sizeof buf) > 0) {
  }
}

// Modbus CRC, bit by bit.
u16 Crc(const u8* p, size_t n) {
  u16 crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? u16((crc >> 1) ^ 0xA001) : u16(crc >> 1);
  }
  return crc;
}

std::vector<u8> Rtu(std::vector<u8> f) {
  const u16 crc = Crc(f.data(), f.size());
  f.push_back(u8(crc));
  f.push_back(u8(crc >> 8));
  return f;
}

std::vector<u8> Ascii(std::vector<u8> f) {
  u8 lrc = 0;
  for (u8 b : f) lrc = u8(lrc + b);
  f.push_back(u8(-lrc));
  std::vector<u8> out{':'};
  for (u8 b : f) {
    out.push_back("0123456789ABCDEF"[b >> 4]);
    out.push_back("0123456789ABCDEF"[b & 15]);
  }
  out.push_back('\r');
  out.push_back('\n');
  return out;
}

// After a quiet line longer than the time-out the port serves a plain request again: a read of
// holding register 1 is answered with its value.
void Recovers(UsRxState& st, bool ascii, u8 station) {
  int pass = us_rx_pass(st);
  if (pass == kUsPassWoken) pass = us_rx_pass(st);
  Check(pass == kUsPassTimeout && st.num == 0);
  write_reg_n(40001, 0x1234);
  const std::vector<u8> req = {station, 0x03, 0x00, 0x00, 0x00, 0x01};
  const std::vector<u8> rep = {station, 0x03, 0x02, 0x12, 0x34};
  const std::vector<u8> frame = ascii ? Ascii(req) : Rtu(req);
  const std::vector<u8> want = ascii ? Ascii(rep) : Rtu(rep);
  if (write(master_l, frame.data(), frame.size()) != ssize_t(frame.size())) std::abort();
  for (int i = 0; i < 100000 && Queued() < int(frame.size()); ++i) sched_yield();
  Check(us_rx_pass(st) == kUsPassFrame);
  std::vector<u8> got;
  for (int i = 0; i < 100 && got.size() < want.size(); ++i) {
    pollfd p{master_l, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    u8 buf[64];
    const ssize_t n = read(master_l, buf, sizeof buf);
    if (n > 0) got.insert(got.end(), buf, buf + n);
  }
  Check(got == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 2) return 0;
  UsartConfig c{};
  us_get_config(kPort, &c);
  c.protocol = (data[0] & 1) ? 2 : 1;
  c.station = data[1];
  us_set_config(kPort, &c);
  vexa_reset();
  Drain();

  UsRxState st;
  st.port = kPort;
  int gaps = 0;
  for (size_t at = 2; at < size;) {
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    const u8* bytes = data + at + 1;
    at += 1 + n;
    if (n == 0) {
      // A quiet line for longer than the time-out: the pass waits it out (once per input only).
      if (++gaps > 1) continue;
      const int pass = us_rx_pass(st);
      Check(pass == kUsPassTimeout || pass == kUsPassWoken);
      if (pass == kUsPassTimeout) Check(st.num == 0);
      continue;
    }
    const int before = Queued();
    if (write(master_l, bytes, n) != ssize_t(n)) std::abort();
    for (int i = 0; i < 100000 && Queued() < before + int(n); ++i) sched_yield();
    // Each pass takes what waits, up to the assembly buffer's size.
    for (int i = 0; i < 4 && Queued() > 0; ++i) {
      const int pass = us_rx_pass(st);
      Check(pass == kUsPassMore || pass == kUsPassDropped || pass == kUsPassFrame || pass == kUsPassWoken);
      Check(st.num <= kUsRxMax);
      if (pass == kUsPassFrame || pass == kUsPassDropped) Check(st.num == 0);
      Drain();
    }
  }
  // Whatever did not arrive in time is not left for the next input.
  tcflush(slave_l, TCIFLUSH);
  Drain();
  if (data[0] & 2) Recovers(st, c.protocol == 2, c.station);
  return 0;
}
