// Pieces of the serial driver shared by its source files (the driver's own units only).
#pragma once
#include <termios.h>

#include "drivers/us_driver.h"

constexpr const char* kStty = "/bin/stty";

constexpr bool us_valid_id(int id) { return id >= 1 && id <= kUsPorts; }

// Closes the port's descriptor (it becomes -1); the caller holds the port's lock. The close
// result, or -1 when nothing was open.
int us_close_locked(int id);
// Sends the port's mode record (flag from `config`) to the board driver on `fd`; the caller holds
// the port's lock. A port type that does not fit the port, or no descriptor, sends nothing. 0.
int us_rs485_locked(int id, int fd, const UsartConfig& config);

// Sets the speed, character format and direction of port `id`, open on `fd`, from `config` with
// us_setspeed, us_setparity and us_setduplex; every step runs. 1 when the port now runs with all of
// the settings, else 0. The caller holds the port's lock.
int us_apply_config_locked(int id, int fd, const UsartConfig& config);

// Sets the line of port `id` with stty: its speed, character size, parity and stop bits, no
// hardware flow control, no echo, raw input. The tool's exit status; -1 for a bad id or a data-bit
// code without a character size (above 3), for which nothing runs.
int us_stty(int id, const UsartConfig& config);

// Copies a port's settings out of or into the shared block, each byte with one atomic access (the
// configuration service writes the block meanwhile).
void us_copy_in(UsartConfig& dst, const UsartConfig& src);
void us_copy_out(UsartConfig& dst, const UsartConfig& src);

// The standard line rates and their termios codes: the entry of `value`, or null for another rate.
struct UsSpeed {
  u32 value;
  speed_t code;
};
const UsSpeed* us_find_speed(u32 value);
// Applies `t` at once. A line may accept the request yet keep some setting it does not support,
// so the result is read back: true only when the speeds and the character format took effect.
bool us_apply(int fd, const termios& t);

// Sets the character format in `t`: size 5-8 bits for `databits` 0-3; `parity` 0 even, 1 odd (both
// with input parity check), 2 none, 4 none without input check; `stopbits` 0 one, 2 two stop bits;
// then the input parity check on in every case. A code it does not know leaves the settings
// partly changed and is named by the result.
enum : int { kUsFormatOk, kUsFormatSize, kUsFormatParity, kUsFormatStop };
int us_format(termios& t, u8 databits, u8 stopbits, u8 parity);
