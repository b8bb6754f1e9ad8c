/*
 * Reopens a serial port under its lock: the old descriptor is closed first, stty then sets the
 * line, and only a successful open stores a new descriptor. Any failure after the close therefore
 * leaves the port closed.
 */
#include "drivers/us_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "drivers/board_paths.h"
#include "drivers/us_driver_local.h"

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

  if (config->data_bits > 3) {
    // Messages count ports from 0: id 1 prints as US0.
    std::snprintf(line, sizeof line, "Open US%d error.\r\n", id - 1);
    Print(line);
    return 0;
  }
  const int rc = us_stty(id, *config);
  if (rc != 0) return 0;

  // Never blocking: a read finds what is there, a write waits for room with a bound (us_write).
  int fd = open(kSerialPath[id - 1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(line, sizeof line, "Open US%d error.\r\n", id - 1);
    Print(line);
    return 0;
  }
  usart_fd[id - 1].store(fd);
  // Comes last because the mode record goes out through the new descriptor.
  us_rs485_locked(id, fd, *config);
  return 1;
}
