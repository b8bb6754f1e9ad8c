#include "init/fac_console.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/crc16.h"
#include "drivers/board_paths.h"
#include "drivers/us_driver.h"
#include "init/id_texts.h"
#include "init/identity.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/safe_file.h"

const char kConsoleBanner[] = "US2 Download!\n";

namespace {

enum : u8 { kCmdRun = 5, kCmdShow = 6, kCmdIdentity = 9, kCmdInitCode = 10 };
constexpr std::size_t kIdData = 43;  // Sn, Rn, eth0's field (13), eth1's field (14)

// The console's line: RS-232, 57600 bit/s, 8 data bits, no parity, one stop bit, no delay.
UsartConfig ConsoleLine() {
  UsartConfig c{};
  c.station = 1;
  c.protocol = 1;
  LeSet32(c.baud, 57600);
  c.parity = 4;
  c.data_bits = 3;
  LeSet16(c.time_out, 100);
  return c;
}

// Up to `n` characters of `text` from `at`, as far as the file had them (stopping at a zero).
std::string Field(const char* text, int have, int at, int n) {
  std::string out;
  for (int i = at; i < at + n && i < have && text[i]; ++i) out += text[i];
  return out;
}

std::string ShowIdentity() {
  char id[60];
  const int n = identity_read(id, sizeof id);
  const int have = n < 0 ? 0 : n;
  std::string r = "Sn: " + Field(id, have, 0, 8);
  r += "\r\nRn: " + Field(id, have, 8, 8);
  r += "\r\nHn: " + Field(id, have, 16, 36);
  r += "\r\nNuvixHardware: HB27 v2.3(ARM9/NANDFLASH_256M/DDRAM_128M)";
  r += "\r\nP_Downloading: " + std::string(P_DOWNLOAD);
  r += "\r\nH_Inforamtion: " + std::string(cfg_name_text());
  r += "\r\nP_Inforamtion: " + std::string(core_prog_text());
  r += "\r\nNet_Driver   : KSZ8851\r\n";
  return r;
}

// The 43 characters of command 9 must be printable and not white space, and each MAC field must
// carry its 12 hexadecimal digits after the leading character.
bool ValidIdentity(std::span<const u8> d) {
  for (u8 c : d)
    if (!std::isgraph(c)) return false;
  for (std::size_t i = 17; i < 29; ++i)
    if (!std::isxdigit(d[i])) return false;
  for (std::size_t i = 30; i < 42; ++i)
    if (!std::isxdigit(d[i])) return false;
  return true;
}

// The 54-character identity text: Sn and Rn, then each MAC field with a colon between the pairs.
std::string IdentityText(std::span<const u8> d) {
  std::string t(d.begin(), d.begin() + 16);
  const u8* eth0 = &d[16];
  const u8* eth1 = &d[29];
  t += char(eth0[0]);
  for (int i = 0; i < 6; ++i) {
    if (i) t += ':';
    t += char(eth0[1 + 2 * i]);
    t += char(eth0[2 + 2 * i]);
  }
  t += char(eth1[0]);
  for (int i = 0; i < 6; ++i) {
    if (i) t += ':';
    t += char(eth1[1 + 2 * i]);
    t += char(eth1[2 + 2 * i]);
  }
  t += ':';
  t += char(eth1[13]);
  return t;
}

// Writes the text at the start of the identity file, keeping a longer old content's tail.
bool WriteIdentity(const std::string& text) {
  const std::span<const u8> bytes(reinterpret_cast<const u8*>(text.data()), text.size());
  struct stat st;
  if (stat(kIdentityPath, &st) == 0) return file_save_at(kIdentityPath, 0, bytes);
  return file_save(kIdentityPath, bytes);
}

std::string SetIdentity(std::span<const u8> data) {
  if (!ValidIdentity(data)) return "\r\nset failed.\r\n";
  const std::string text = IdentityText(data);
  std::printf("strlen(init_buf)=%d\n", int(text.size()));
  std::printf("hn=%s\n", text.c_str() + 16);
  std::fflush(stdout);
  if (!WriteIdentity(text)) return "\r\nset failed.\r\n";
  mac_update();
  return "\r\nset ok.\r\n";
}

// Waits up to `ms` for input on `fd`: true when there is some.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN);
}

void Send(const std::string& text) {
  if (!text.empty()) us_write(4, reinterpret_cast<const u8*>(text.data()), int(text.size()));
}

}  // namespace

bool fac_console_wake(std::span<const u8> read) {
  int run = 0;
  for (auto it = read.rbegin(); it != read.rend() && *it == kConsoleWake; ++it) ++run;
  return run >= kConsoleWakeLen;
}

ConsoleStep fac_console_frame(std::span<const u8> frame) {
  ConsoleStep step;
  if (frame.size() < 3 || CRC16(frame) != 0) {
    step.reply = kConsoleBanner;
    return step;
  }
  const std::size_t want = frame[0] == kCmdIdentity ? kIdData + 3 : frame[0] == kCmdInitCode ? 5 : 3;
  const bool known = frame[0] == kCmdRun || frame[0] == kCmdShow || frame[0] == kCmdIdentity || frame[0] == kCmdInitCode;
  if (!known) return step;  // no reply, the console waits on
  if (frame.size() != want) {
    step.reply = kConsoleBanner;
    return step;
  }
  step.valid = true;
  switch (frame[0]) {
    case kCmdRun:
      step.reply = "\r\nRun Program!\n";
      step.end = true;
      break;
    case kCmdShow:
      step.reply = ShowIdentity();
      break;
    case kCmdIdentity:
      step.reply = SetIdentity(frame.subspan(1, kIdData));
      break;
    case kCmdInitCode: {
      Init_State = frame[1] + 256 * frame[2];
      char text[48];
      std::snprintf(text, sizeof text, "\r\nSystem Init Code: 0x%2x.\r\n", unsigned(init_state_code(Init_State)));
      step.reply = text;
      break;
    }
  }
  return step;
}

void fac_console(int idle_ms) {
  UsartConfig line = ConsoleLine();
  us_set_config(4, &line);
  if (!us_open(4, &line)) return;
  const int fd = get_us_fd(4);
  u8 buf[kConsoleReadMax];
  if (Readable(fd, kConsoleWaitMs)) {
    const ssize_t n = read(fd, buf, kConsoleWakeLen);
    if (n > 0 && fac_console_wake({buf, std::size_t(n)})) {
      Send(kConsoleBanner);
      using clock = std::chrono::steady_clock;
      auto last = clock::now();
      for (;;) {
        if (clock::now() - last >= std::chrono::milliseconds(idle_ms)) break;
        if (!Readable(fd, std::min(idle_ms, kConsoleWaitMs))) continue;
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) break;  // the line is gone
        const ConsoleStep step = fac_console_frame({buf, std::size_t(got)});
        Send(step.reply);
        if (step.valid) last = clock::now();
        if (step.end) break;
      }
    }
  }
  us_close(4);
}
