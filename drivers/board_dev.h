// The board's I/O devices as the scan functions use them: the pin device, the analogue converter
// on SPI, the temperature sensor on I2C and the battery monitor. One implementation per board:
// board_dev_at91.cpp drives the real device nodes with their requests; board_dev_host.cpp reads and
// writes the fields of the host board's image (drivers/host_board.h), opened as a file.
//
// Every open returns a descriptor (0 is a valid one) or -1 after logging the system's message; the
// converter's open leaves the report to ai_init.
#pragma once
#include "drivers/board_def.h"
#include "lzs/lzs_types.h"
#include "oem/generation.h"

// Pin device: opens it read-write (failure: "Open /dev/at91io failed.\r\n").
int io_open();
// Sets a pin's mode from its `state` (io_mode). 0, or -1 when the device refuses.
int io_config(int fd, IoDefine pio);
// The device's mode for a pin `state`: 1 or 3 give 1, 2 or 4 give 2, any other is passed as it is.
constexpr u8 io_mode(u8 state) { return state == 1 || state == 3 ? 1 : state == 2 || state == 4 ? 2 : state; }
// A pin's level: 1 or 0; -1 when it cannot be read.
int io_read(int fd, u8 pio);
// Drives a pin to `value` (0 or 1). 0, or -1 when the device refuses.
int io_write(int fd, u8 pio, u8 value);
// Closes a descriptor of 0 or more.
void io_close(int fd);

// The analogue converter's SPI settings: mode 0 and 16 bits per word on both boards, the maximum
// clock and the pause after each transfer per generation.
struct AiSpiSettings {
  u32 max_speed_hz;
  u16 delay_us;
};
inline constexpr AiSpiSettings kCurrentAiSpi{1000000, 50};
inline constexpr AiSpiSettings kEarlierAiSpi{600000, 100};
inline constexpr AiSpiSettings kAiSpi = kLegacyGeneration ? kEarlierAiSpi : kCurrentAiSpi;

// Analogue converter: opens it read-write; -1 (errno set) when it cannot be opened. ai_init
// (drivers/board_io.h) runs the set-up steps and reports failures.
int ai_dev_open();
// The set-up steps: SPI mode 0, 16 bits per word, a maximum clock of `hz`. 0, or -1 with errno
// set (EBADF for a descriptor below 0).
int ai_dev_set_mode(int fd);
int ai_dev_set_bits(int fd);
int ai_dev_set_speed(int fd, u32 hz);
// One transfer of one 16-bit word: `cmd` out, the word clocked in meanwhile into `word` (the
// conversion of the previous command's channel), then a pause of `delay_us`. 0, or -1 on failure.
int ai_dev_transfer(int fd, u16 cmd, u16* word, u16 delay_us);

// Temperature sensor (I2C address 0x48): opened and set to 12-bit resolution, or -1.
int tmp_dev_open();
// Its register 0 (the temperature, a 12-bit value in the top bits). 0, or -1 on failure.
int tmp_dev_read(int fd, u16* word);

// Battery monitor: opened, or -1.
int adc_dev_open();
// One 32-bit value. The byte count read (4 when it worked), or -1.
int adc_dev_read(int fd, u32* value);

// The converter's command words: channels 1-8, then channel 1 again to clock out channel 8.
inline constexpr u16 AD_Command[9] = {0x8400, 0xC400, 0x9400, 0xD400, 0xA400, 0xE400, 0xB400, 0xF400, 0x8400};
