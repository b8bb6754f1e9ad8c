#include "drivers/us_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "drivers/board_paths.h"
#include "drivers/cmd_run.h"
#include "drivers/us_driver_local.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

void Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

int us_open(int id, const UsartConfig* config) {
  if (!us_valid_id(id) || !config) return 0;
  std::lock_guard<std::mutex> lk(us_port_lock(id));
  us_close_locked(id);
  char line[48];
  std::snprintf(line, sizeof line, "Open %s\n", us_device[id - 1].name);
  Print(line);

  static const char* const kDataWord[] = {"cs5", "cs6", "cs7", "cs8"};
  if (config->data_bits > 3) {
    std::snprintf(line, sizeof line, "Open US%d error.\r\n", id - 1);
    Print(line);
    return 0;
  }
  const std::string dev = std::string("-F") + kSerialPath[id - 1];
  const std::string baud = std::to_string(LeGet32(config->baud));
  const char* cs = kDataWord[config->data_bits];
  const char* stop = config->stop_bits == 2 ? "cstopb" : "-cstopb";
  // Parity: 0 even, 1 odd, any other code none.
  const u8 parity = config->parity;
  const char* odd = parity == 1 ? "parodd" : "-parodd";
  const char* d = dev.c_str();
  const char* b = baud.c_str();
  const char* what = "Serial port set-up";
  const int rc = parity <= 1 ? cmd_step(what, kStty, {d, b, cs, "parenb", odd, stop, "-crtscts", "-echo", "cbreak", "raw"})
                             : cmd_step(what, kStty, {d, b, cs, "-parenb", stop, "-crtscts", "-echo", "cbreak", "raw"});
  if (rc != 0) return 0;

  // Never blocking: a read finds what is there, a write waits for room with a bound (us_write).
  int fd = open(kSerialPath[id - 1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(line, sizeof line, "Open US%d error.\r\n", id - 1);
    Print(line);
    return 0;
  }
  usart_fd[id - 1].store(fd);
  us_rs485_locked(id, fd, *config);
  return 1;
}
