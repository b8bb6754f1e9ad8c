// The host board tool: reads and sets the simulated board of a running (or not yet started)
// program through its device image, "./board/io" of the program's working directory.
//
//   rtu_board [-f IMAGE] show
//   rtu_board [-f IMAGE] get di N | do N | led err|run|stat | pin P | ai N | temp | battery | pid | watchdog
//                           | err | clock
//   rtu_board [-f IMAGE] set di N 0|1 | pin P 0|1 | ai N WORD | temp WORD | battery VALUE
//                           | clock YYYY-MM-DD HH:MM:SS
//
// Digital inputs 1-8 and outputs 1-4 are shown and set as the program sees them (1 = active); the
// pins underneath are active low. LEDs show "on" or "off"; "err" is the program's error word
// (Sys_Err, in hex). Numbers may be decimal or 0x-hex. The
// clock is the board's local time (UTC + 8 h); setting it asks the running program to set its
// clock, which it does on its next timer pass as any setting of the clock ("RTC_ACKUPD" included).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/rtc_time.h"
#include "drivers/board_def.h"
#include "drivers/board_paths.h"
#include "drivers/host_board.h"
#include "drivers/rtc_clock.h"

namespace {

int Usage() {
  std::fputs(
      "usage: rtu_board [-f IMAGE] show\n"
      "       rtu_board [-f IMAGE] get di N|do N|led err|run|stat|pin P|ai N|temp|battery|pid|watchdog|err|clock\n"
      "       rtu_board [-f IMAGE] set di N 0|1|pin P 0|1|ai N WORD|temp WORD|battery VALUE\n"
      "                                |clock YYYY-MM-DD HH:MM:SS\n",
      stderr);
  return 2;
}

// A whole number in [0, max], decimal or 0x-hex.
bool Number(const char* s, unsigned long max, unsigned long* v) {
  if (!s || !*s || *s == '-') return false;
  char* end = nullptr;
  errno = 0;
  *v = std::strtoul(s, &end, 0);
  return errno == 0 && *end == 0 && *v <= max;
}

bool Index(const char* s, unsigned long lo, unsigned long hi, unsigned long* v) {
  return Number(s, hi, v) && *v >= lo;
}

const IoDefine* Led(const std::string& name) {
  if (name == "err") return &ERR_LED_DEF;
  if (name == "run") return &RUN_LED_DEF;
  if (name == "stat") return &STAT_LED_DEF;
  return nullptr;
}

int Active(u8 pio) { return board_pin_get(pio) ? 0 : 1; }

// The board's local time: the host's clock plus the board's offset, 8 h ahead of UTC.
void PrintClock() {
  TIMER t;
  rtc_local(rtc_clock_now().tv_sec, &t);
  std::printf("%04d-%02u-%02u %02u:%02u:%02u\n", 2000 + t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// "YYYY-MM-DD" and "HH:MM:SS" as a valid clock value of the years 2000-2099.
bool ParseClock(const char* date, const char* time, TIMER* t) {
  unsigned y, mo, d, h, mi, s;
  char end;
  if (std::sscanf(date, "%4u-%2u-%2u%c", &y, &mo, &d, &end) != 3 || std::sscanf(time, "%2u:%2u:%2u%c", &h, &mi, &s, &end) != 3)
    return false;
  if (y < 2000 || y > 2099) return false;
  *t = TIMER{u8(h), u8(mi), u8(s), u8(y - 2000), u8(mo), u8(d), 0};
  return filt_date(t) == 1;
}

void Show() {
  std::printf("pid %u\nwatchdog %u\nerr 0x%04x\n", board_pid_get(), board_watchdog_get(), board_sys_err_get());
  std::printf("di");
  for (const DiDefine& d : Di_Define) std::printf(" %d", Active(d.pio.pio));
  std::printf("\ndo");
  for (const DoDefine& d : Do_Define) std::printf(" %d", Active(d.pio.pio));
  std::printf("\nled err %s run %s stat %s\nai", Active(ERR_LED_DEF.pio) ? "on" : "off",
              Active(RUN_LED_DEF.pio) ? "on" : "off", Active(STAT_LED_DEF.pio) ? "on" : "off");
  for (int ch = 1; ch <= kBoardAiChannels; ++ch) std::printf(" %u", board_ai_raw_get(ch));
  std::printf("\ntemp 0x%04x\nbattery %u\nclock_offset_ns %" PRId64 "\nclock ", board_temp_get(),
              board_battery_get(), board_clock_offset_get());
  PrintClock();
}

int Get(int argc, char** argv) {
  if (argc < 1) return Usage();
  std::string what = argv[0];
  unsigned long n = 0;
  if (argc == 2) {
    if (what == "di" && Index(argv[1], 1, 8, &n)) return std::printf("%d\n", Active(Di_Define[n - 1].pio.pio)), 0;
    if (what == "do" && Index(argv[1], 1, 4, &n)) return std::printf("%d\n", Active(Do_Define[n - 1].pio.pio)), 0;
    if (what == "led" && Led(argv[1])) return std::printf("%s\n", Active(Led(argv[1])->pio) ? "on" : "off"), 0;
    if (what == "pin" && Number(argv[1], kBoardPins - 1, &n)) return std::printf("%u\n", board_pin_get(u16(n))), 0;
    if (what == "ai" && Index(argv[1], 1, kBoardAiChannels, &n))
      return std::printf("%u\n", board_ai_raw_get(int(n))), 0;
    return Usage();
  }
  if (argc != 1) return Usage();
  if (what == "temp") return std::printf("0x%04x\n", board_temp_get()), 0;
  if (what == "battery") return std::printf("%u\n", board_battery_get()), 0;
  if (what == "pid") return std::printf("%u\n", board_pid_get()), 0;
  if (what == "watchdog") return std::printf("%u\n", board_watchdog_get()), 0;
  if (what == "err") return std::printf("0x%04x\n", board_sys_err_get()), 0;
  if (what == "clock") return PrintClock(), 0;
  return Usage();
}

int Set(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string what = argv[0];
  unsigned long n = 0, v = 0;
  if (what == "di" && argc == 3 && Index(argv[1], 1, 8, &n) && Number(argv[2], 1, &v)) {
    board_pin_set(Di_Define[n - 1].pio.pio, v ? 0 : 1);
    return 0;
  }
  if (what == "pin" && argc == 3 && Number(argv[1], kBoardPins - 1, &n) && Number(argv[2], 1, &v)) {
    board_pin_set(u16(n), u8(v));
    return 0;
  }
  if (what == "ai" && argc == 3 && Index(argv[1], 1, kBoardAiChannels, &n) && Number(argv[2], 0xFFFF, &v)) {
    board_ai_raw_set(int(n), u16(v));
    return 0;
  }
  TIMER t;
  if (what == "clock" && argc == 3) {
    if (!ParseClock(argv[1], argv[2], &t)) return Usage();
    board_clock_request(reinterpret_cast<const u8*>(&t));
    return 0;
  }
  if (argc != 2) return Usage();
  if (what == "temp" && Number(argv[1], 0xFFFF, &v)) return board_temp_set(u16(v)), 0;
  if (what == "battery" && Number(argv[1], 0xFFFFFFFF, &v)) return board_battery_set(u32(v)), 0;
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  const char* image = kBoardImagePath;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "-f") == 0) {
    image = argv[i + 1];
    i += 2;
  }
  if (i >= argc) return Usage();
  if (!board_open(image)) {
    std::fprintf(stderr, "rtu_board: %s: %s\n", image, std::strerror(errno));
    return 1;
  }
  std::string cmd = argv[i++];
  if (cmd == "show" && i == argc) return Show(), 0;
  if (cmd == "get") return Get(argc - i, argv + i);
  if (cmd == "set") return Set(argc - i, argv + i);
  return Usage();
}
