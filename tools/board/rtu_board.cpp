// The host board tool: reads and sets the simulated board of an instance through its device
// image ("board/io" in the instance's folder), while the program runs or before it starts.
// `rtu_board --help` describes it.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/rtc_time.h"
#include "drivers/board_def.h"
#include "drivers/host_board.h"
#include "drivers/rtc_clock.h"

namespace {

const char kHelp[] =
    "usage: rtu_board [-d DIR | -f IMAGE] COMMAND\n"
    "\n"
    "Reads and sets the simulated board of a controller instance: its inputs, outputs, LEDs,\n"
    "analogue raw values, temperature, battery and clock. DIR is the instance's folder (the one\n"
    "tools/run.sh and `tools/sim/sim up` print); without -d the folder comes from the environment\n"
    "variable SIM_DIR (set for clients that `tools/sim/sim exec` runs), else the current folder.\n"
    "-f names the device image itself.\n"
    "\n"
    "Commands (digital inputs and outputs count from 1 and read 1 when active; the pins under them\n"
    "are active low):\n"
    "  show                          everything below, one \"name value\" line each\n"
    "  get di N                      digital input N (1-8)\n"
    "  get do N                      digital output N (1-4), as the program drives it\n"
    "  get led err|run|stat          an LED: on or off\n"
    "  get ai N                      analogue channel N (1-8): the converter's raw word\n"
    "  get temp                      the temperature sensor's register word (0x1900 is 25 C)\n"
    "  get battery                   the battery monitor's raw value (512 is 3.3 V)\n"
    "  get pin P                     the level of pin P (0-127)\n"
    "  get process-id                the running controller's process id (0 before it started)\n"
    "  get timer-passes              how many 10 ms passes the controller's timer task has run\n"
    "  get error-word                the controller's error word (Sys_Err) in hexadecimal\n"
    "  get clock                     the board's local time (UTC + 8 h; the earlier board UTC)\n"
    "  set di N 0|1                  a digital input\n"
    "  set ai N WORD                 an analogue channel's raw word (0-65535)\n"
    "  set temp WORD | battery VALUE | pin P 0|1\n"
    "  set clock YYYY-MM-DD HH:MM:SS the controller sets its clock on its next timer pass\n"
    "Numbers may be decimal or 0x-hexadecimal.\n"
    "\n"
    "Example:\n"
    "  rtu_board -d /tmp/rtu.abc123 set di 3 1\n";

// Signals a malformed command line: main answers it with the hint to --help and status 2, while
// other exceptions end with status 1.
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole number in [lo, hi], decimal or 0x-hex.
unsigned long Number(const char* s, unsigned long lo, unsigned long hi, const char* what) {
  char* end = nullptr;
  errno = 0;
  // strtoul would take a minus sign and wrap the value, so "-1" is kept away from it; an absent or
  // empty string is as well, and then `end` stays null.
  const unsigned long v = (s && *s && *s != '-') ? std::strtoul(s, &end, 0) : 0;
  // The order of these tests matters: `*end` is reached only once strtoul has set `end`. A nonzero
  // errno means overflow, and a character left at `end` means trailing text such as "12x".
  if (!s || !*s || *s == '-' || errno || *end || v < lo || v > hi)
    throw Usage(std::string("bad ") + what + " '" + (s ? s : "") + "' (" + std::to_string(lo) + " to " +
                std::to_string(hi) + ")");
  return v;
}

// Never returns null, since an unknown name throws; Get dereferences the result at once.
const IoDefine* Led(const std::string& name) {
  if (name == "err") return &ERR_LED_DEF;
  if (name == "run") return &RUN_LED_DEF;
  if (name == "stat") return &STAT_LED_DEF;
  throw Usage("bad LED '" + name + "' (err, run or stat)");
}

// Inverts the level because the pins are active low: level 0 reads as 1, and a nonzero level as 0.
int Active(u8 pio) { return board_pin_get(pio) ? 0 : 1; }
const char* OnOff(u8 pio) { return Active(pio) ? "on" : "off"; }

// Set by ImagePath and read by Clock, so the path must be worked out before a command runs. With
// -f it stays false, because no sim.json is read then.
bool earlier_board = false;  // the earlier board keeps UTC

// The board's local time: the host's clock plus the board's offset, 8 h ahead of UTC on the
// current board.
std::string Clock() {
  TIMER t;
  // The subtraction cancels the 8 hours that rtc_local adds, so the earlier board's clock prints
  // as UTC.
  rtc_local(rtc_clock_now().tv_sec - (earlier_board ? kRtcLocalOffset : 0), &t);
  char b[32];
  // TIMER counts its years from 2000, so year 24 prints as 2024.
  std::snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u", 2000 + t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

// "YYYY-MM-DD" and "HH:MM:SS" as a valid clock value of the years 2000-2099.
TIMER ParseClock(const char* date, const char* time) {
  unsigned y, mo, d, h, mi, s;
  // Catches a character after the last number: "2024-01-02" converts three fields and passes,
  // while "2024-01-02x" converts four and is refused.
  char end;
  TIMER t{};
  if (std::sscanf(date, "%4u-%2u-%2u%c", &y, &mo, &d, &end) == 3 && std::sscanf(time, "%2u:%2u:%2u%c", &h, &mi, &s, &end) == 3 &&
      y >= 2000 && y <= 2099) {
    // The year is stored relative to 2000; the range test above keeps it within 0 to 99, so it
    // fits the byte.
    t = TIMER{u8(h), u8(mi), u8(s), u8(y - 2000), u8(mo), u8(d), 0};
    // The scan checks only the shape of the text, so filt_date decides whether the fields form a
    // valid date and time. Anything but 1 ends in the same error as a failed scan.
    if (filt_date(&t) == 1) return t;
  }
  throw Usage(std::string("bad clock '") + date + " " + time + "' (YYYY-MM-DD HH:MM:SS of the years 2000 to 2099)");
}

// Pads to four digits, so 0x1f becomes "0x001f"; a wider value keeps all its digits.
std::string Hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04x", v);
  return b;
}

// The sensor's 12-bit value in the register's top bits, 16 per degree Celsius.
std::string Celsius(u16 word) {
  // The 12 bits are two's complement, so raw values above 2047 are negative. 0x1900 gives 400,
  // which is 25.0 C; 0xF600 gives 3936, then 3936 - 4096 = -160, which is -10.0 C.
  const int raw = word >> 4;
  char b[24];
  std::snprintf(b, sizeof b, "%.1f C", (raw <= 2047 ? raw : raw - 4096) / 16.0);
  return b;
}

void Line(const char* name, const std::string& value) { std::printf("%-14s %s\n", name, value.c_str()); }

// Numbers the items by their position from 1, whatever the list holds, and joins them with spaces,
// as in "1=0 2=1 3=0".
template <class List, class Fn>
std::string Indexed(const List& list, Fn fn) {
  std::string out;
  int n = 0;
  for (const auto& item : list) {
    ++n;
    out += (n > 1 ? " " : "") + std::to_string(n) + "=" + fn(item);
  }
  return out;
}

// Needs the image that main opened. Each value is fetched by its own call, so the lines are not
// one snapshot while the controller is running.
void Show() {
  Line("process-id", std::to_string(board_pid_get()));
  Line("timer-passes", std::to_string(board_watchdog_get()));
  Line("error-word", Hex(board_sys_err_get()));
  Line("di", Indexed(Di_Define, [](const DiDefine& d) { return std::to_string(Active(d.pio.pio)); }));
  Line("do", Indexed(Do_Define, [](const DoDefine& d) { return std::to_string(Active(d.pio.pio)); }));
  Line("led", std::string("err=") + OnOff(ERR_LED_DEF.pio) + " run=" + OnOff(RUN_LED_DEF.pio) + " stat=" + OnOff(STAT_LED_DEF.pio));
  // The analogue channels have no table to walk, so their numbers are put in a list for Indexed;
  // position and channel number then agree.
  std::vector<int> channels;
  for (int ch = 1; ch <= kBoardAiChannels; ++ch) channels.push_back(ch);
  Line("ai", Indexed(channels, [](int ch) { return std::to_string(board_ai_raw_get(ch)); }));
  Line("temp", Hex(board_temp_get()) + " (" + Celsius(board_temp_get()) + ")");
  char volts[32];
  // The factor 3.3 makes the whole product floating point, so no fraction is lost: 512 * 3.3 * 2 /
  // 1024 is 3.30 V.
  std::snprintf(volts, sizeof volts, " (%.2f V)", board_battery_get() * 3.3 * 2 / 1024);
  Line("battery", std::to_string(board_battery_get()) + volts);
  Line("clock", Clock());
  Line("clock-offset", std::to_string(board_clock_offset_get()) + " ns");
}

// The number of words picks the group of names that is tried. A known name with the wrong number
// of words, such as "get temp 5", therefore falls through to the final error.
std::string Get(const std::vector<std::string>& a) {
  if (a.empty()) throw Usage("get what?");
  const std::string& what = a[0];
  if (a.size() == 2) {
    const char* n = a[1].c_str();
    // The user counts from 1 and the table from 0. Number runs first and throws outside 1 to 8, so
    // the index stays inside the table.
    if (what == "di") return std::to_string(Active(Di_Define[Number(n, 1, 8, "digital input") - 1].pio.pio));
    if (what == "do") return std::to_string(Active(Do_Define[Number(n, 1, 4, "digital output") - 1].pio.pio));
    if (what == "led") return OnOff(Led(a[1])->pio);
    if (what == "pin") return std::to_string(board_pin_get(u16(Number(n, 0, kBoardPins - 1, "pin"))));
    if (what == "ai") return std::to_string(board_ai_raw_get(int(Number(n, 1, kBoardAiChannels, "analogue channel"))));
  } else if (a.size() == 1) {
    if (what == "temp") return Hex(board_temp_get());
    if (what == "battery") return std::to_string(board_battery_get());
    if (what == "process-id") return std::to_string(board_pid_get());
    if (what == "timer-passes") return std::to_string(board_watchdog_get());
    if (what == "error-word") return Hex(board_sys_err_get());
    if (what == "clock") return Clock();
  }
  throw Usage("cannot get '" + what + (a.size() > 1 ? " " + a[1] : "") + "'");
}

// Numbers are checked before the board is touched, so a usage error changes nothing.
void Set(const std::vector<std::string>& a) {
  if (a.size() < 2) throw Usage("set what to what?");
  const std::string& what = a[0];
  // Tested before the word count is looked at, so "set do 1 1" gets this advice and not the
  // general error.
  if (what == "do") throw Usage("the digital outputs follow the controller's coils 00001-00004: set the coil instead");
  if (what == "clock" && a.size() == 3) {
    const TIMER t = ParseClock(a[1].c_str(), a[2].c_str());
    // The value is passed as the raw bytes of a TIMER, so the receiver depends on that struct's
    // layout. This only places a request; the controller applies it on its next timer pass.
    return board_clock_request(reinterpret_cast<const u8*>(&t));
  }
  if (a.size() == 3) {
    const char* n = a[1].c_str();
    const char* v = a[2].c_str();
    if (what == "di") {
      const unsigned long input = Number(n, 1, 8, "digital input");
      // The inverse of Active: value 1 (active) drives the pin to 0, and value 0 drives it to 1.
      return board_pin_set(Di_Define[input - 1].pio.pio, Number(v, 0, 1, "input value") ? 0 : 1);
    }
    if (what == "pin") {
      const unsigned long pin = Number(n, 0, kBoardPins - 1, "pin");
      // The level is written as given, without the inversion used for di, so 0 on an input's pin
      // makes that input active.
      return board_pin_set(u16(pin), u8(Number(v, 0, 1, "pin level")));
    }
    if (what == "ai") {
      const unsigned long ch = Number(n, 1, kBoardAiChannels, "analogue channel");
      return board_ai_raw_set(int(ch), u16(Number(v, 0, 0xFFFF, "raw word")));
    }
  } else if (a.size() == 2) {
    if (what == "temp") return board_temp_set(u16(Number(a[1].c_str(), 0, 0xFFFF, "temperature word")));
    if (what == "battery") return board_battery_set(u32(Number(a[1].c_str(), 0, 0xFFFFFFFF, "battery value")));
  }
  throw Usage("cannot set '" + what + "' that way");
}

// stat follows symbolic links, so a link to a directory counts; a path that cannot be examined
// counts as no directory.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The instance's device image: from -f, -d, SIM_DIR or the current folder. A folder must be an
// instance (have a board folder): the tool never makes one elsewhere.
std::string ImagePath(const std::string& image, std::string dir) {
  // An explicit image wins over every folder, and neither the board folder nor sim.json is looked
  // at.
  if (!image.empty()) return image;
  const char* from = "-d";
  // An empty SIM_DIR counts as unset, and the null test comes before the dereference.
  if (dir.empty() && std::getenv("SIM_DIR") && *std::getenv("SIM_DIR")) {
    dir = std::getenv("SIM_DIR");
    from = "SIM_DIR";
  }
  if (dir.empty()) {
    dir = ".";
    from = "the current folder";
  }
  // Checked before main opens the image, so a mistyped folder is reported along with where its
  // name came from.
  if (!IsDirectory(dir + "/board"))
    throw std::runtime_error(dir + " (" + from + ") is no instance's folder: it has no board folder; give the folder " +
                             "that tools/run.sh or `tools/sim/sim up` printed with -d DIR or in SIM_DIR");
  std::ifstream state(dir + "/sim.json");
  // If sim.json cannot be read the text is empty, and the current board is assumed.
  const std::string text((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
  // This is a plain text match, not JSON parsing: whatever writes sim.json must keep exactly one
  // space after the colon.
  earlier_board = text.find("\"board\": \"earlier\"") != std::string::npos;
  return dir + "/board/io";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // Help is looked for among all the words before anything else, so it works without an instance
  // and even after a command.
  for (const std::string& w : a)
    if (w == "--help" || w == "-h") return std::fputs(kHelp, stdout), 0;
  try {
    std::string image, dir;
    size_t i = 0;
    // Options are accepted only ahead of the command; if one is repeated, the last value wins.
    while (i < a.size() && (a[i] == "-f" || a[i] == "-d")) {
      if (i + 1 >= a.size()) throw Usage(a[i] + " needs a value");
      (a[i] == "-f" ? image : dir) = a[i + 1];
      i += 2;
    }
    if (i >= a.size()) throw Usage("no command");
    const std::string path = ImagePath(image, dir);
    if (!board_open(path.c_str())) {
      std::fprintf(stderr, "rtu_board: %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    const std::string cmd = a[i++];
    const std::vector<std::string> rest(a.begin() + long(i), a.end());
    // The comma operator runs the command and then returns 0. "show" with further words does not
    // match and ends as an unknown command.
    if (cmd == "show" && rest.empty()) return Show(), 0;
    if (cmd == "get") return std::printf("%s\n", Get(rest).c_str()), 0;
    if (cmd == "set") return Set(rest), 0;
    throw Usage("unknown command '" + cmd + "'");
  } catch (const Usage& e) {
    // Usage derives from std::runtime_error, so its handler has to stand before the general one to
    // give status 2.
    std::fprintf(stderr, "rtu_board: %s\n(rtu_board --help lists the commands)\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rtu_board: %s\n", e.what());
    return 1;
  }
}
