/*
 * Puts serial settings onto open lines. us_config_valid checks a port's settings, then applies
 * them under its lock. Each setter reads the current termios, changes only its own part and writes
 * it back with us_apply, so one keeps what another set; they take no lock themselves.
 */
#include <syslog.h>
#include <termios.h>

#include <cstdio>

#include "drivers/us_driver.h"
#include "drivers/us_driver_local.h"

int us_config_valid(int id) {
  UsartConfig c{};
  if (!us_valid_id(id) || !us_get_config(id, &c)) return 0;
  // Ports 1 and 2 need a nonzero duplex and port type, the others port type 0: id 3 with type 1 is
  // refused.
  const bool fits = id <= 2 ? c.duplex != 0 && c.port_type != 0 : c.port_type == 0;
  if (!fits) {
    std::fprintf(stderr, "COM%d : Parameter Err!\r\n", id - 1);
    return 0;
  }
  std::lock_guard<std::mutex> lk(us_port_lock(id));
  const int fd = usart_fd[id - 1].load();
  us_rs485_locked(id, fd, c);
  if (fd < 0) return 0;
  return us_apply_config_locked(id, fd, c);
}

int us_setspeed(int fd, u32 speed) {
  const UsSpeed* s = us_find_speed(speed);
  if (!s) return 0;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  if (cfgetispeed(&t) != s->code || cfgetospeed(&t) != s->code) {
    // Drops bytes queued at the old rate; an unchanged rate flushes nothing.
    tcflush(fd, TCIOFLUSH);
    cfsetispeed(&t, s->code);
    cfsetospeed(&t, s->code);
    if (!us_apply(fd, t)) {
      syslog(LOG_USER | LOG_ERR, "Us_setspeed: tcsetattr failed.\r\n");
      return -1;
    }
    tcflush(fd, TCIOFLUSH);
  }
  return 0;
}

int us_setparity(int fd, u8 databits, u8 stopbits, u8 parity) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  // A failed format has touched only the local copy, so returning here leaves the line as it was.
  switch (us_format(t, databits, stopbits, parity)) {
    case kUsFormatSize:
      syslog(LOG_USER | LOG_ERR, "Us_setparity: unsupported data size.\r\n");
      return 0;
    case kUsFormatParity:
      syslog(LOG_USER | LOG_ERR, "Us_setparity: Unsupported parity.\r\n");
      return 0;
    case kUsFormatStop:
      syslog(LOG_USER | LOG_ERR, "Us_setparity: Unsupported stop bits.\r\n");
      return 0;
  }
  t.c_cc[VTIME] = 0;
  t.c_cc[VMIN] = 1;
  tcflush(fd, TCIFLUSH);
  return us_apply(fd, t) ? 1 : -1;
}

int us_setduplex(int id, int fd, u8 duplex) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  t.c_cflag &= ~CRTSCTS;
  return us_apply(fd, t) ? 1 : -1;
}
