// The earlier board's line settings: no final flush after a speed change, a one-second VTIME with
// VMIN as it was, and the direction pin in place of the flow-control setting of an RS-485 port.
// The checks of a port's settings: port 1 must switch its direction (`duplex` set), and so must
// port 2 when it is set up as RS-485.
#include <termios.h>

#include <cstdio>

#include "drivers/us_driver.h"
#include "drivers/us_driver_local.h"
#include "legacy/drivers/us_dir.h"

int us_config_valid(int id) {
  UsartConfig c{};
  if (!us_valid_id(id) || !us_get_config(id, &c)) return 0;
  if (id == 1 && !c.duplex) {
    std::fputs("Usart0 : Parameter Err!\n", stderr);
    return 0;
  }
  if (id == 2 && c.port_type) {
    if (!c.duplex) {
      std::fputs("Usart1 : Parameter Err!\n", stderr);
      return 0;
    }
    com_set_rs485_model(id, kUsModelReceive);
  }
  std::lock_guard<std::mutex> lk(us_port_lock(id));
  const int fd = usart_fd[id - 1].load();
  if (fd < 0) return 0;
  return us_apply_config_locked(id, fd, c);
}

int us_setspeed(int fd, u32 speed) {
  const UsSpeed* s = us_find_speed(speed);
  if (!s) return 0;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  if (cfgetispeed(&t) != s->code || cfgetospeed(&t) != s->code) {
    tcflush(fd, TCIOFLUSH);
    cfsetispeed(&t, s->code);
    cfsetospeed(&t, s->code);
    if (!us_apply(fd, t)) {
      std::perror("tcsetattr fd1");
      return -1;
    }
  }
  return 0;
}

int us_setparity(int fd, u8 databits, u8 stopbits, u8 parity) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  switch (us_format(t, databits, stopbits, parity)) {
    case kUsFormatSize:
      std::fputs("Unsupported data size\n", stderr);
      return 0;
    case kUsFormatParity:
      std::fputs("Unsupported parity\n", stderr);
      return 0;
    case kUsFormatStop:
      std::fputs("Unsupported stop bits\n", stderr);
      return 0;
  }
  t.c_cc[VTIME] = 10;  // one second; VMIN stays as it was
  tcflush(fd, TCIFLUSH);
  return us_apply(fd, t) ? 1 : -1;
}

int us_setduplex(int id, int fd, u8 duplex) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    std::perror("Setup Serial 1");
    return -1;
  }
  if (duplex == 1) {
    com_set_rs485_model(id, kUsModelReceive);
    return 1;
  }
  t.c_cflag &= ~CRTSCTS;
  return us_apply(fd, t) ? 1 : -1;
}
