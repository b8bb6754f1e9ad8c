/*
 * Holds the descriptors, locks and default mode records of the serial ports, and moves bytes and
 * line settings through them. Ports are numbered from 1, so the arrays are indexed with id - 1.
 * Functions ending in `_locked` expect the caller to hold the port's lock already; the public ones
 * take it themselves, and since the mutex is not recursive they must not be called with it held.
 * Line settings can take two paths: the stty command, or termios calls on an open descriptor.
 */
#include "drivers/us_driver.h"
#include "drivers/us_driver_local.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/board_paths.h"
#include "drivers/cmd_run.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/safe_file.h"

const UsDevice us_device[kUsPorts] = {{1, "ttyS1"}, {2, "ttyS2"}, {3, "ttyS3"}, {4, "ttyS4"}};
std::atomic<int> usart_fd[kUsPorts] = {-1, -1, -1, -1};

const UsRs485Config US0_CFG_DEF{2, 2, 0, 100, 0};
const UsRs485Config US1_CFG_DEF{2, 91, 0, 100, 0};
const UsRs485Config US2_CFG_DEF{2, 32, 33, 100, 0};
const UsRs485Config US3_CFG_DEF{2, 88, 89, 100, 0};

namespace {

// Port 4 does not follow on at 64, because the network settings saved by net_save.cpp start there.
constexpr u32 kUsFileOffset[kUsPorts] = {16, 32, 48, 160};

std::mutex portLock_l[kUsPorts];

}  // namespace

// The block is shared with the configuration service: every byte is copied with one atomic access.
void us_copy_in(UsartConfig& dst, const UsartConfig& src) {
  const u8* s = reinterpret_cast<const u8*>(&src);
  u8* d = reinterpret_cast<u8*>(&dst);
  for (std::size_t i = 0; i < sizeof dst; ++i) std::atomic_ref<u8>(d[i]).store(s[i], std::memory_order_relaxed);
}
void us_copy_out(UsartConfig& dst, const UsartConfig& src) {
  const u8* s = reinterpret_cast<const u8*>(&src);
  u8* d = reinterpret_cast<u8*>(&dst);
  // atomic_ref needs a non-const object, though this only loads. Single bytes are never torn, but
  // a copy made during a write can mix old and new bytes of the record.
  for (std::size_t i = 0; i < sizeof dst; ++i)
    d[i] = std::atomic_ref<u8>(const_cast<u8&>(s[i])).load(std::memory_order_relaxed);
}

namespace {
constexpr UsSpeed kSpeeds[] = {{115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
                               {4800, B4800},     {2400, B2400},   {1200, B1200},   {600, B600},     {300, B300}};
}  // namespace

const UsSpeed* us_find_speed(u32 value) {
  for (const UsSpeed& s : kSpeeds)
    if (s.value == value) return &s;
  return nullptr;
}

// tcsetattr reports success when it could make even one of the changes, so the settings are read
// back, and the format bits and both speeds must match what was asked for.
bool us_apply(int fd, const termios& t) {
  constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
  termios now{};
  if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &now) != 0) return false;
  return (now.c_cflag & kFormat) == (t.c_cflag & kFormat) && cfgetispeed(&now) == cfgetispeed(&t) &&
         cfgetospeed(&now) == cfgetospeed(&t);
}

// The board driver takes a 16-byte record; a standard kernel reads a 32-byte one under the same
// request, so the record travels at the start of a zeroed 32-byte buffer. A device without the
// request (a pseudo-terminal) refuses it, which changes nothing.
int us_rs485_locked(int id, int fd, const UsartConfig& config) {
  static const UsRs485Config* const defs[kUsPorts] = {&US0_CFG_DEF, &US1_CFG_DEF, &US2_CFG_DEF, &US3_CFG_DEF};
  UsRs485Config rec = *defs[id - 1];
  if (id <= 2) {
    if (config.port_type != 1) return 0;
    rec.flag = 1;
  } else {
    if (config.port_type != 0) return 0;
    // For port 3 with duplex 1 the record becomes flag 4 with pins 32 and 33; only the flag
    // differs from the default record.
    rec.flag = config.duplex == 1 ? 4 : 2;
  }
  if (fd < 0) return 0;
  alignas(8) u8 arg[32] = {};
  std::memcpy(arg, &rec, sizeof rec);
  ioctl(fd, kTIOCSRS485, arg);
  return 0;
}

