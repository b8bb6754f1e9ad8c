// The host board's devices: fields of the board image. Each device is opened as the image's file,
// so that a missing image fails its open as a missing device node would. The pins and the
// converter, which every 10 ms pass reads and writes many times, work in the program's own mapping
// of the image (drivers/host_board.h), without a system call; the temperature sensor and the
// battery, read every 25th pass, are read from the file like a device, so that a read can fail.
#if !RTU_BOARD_at91

#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstddef>

#include "drivers/board_dev.h"
#include "drivers/host_board.h"

namespace {

// The converter answers a command with the conversion of the channel the previous one chose.
int previous_channel_l = -1;

int OpenImage(const char* fail_msg) {
  const int fd = *board_path() ? open(board_path(), O_RDWR | O_CLOEXEC | O_NOFOLLOW) : -1;
  if (fd < 0) syslog(LOG_USER | LOG_ERR, "%s", fail_msg);
  return fd;
}

// 0 for an open descriptor, else -1 with EBADF.
int Ready(int fd) {
  if (fd >= 0) return 0;
  errno = EBADF;
  return -1;
}

// True for an open device while the image is mapped.
bool Mapped(int fd) { return fd >= 0 && board_is_open(); }

}  // namespace

int io_open() { return OpenImage("Open /dev/at91io failed.\r\n"); }

int io_config(int fd, IoDefine pio) {
  if (!Mapped(fd) || pio.pio >= kBoardPins) return -1;
  board_pin_mode_set(pio.pio, io_mode(pio.state));
  return 0;
}

int io_read(int fd, u8 pio) {
  if (!Mapped(fd) || pio >= kBoardPins) return -1;
  return board_pin_get(pio) != 0 ? 1 : 0;
}

int io_write(int fd, u8 pio, u8 value) {
  if (!Mapped(fd) || pio >= kBoardPins) return -1;
  board_pin_set(pio, value ? 1 : 0);
  return 0;
}

void io_close(int fd) {
  if (fd >= 0) close(fd);
}

int ai_dev_open() {
  previous_channel_l = -1;
  if (!*board_path()) {
    errno = ENOENT;
    return -1;
  }
  return open(board_path(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

// The image takes any SPI setting of an open converter.
int ai_dev_set_mode(int fd) { return Ready(fd); }
int ai_dev_set_bits(int fd) { return Ready(fd); }
int ai_dev_set_speed(int fd, u32) { return Ready(fd); }

// The converter's pause after a transfer is the board's wait for its conversion; the image holds
// the result already, so the pause is not spent here.
int ai_dev_transfer(int fd, u16 cmd, u16* word, u16) {
  if (!Mapped(fd)) return -1;
  *word = previous_channel_l >= 0 ? board_ai_raw_get(previous_channel_l + 1) : 0;
  previous_channel_l = -1;
  for (int ch = kBoardAiChannels - 1; ch >= 0; --ch)
    if (AD_Command[ch] == cmd) previous_channel_l = ch;
  return 0;
}

int tmp_dev_open() { return OpenImage("Open tmp device failed.\r\n"); }

int tmp_dev_read(int fd, u16* word) {
  return fd >= 0 && pread(fd, word, sizeof *word, offsetof(BoardImage, temp_word)) == ssize_t(sizeof *word) ? 0 : -1;
}

int adc_dev_open() { return OpenImage("Open Adc(battery) failed.\r\n"); }

int adc_dev_read(int fd, u32* value) {
  if (fd < 0) return -1;
  return int(pread(fd, value, sizeof *value, offsetof(BoardImage, battery)));
}

#endif
