// The AT91 board's devices: the pin device "/dev/gpio", the converter on "/dev/spi0" (spidev), the
// temperature sensor on "/dev/tmp100" (I2C) and the battery monitor "/dev/adc".
#if RTU_BOARD_at91

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

#include "drivers/board_dev.h"
#include "drivers/board_paths.h"
#include "lzs/lzs_fd.h"

namespace {

constexpr unsigned long kIoConfig = 0x40046701;  // {u16 pin, u16 mode}
constexpr u16 kTmpAddress = 0x48;

// Returns -1 so that an open can log and fail in one expression.
int Fail(const char* msg) {
  syslog(LOG_USER | LOG_ERR, "%s", msg);
  return -1;
}

}  // namespace

int io_open() {
  const int fd = open(kGpioPath, O_RDWR | O_CLOEXEC);
  return fd >= 0 ? fd : Fail("Open /dev/at91io failed.\r\n");
}

int io_config(int fd, IoDefine pio) {
  u16 arg[2] = {pio.pio, io_mode(pio.state)};
  return fd >= 0 && ioctl(fd, kIoConfig, arg) == 0 ? 0 : -1;
}

// The buffer works both ways: it carries the pin number in and brings the level back in its second
// word. A short read counts as a failure.
int io_read(int fd, u8 pio) {
  u16 buf[2] = {pio, 0};
  if (fd < 0 || read(fd, buf, sizeof buf) != ssize_t(sizeof buf)) return -1;
  return buf[1] != 0 ? 1 : 0;
}

int io_write(int fd, u8 pio, u8 value) {
  u16 buf[2] = {pio, u16(value & 0xFF)};
  return fd >= 0 && write(fd, buf, sizeof buf) == ssize_t(sizeof buf) ? 0 : -1;
}

void io_close(int fd) {
  if (fd >= 0) close(fd);
}

int ai_dev_open() { return open(kSpiPath, O_RDWR | O_CLOEXEC); }

// A negative descriptor needs no check here: ioctl itself fails with EBADF, which leaves errno set
// for the caller.
int ai_dev_set_mode(int fd) {
  u8 mode = SPI_MODE_0;
  return ioctl(fd, SPI_IOC_WR_MODE, &mode) < 0 ? -1 : 0;
}

int ai_dev_set_bits(int fd) {
  u8 bits = 16;
  return ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0 ? -1 : 0;
}

int ai_dev_set_speed(int fd, u32 hz) { return ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &hz) < 0 ? -1 : 0; }

// Full duplex: the two bytes of `rx` are clocked in while `tx` goes out, so they cannot yet answer
// `cmd`. The ioctl returns the number of bytes moved, hence the test for less than 1. `*word` is
// written on success only.
int ai_dev_transfer(int fd, u16 cmd, u16* word, u16 delay_us) {
  u16 tx = cmd, rx = 0;
  spi_ioc_transfer tr{};
  tr.tx_buf = reinterpret_cast<unsigned long>(&tx);
  tr.rx_buf = reinterpret_cast<unsigned long>(&rx);
  tr.len = 2;
  tr.delay_usecs = delay_us;
  tr.bits_per_word = 16;
  if (fd < 0 || ioctl(fd, SPI_IOC_MESSAGE(1), &tr) < 1) return -1;
  *word = rx;
  return 0;
}

int tmp_dev_open() {
  UniqueFd fd(open(kTmpPath, O_RDWR | O_CLOEXEC));
  if (fd.fd < 0) return Fail("Open tmp device failed.\r\n");
  if (ioctl(fd.fd, I2C_SLAVE, kTmpAddress) < 0) return Fail("Ioctl tmp device failed.\r\n");
  const u8 config[2] = {0x01, 0xC0};  // configuration register: 12-bit resolution
  [[maybe_unused]] ssize_t n = write(fd.fd, config, sizeof config);
  const int ok = fd.fd;
  // Takes the descriptor away from its owner, which would otherwise close it on return; the
  // failing paths above rely on that close.
  fd.fd = -1;
  return ok;
}

// Selects register 0 and reads it in one combined transaction, with no stop between the two
// messages. The high byte comes first: 0x19, 0x00 give 0x1900, which tmp_input shifts to code 400,
// or 25 degrees.
int tmp_dev_read(int fd, u16* word) {
  u8 reg = 0, data[2] = {};
  i2c_msg msgs[2] = {{kTmpAddress, 0, 1, &reg}, {kTmpAddress, I2C_M_RD, 2, data}};
  i2c_rdwr_ioctl_data rdwr{msgs, 2};
  if (fd < 0 || ioctl(fd, I2C_RDWR, &rdwr) < 0) return -1;
  *word = u16(data[0] << 8 | data[1]);
  return 0;
}

int adc_dev_open() {
  const int fd = open(kAdcPath, O_RDWR | O_CLOEXEC);
  return fd >= 0 ? fd : Fail("Open Adc(battery) failed.\r\n");
}

// A short count is passed on as it is, so the caller has to compare the result with 4, not just
// test for -1.
int adc_dev_read(int fd, u32* value) { return fd >= 0 ? int(read(fd, value, sizeof *value)) : -1; }

#endif