int us_close_locked(int id) {
  // The slot is set to -1 before the close, so lock-free readers stop finding the number before
  // the system can reuse it, and a second call has nothing to close.
  int fd = usart_fd[id - 1].exchange(-1);
  return fd < 0 ? -1 : close(fd);
}

// A reference must be returned in any case, so a bad id gets port 1's lock.
std::mutex& us_port_lock(int id) { return portLock_l[us_valid_id(id) ? id - 1 : 0]; }

int us_close(int id) {
  if (!us_valid_id(id)) return -1;
  std::lock_guard<std::mutex> lk(portLock_l[id - 1]);
  return us_close_locked(id);
}

int get_us_fd(int id) { return us_valid_id(id) ? usart_fd[id - 1].load() : -1; }

int get_us_id(int fd) {
  // Closed ports hold -1, so a negative descriptor would otherwise match the first closed port.
  if (fd < 0) return 0;
  for (int id = 1; id <= kUsPorts; ++id)
    if (usart_fd[id - 1].load() == fd) return id;
  return 0;
}

int us_read(int id, u8* buf, int len) {
  if (!us_valid_id(id) || !buf || len < 0) return 0;
  // No lock is taken here: the caller has to be the thread that owns the port, or the descriptor
  // could be closed during the read.
  int fd = get_us_fd(id);
  return fd < 0 ? -1 : int(read(fd, buf, std::size_t(len)));
}

