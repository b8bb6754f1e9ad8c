// The host board's devices: fields of the board image, read and written in place in its file.
#if !RTU_BOARD_at91

#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <ctime>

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

template <class T>
bool Read(int fd, std::size_t offset, T* v) {
  return fd >= 0 && pread(fd, v, sizeof *v, off_t(offset)) == ssize_t(sizeof *v);
}
template <class T>
bool Write(int fd, std::size_t offset, T v) {
  return fd >= 0 && pwrite(fd, &v, sizeof v, off_t(offset)) == ssize_t(sizeof v);
}

}  // namespace

int io_open() { return OpenImage("Open /dev/at91io failed.\r\n"); }

int io_config(int fd, IoDefine pio) {
  return pio.pio < kBoardPins && Write(fd, offsetof(BoardImage, pin_mode) + pio.pio, io_mode(pio.state)) ? 0 : -1;
}

int io_read(int fd, u8 pio) {
  u8 level = 0;
  if (pio >= kBoardPins || !Read(fd, offsetof(BoardImage, pin_level) + pio, &level)) return -1;
  return level != 0 ? 1 : 0;
}

int io_write(int fd, u8 pio, u8 value) {
  return pio < kBoardPins && Write(fd, offsetof(BoardImage, pin_level) + pio, u8(value ? 1 : 0)) ? 0 : -1;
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

int ai_dev_transfer(int fd, u16 cmd, u16* word, u16 delay_us) {
  if (fd < 0) return -1;
  u16 v = 0;
  if (previous_channel_l >= 0 && !Read(fd, offsetof(BoardImage, ai_raw) + 2 * std::size_t(previous_channel_l), &v))
    return -1;
  previous_channel_l = -1;
  for (int ch = kBoardAiChannels - 1; ch >= 0; --ch)
    if (AD_Command[ch] == cmd) previous_channel_l = ch;
  *word = v;
  // The converter's pause after a transfer, so that a pass takes as long as on the board.
  if (delay_us) {
    timespec t{0, long(delay_us) * 1000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }
  return 0;
}

int tmp_dev_open() { return OpenImage("Open tmp device failed.\r\n"); }

int tmp_dev_read(int fd, u16* word) { return Read(fd, offsetof(BoardImage, temp_word), word) ? 0 : -1; }

int adc_dev_open() { return OpenImage("Open Adc(battery) failed.\r\n"); }

int adc_dev_read(int fd, u32* value) {
  if (fd < 0) return -1;
  const ssize_t n = pread(fd, value, sizeof *value, offsetof(BoardImage, battery));
  return int(n);
}

#endif
