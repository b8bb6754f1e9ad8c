// The serial driver: opens serial ports 1-4 with their line settings, switches the board's
// driver between RS-485 and RS-232 operation, and reads, writes and saves each port's settings
// (`UsartConfig` in the system parameter block and in ".sys_para.cfg").
//
// Descriptors: each port's descriptor lives in `usart_fd` (-1 while the port is not open). Only
// the thread that owns a port closes or reopens it: start-up before the threads run, then the
// port's receive task (other threads ask it with us_reopen_request, task/us_reopen.h). Every other
// use of a descriptor (writes, line settings) goes through the functions here, which hold the
// port's lock, so that a descriptor is never used while it is being closed or replaced.
#pragma once
#include <atomic>
#include <mutex>

#include "init/sys_para.h"
#include "lzs/lzs_types.h"

constexpr int kUsPorts = 4;

// Device names of ports 1-4 (their paths: kSerialPath in drivers/board_paths.h).
struct UsDevice {
  u8 id;
  const char* name;
};
extern const UsDevice us_device[kUsPorts];

// Open descriptors of ports 1-4 (index = port - 1), -1 when closed.
extern std::atomic<int> usart_fd[kUsPorts];

// The RS-485 mode record of the board's serial driver, passed with TIOCSRS485: mode flag (1 RS-485,
// 2 RS-232, 4 RS-232 with RTS/CTS handshake), RTS and CTS pin, turn-around time-out.
struct UsRs485Config {
  u32 flag;
  u32 rts_def;
  u32 cts_def;
  u16 timeout;
  u16 reserve;
};
static_assert(sizeof(UsRs485Config) == 16);
extern const UsRs485Config US0_CFG_DEF, US1_CFG_DEF, US2_CFG_DEF, US3_CFG_DEF;
constexpr unsigned long kTIOCSRS485 = 0x542F;

// The port's lock: held while a descriptor is written, changed, closed or replaced.
std::mutex& us_port_lock(int id);

// Opens port `id` (1-4) with `config`: sets the line with stty, opens the device and sets the
// RS-485 mode (a device that refuses the mode request, as a pseudo-terminal does, still counts as
// open). A descriptor the port still held is closed first. 1, or 0 for a bad id or settings
// without a data-bit word, a failed stty or a failed open; the port is then closed (-1).
int us_open(int id, const UsartConfig* config);
// Closes the port; its descriptor becomes -1. The close result (0), or -1 when nothing was open.
int us_close(int id);

// The port's descriptor, -1 for ids outside 1-4 or a closed port. The number may be closed by its
// owner at any time: threads other than the owner write through us_write.
int get_us_fd(int id);
// The port (1-4) whose descriptor is `fd`, or 0.
int get_us_id(int fd);

// Reads what the port holds now (the descriptor never blocks): the count, -1 on error or nothing
// to read; 0 for bad ids.
int us_read(int id, u8* buf, int len);
// Writes all `len` bytes, waiting for room while the line drains. The count written (fewer when
// the line took nothing for kUsWriteStallMs), -1 when the port is closed or the write failed; 0
// for bad ids.
int us_write(int id, const u8* buf, int len);
constexpr int kUsWriteStallMs = 5000;
// Writes what the line takes now of `len` bytes, without waiting: the count (0 when it takes
// nothing now), -1 when the port is closed, the write failed, or the id is bad.
int us_write_now(int id, const u8* buf, int len);

// Copies the port's settings out of or into the system parameter block. 1; 0 for a bad id, a null
// `config` or no block.
int us_get_config(int id, UsartConfig* config);
int us_set_config(int id, const UsartConfig* config);
// Writes the 16 bytes at the port's offset of ".sys_para.cfg" (16, 32, 48, 160). 1, or 0 (bad id,
// the file cannot be opened or written; logged).
int us_save_config(int id, const UsartConfig* config);

// Settings the driver can put on a line, the rule every change of a port's settings must pass: a
// speed us_setspeed sets, a protocol the serial tasks know (0 free mode to 4 idle), and data-bit,
// parity and stop-bit codes of the character formats us_setparity sets.
bool us_config_ok(const UsartConfig& config);

// Checks the port's stored settings against its kind (ports 1-2 RS-485 with a handshake setting,
// ports 3-4 RS-232) and applies them to the open port: RS-485 mode, speed, character format and
// no hardware flow control. 1 when all were applied; 0 when the settings do not fit the port, the
// port is not open, or a setting could not be applied.
int us_config_valid(int id);
int com_us_set(int id);  // the same, for the device function blocks

// Sends the port's mode record (flag from `config`) to the board driver. 0; -1 for a bad id. A
// port type that does not fit the port sends nothing.
int com_set_rs485_mode(int id, const UsartConfig* config);

// Line settings on descriptor `fd`:
// speed 300-115200 (the ten standard rates; another speed changes nothing): 0, -1 on failure;
int us_setspeed(int fd, u32 speed);
// data-bit code 0-3 (5-8 bits), stop-bit code 0 or 2 (one or two), parity 0 even, 1 odd, 2 none,
// 4 none without input check; always raw input of at least one byte: 1, 0 for an unsupported
// code, -1 on failure;
int us_setparity(int fd, u8 databits, u8 stopbits, u8 parity);
// hardware flow control off (the handshake of the RS-232 ports is done by the transmit routine):
// 1, -1 on failure.
int us_setduplex(int id, int fd, u8 duplex);