int us_write(int id, const u8* buf, int len) {
  if (!us_valid_id(id) || !buf || len < 0) return 0;
  // Held for the whole transfer, waits included, so messages from two threads do not interleave
  // and a close waits until the write ends.
  std::lock_guard<std::mutex> lk(portLock_l[id - 1]);
  const int fd = usart_fd[id - 1].load();
  if (fd < 0) return -1;
  int done = 0;
  while (done < len) {
    ssize_t n = write(fd, buf + done, std::size_t(len - done));
    if (n > 0) {
      done += int(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      // The time-out starts afresh after each wait, so it limits one stall, not the whole write.
      if (poll(&p, 1, kUsWriteStallMs) > 0 && !(p.revents & (POLLERR | POLLNVAL))) continue;
    }
    break;
  }
  // Bytes already sent win over an error: if 100 of 256 went out before the line stalled, the
  // result is 100; with none sent it is -1.
  return done > 0 || len == 0 ? done : -1;
}

int us_write_now(int id, const u8* buf, int len) {
  if (!us_valid_id(id) || !buf || len < 0) return -1;
  std::lock_guard<std::mutex> lk(portLock_l[id - 1]);
  const int fd = usart_fd[id - 1].load();
  if (fd < 0) return -1;
  for (;;) {
    const ssize_t n = write(fd, buf, std::size_t(len));
    if (n >= 0) return int(n);
    // An interrupted write has sent nothing and is tried again; a full line is no error and gives
    // 0.
    if (errno != EINTR) return errno == EAGAIN ? 0 : -1;
  }
}

int us_save_config(int id, const UsartConfig* config) {
  if (!us_valid_id(id) || !config) return 0;
  struct stat st {};
  if (stat(SYS_PARA_FILE, &st) != 0 || !S_ISREG(st.st_mode)) {
    syslog(LOG_USER | LOG_ERR, "Us save: Open SYS_PARA_FILE error.\r\n");
    return 0;
  }
  if (!file_save_at(SYS_PARA_FILE, kUsFileOffset[id - 1], {reinterpret_cast<const u8*>(config), sizeof *config})) {
    syslog(LOG_USER | LOG_ERR, "Us save: write SYS_PARA_FILE error.\r\n");
    return 0;
  }
  return 1;
}

int com_set_rs485_mode(int id, const UsartConfig* config) {
  if (!us_valid_id(id) || !config) return -1;
  std::lock_guard<std::mutex> lk(portLock_l[id - 1]);
  return us_rs485_locked(id, usart_fd[id - 1].load(), *config);
}

int com_us_set(int id) { return us_config_valid(id); }

int us_apply_config_locked(int id, int fd, const UsartConfig& config) {
  const u32 baud = LeGet32(config.baud);
  // The table lookup makes a speed outside kSpeeds count as a failure whatever us_setspeed
  // returns. In the lines below `ok` stands on the right of &&, so the later settings are still
  // applied after an earlier one failed.
  bool ok = us_setspeed(fd, baud) == 0 && us_find_speed(baud) != nullptr;
  ok = us_setparity(fd, config.data_bits, config.stop_bits, config.parity) == 1 && ok;
  ok = us_setduplex(id, fd, config.duplex) == 1 && ok;
  return ok ? 1 : 0;
}

// More lenient than us_format: only the data-bit code is refused, a stop code other than 2 means
// one stop bit, and a parity code above 1 means none. Codes 3, 0 and 1 for data, stop and parity
// give "cs8 parenb parodd -cstopb".
int us_stty(int id, const UsartConfig& config) {
  static const char* const kDataWord[] = {"cs5", "cs6", "cs7", "cs8"};
  if (!us_valid_id(id) || config.data_bits > 3) return -1;
  const std::string dev = std::string("-F") + kSerialPath[id - 1];
  const std::string baud = std::to_string(LeGet32(config.baud));
  const char* cs = kDataWord[config.data_bits];
  const char* stop = config.stop_bits == 2 ? "cstopb" : "-cstopb";
  // Parity: 0 even, 1 odd, any other code none.
  const u8 parity = config.parity;
  const char* odd = parity == 1 ? "parodd" : "-parodd";
  const char* d = dev.c_str();
  const char* b = baud.c_str();
  const char* what = "Serial port set-up";
  return parity <= 1 ? cmd_step(what, kStty, {d, b, cs, "parenb", odd, stop, "-crtscts", "-echo", "cbreak", "raw"})
                     : cmd_step(what, kStty, {d, b, cs, "-parenb", stop, "-crtscts", "-echo", "cbreak", "raw"});
}

// On any result but kUsFormatOk, `t` may already be partly changed and should not be applied.
int us_format(termios& t, u8 databits, u8 stopbits, u8 parity) {
  static const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
  if (databits > 3) return kUsFormatSize;
  // The size is a field of several bits, so it is cleared first: CS7 merely ORed onto CS8 would
  // still read as CS8.
  t.c_cflag = (t.c_cflag & ~CSIZE) | kSize[databits];
  switch (parity) {
    case 0:
      t.c_cflag = (t.c_cflag | PARENB) & ~PARODD;
      t.c_iflag |= INPCK;
      break;
    case 1:
      t.c_cflag |= PARENB | PARODD;
      t.c_iflag |= INPCK;
      break;
    case 2:
      t.c_cflag &= ~PARENB;
      break;
    case 4:
      t.c_cflag &= ~PARENB;
      t.c_iflag &= ~INPCK;
      break;
    default:
      return kUsFormatParity;
  }
  switch (stopbits) {
    case 0:
      t.c_cflag &= ~CSTOPB;
      break;
    case 2:
      t.c_cflag |= CSTOPB;
      break;
    default:
      return kUsFormatStop;
  }
  t.c_iflag |= INPCK;
  return kUsFormatOk;
}
