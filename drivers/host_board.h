// The host board's device image: one small file mapped shared by the program, the tests and the
// board tool (tools/board). It stands in for the pin device, the analogue converter, the
// temperature sensor and the battery monitor, and carries the watchdog count of the timer task,
// the start time of its recent passes, the program's error word, its process id and the clock
// offset of the host board, with a request to set the clock that the program serves on its next
// timer pass.
//
// The image never leaves the machine, so its fields are in host order; every field is read and
// written with one atomic access, because the program and the tools change it at the same time.
#pragma once
#include <cstddef>

#include "lzs/lzs_types.h"


constexpr u32 kBoardMagic = 0x42555452;  // "RTUB"
constexpr u16 kBoardVersion = 2;
constexpr u16 kBoardPins = 128;
constexpr int kBoardAiChannels = 8;
constexpr u32 kBoardPassRing = 512;

struct BoardImage {
  u32 magic;
  u16 version;
  u16 size;
  u32 pid;               // process id of the running program, 0 before it has detached
  u32 watchdog;          // passes of the timer task
  i64 clock_offset_ns;   // added to the host clock; setting the time changes only this
  u32 battery;           // raw value of the battery monitor
  u16 temp_word;         // temperature sensor register 0 (12-bit value in the top bits)
  u16 reserve0;
  u16 ai_raw[kBoardAiChannels];  // converter word of analogue channels 1-8
  u8 reserve1[16];
  u8 pin_level[kBoardPins];  // 0 or 1 per pin number
  u8 pin_mode[kBoardPins];   // mode last configured per pin
  u32 clock_req;             // count of clock-setting requests: the tool writes clock_set, then counts
  u32 clock_done;            // the request last served by the program
  u8 clock_set[7];           // local time to set: hour, minute, second, year - 2000, month, day, weekday
  u8 reserve2;
  u32 sys_err;               // the program's error word (Sys_Err) as of its last timer pass
  u32 timer_missed;          // deadlines the timer task skipped because a pass was that late
  u8 reserve3[168];
  u64 pass_ns[kBoardPassRing];  // CLOCK_MONOTONIC start of timer pass n (the watchdog count) at n % 512
};
static_assert(sizeof(BoardImage) == 4608);
static_assert(offsetof(BoardImage, clock_offset_ns) == 16 && offsetof(BoardImage, battery) == 24 &&
              offsetof(BoardImage, temp_word) == 28 && offsetof(BoardImage, ai_raw) == 32 &&
              offsetof(BoardImage, pin_level) == 64 && offsetof(BoardImage, pin_mode) == 192 &&
              offsetof(BoardImage, clock_req) == 320 && offsetof(BoardImage, clock_set) == 328 &&
              offsetof(BoardImage, sys_err) == 336 && offsetof(BoardImage, timer_missed) == 340 &&
              offsetof(BoardImage, pass_ns) == 512);

// Values of a new image: every pin at level 1 (the inputs and outputs are active low, so nothing
// is active and every LED is off), raw analogue words 0, 25 degrees Celsius, 3.3 V battery.
constexpr u16 kBoardDefaultTemp = 0x1900;
constexpr u32 kBoardDefaultBattery = 512;

// Opens the image at `path`, creating it when missing and initialising it when it is not an
// image of this version (a foreign or short file); an existing image keeps its values, so a test
// may set inputs before the program starts. Never follows a symbolic link. Opening again replaces
// the mapping. False (errno set) when the file cannot be opened, sized or mapped.
bool board_open(const char* path);
void board_close();
bool board_is_open();
// The path of the open image ("" when none): the host board's devices are fields of this file.
const char* board_path();

// Accessors; while no image is open, or for a pin or channel outside the board, reads give 0 and
// writes are dropped.
u8 board_pin_get(u16 pin);
void board_pin_set(u16 pin, u8 level);
u8 board_pin_mode_get(u16 pin);
void board_pin_mode_set(u16 pin, u8 mode);
u16 board_ai_raw_get(int channel);  // channel 1-8
void board_ai_raw_set(int channel, u16 word);
u16 board_temp_get();
void board_temp_set(u16 word);
u32 board_battery_get();
void board_battery_set(u32 value);
u32 board_sys_err_get();
void board_sys_err_set(u32 bits);
u32 board_pid_get();
void board_pid_set(u32 pid);
u32 board_watchdog_get();
// The timer task's count of skipped deadlines.
u32 board_timer_missed_get();
void board_timer_missed_set(u32 n);
// Counts one pass of the timer task and notes its start on CLOCK_MONOTONIC (ns).
void board_watchdog_kick();
// The start of pass `n` (n from 1 to the watchdog count, of the last 512 passes), 0 otherwise.
u64 board_pass_ns(u32 n);
i64 board_clock_offset_get();
void board_clock_offset_set(i64 ns);
// A request to set the clock to the local time `t` (7 bytes as clock_set), and its taking by the
// program: true once per new request, with its time in `t`.
void board_clock_request(const u8 t[7]);
bool board_clock_request_take(u8 t[7]);
