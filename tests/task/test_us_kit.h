// Shared by the serial driver and serial task tests: a working directory with "board" and
// "data_flash", a shared parameter map with the default settings, a register space of the test's
// own, and pseudo-terminals standing in for the serial ports (./board/ttySn links to the
// controller's end; the test keeps the other end).
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/modbus.h"
#include "drivers/board_paths.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"
#include "init/sys_para.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/v24/vexa_ring.h"
#include "tests/common/modbus_test_util.h"
#include "task/us_reopen.h"
#include "task/us_rx_task.h"
#include "tests/oem/temp_dir.h"

namespace ustest {

// One pseudo-terminal pair: `slave` is what the port's device path (./board/ttySn; built for the
// board, /dev/ttySn in the scratch /dev of tools/board-root.sh) points at, `master` the line's far
// end.
struct Pty {
  int master = -1, slave = -1;
  std::string link;
  explicit Pty(int port) : link(kSerialPath[port - 1]) {
    char name[64];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::filesystem::create_symlink(name, link);
  }
  ~Pty() {
    std::filesystem::remove(link);
    close(master);
    close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Bytes waiting at the controller's end.
  int Queued() const {
    int n = 0;
    ioctl(slave, FIONREAD, &n);
    return n;
  }
  // Sends bytes from the far end (to a port whose task runs on a thread of its own).
  void Send(const Bytes& b) const { ASSERT_EQ(write(master, b.data(), b.size()), ssize_t(b.size())); }
  // Sends bytes from the far end and waits until all of them wait at the controller's end, so that
  // the next read there takes exactly them (with whatever was already waiting). For tests that run
  // the task's passes themselves.
  void Put(const Bytes& b) const {
    const int before = Queued();
    ASSERT_EQ(write(master, b.data(), b.size()), ssize_t(b.size()));
    for (int i = 0; i < 60000 && Queued() < before + int(b.size()); ++i) usleep(1000);
    ASSERT_EQ(Queued(), before + int(b.size()));
  }
  // Reads at the far end until `n` bytes came or `ms` passed without them.
  Bytes Take(std::size_t n, int ms = 60000) const {
    Bytes out;
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    while (out.size() < n) {
      const int left = int(duration_cast<milliseconds>(end - steady_clock::now()).count());
      if (left <= 0) break;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      u8 buf[1024];
      const ssize_t r = read(master, buf, std::min(sizeof buf, n - out.size()));
      if (r > 0) out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  // Everything that arrives at the far end within `ms`.
  Bytes Drain(int ms = 200) const { return Take(4096, ms); }
  // Everything written at the controller's end so far: a mark the test writes there after it
  // arrives last.
  Bytes Flush() const {
    static const Bytes mark = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};
    EXPECT_EQ(write(slave, mark.data(), mark.size()), ssize_t(mark.size()));
    Bytes out;
    while (out.size() < mark.size() || !std::equal(mark.begin(), mark.end(), out.end() - mark.size())) {
      const Bytes more = Take(1);
      if (more.empty()) {
        ADD_FAILURE() << "the mark never came";
        return out;
      }
      out.insert(out.end(), more.begin(), more.end());
    }
    out.resize(out.size() - mark.size());
    return out;
  }
};

inline UsartConfig& Rec(int id) { return *sys_para_usart(*SYS_PARA_ADDR, id); }

// A board directory with the default parameter block and the test's own register space. Each
// port the test names gets a pseudo-terminal before the test opens it.
struct UsBoard : ::testing::Test {
  TempDir dir{true};
  RegBlock regs;
  std::unique_ptr<Pty> pty[kUsPorts + 1];

  UsBoard() {
    std::filesystem::create_directory("board");
    std::filesystem::create_directory("data_flash");
    Init_State = 0;
    EXPECT_EQ(para_map_create("board/map"), kParaMapOk);
    sys_para_init();
    vexa_reset();
    for (int id = 1; id <= kUsPorts; ++id) {  // no request left over from another test
      us_reopen_take(id);
      us_wake_clear(id);
    }
  }
  ~UsBoard() override {
    for (int id = 1; id <= kUsPorts; ++id) us_close(id);
    modbus_services = tModbusServices{};
    vexa_reset();
    para_map_release("board/map");
  }

  Pty& Line(int id) {
    if (!pty[id]) pty[id] = std::make_unique<Pty>(id);
    return *pty[id];
  }
  // Changes the port's stored settings (through the driver, as a running task may read them).
  static void Set(int id, const std::function<void(UsartConfig&)>& change) {
    UsartConfig c{};
    us_get_config(id, &c);
    change(c);
    us_set_config(id, &c);
  }
  static void SetTimes(int id, u16 time_out, u16 time_delay) {
    Set(id, [&](UsartConfig& c) {
      LeSet16(c.time_out, time_out);
      LeSet16(c.time_delay, time_delay);
    });
  }
  static void SetBaud(int id, u32 baud) {
    Set(id, [&](UsartConfig& c) { LeSet32(c.baud, baud); });
  }
  // Opens port `id` on its pseudo-terminal with the stored settings.
  int Open(int id) {
    Line(id);
    UsartConfig c{};
    us_get_config(id, &c);
    return us_open(id, &c);
  }
};

// A receive state for port `id`, as the port's task keeps it.
inline UsRxState RxState(int id) {
  UsRxState st;
  st.port = id;
  return st;
}

}  // namespace ustest
