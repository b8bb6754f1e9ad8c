// The earlier board opens a serial port without an opening message and without an RS-485 mode
// request: an RS-485 port (`duplex` set) is first switched to receive by its direction pin.
#include "drivers/us_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "drivers/board_paths.h"
#include "drivers/us_driver_local.h"
#include "legacy/drivers/us_dir.h"

int us_open(int id, const UsartConfig* config) {
  if (!us_valid_id(id) || !config) return 0;
  std::lock_guard<std::mutex> lk(us_port_lock(id));
  us_close_locked(id);
  if (config->duplex) com_set_rs485_model(id, kUsModelReceive);
  // A data-bit code without a character size would name no stty word: the port stays closed.
  if (config->data_bits > 3) {
    std::fprintf(stderr, "us err: data bits code %u\n", unsigned(config->data_bits));
    return 0;
  }
  if (us_stty(id, *config) != 0) return 0;
  // Never blocking: a read finds what is there, a write waits for room with a bound (us_write).
  const int fd = open(kSerialPath[id - 1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror("us err:");
    return 0;
  }
  usart_fd[id - 1].store(fd);
  return 1;
}
