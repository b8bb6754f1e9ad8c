// The programming system's client on the command line: one online session with the controller,
// over TCP (base port + 1) or over a serial line, running the commands given in order and printing
// one line per command, "NAME: RESULT ...", with the receipt's result code (and, when it is not 0,
// the error number and text of the kernel's table). The first command that fails (no answer, or a
// result other than 0) ends the session with exit status 1; usage and file errors give 2.
//
// On a serial line every block travels inside a Modbus RTU frame {station, 0x88, block, CRC}; the
// controller answers raw (acknowledge byte and frames without Modbus framing). The line is used as
// it is set up (speed and the like); the client only makes it raw.
//
// The commands are listed by `pgclient --help` (kHelp below and kDebugUsage in pg_debug.cpp); the
// resource a download builds is laid out as pg_resource.h describes.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/pgclient/pg_debug.h"
#include "tools/pgclient/pg_resource.h"
#include "tools/pgclient/pg_session.h"
#include "tools/pgclient/pg_text.h"
#include "tools/testkit/pgclient.h"

namespace {

// Command codes and receipt record codes of the online protocol.
constexpr u8 kCmdLogout = 2, kCmdReset = 3, kCmdSetState = 7, kCmdResVer = 8, kCmdPlcVer = 9, kCmdGetError = 14;
constexpr u8 kRecResVer = 7, kRecPlcVer = 8, kRecErrInf = 9;
// Mode word: a download runs, a valid resource is loaded, user tasks run.
constexpr u32 kModeDownload = 0x0004, kModeValid = 0x0020, kModeRun = 0x2000;
constexpr u8 kStateStop = 0, kStateCold = 1;

const char* const kHelp =
    "pgclient: the programming system's client. One online session with the controller; the\n"
    "commands run in order and each prints a line \"NAME: RESULT ...\" (0 is success, any other\n"
    "result comes with its error number and text); the first one that fails ends the session.\n"
    "\n"
    "usage: pgclient [-t MS] [-b BYTES] tcp HOST PORT COMMAND...\n"
    "       pgclient [-t MS] [-b BYTES] serial TTY STATION COMMAND...\n"
    "  -t MS     how long to wait for an answer (default 5000)\n"
    "  -b BYTES  data bytes per block (default 512 over TCP, 240 over a serial line)\n"
    "  PORT is the controller's base port + 1 (501 by default); STATION its Modbus station on the\n"
    "  serial line (the online protocol travels there in Modbus function 0x88).\n"
    "\n"
    "Session and controller:\n"
    "  login, logout        begin and end the session (logout lifts forces and breakpoints)\n"
    "  download [--start] [--type cyclic|timer|interrupt|N] [--period MS] [--priority N]\n"
    "           [--blocks N] [--layout current|both] FILE.il...\n"
    "                       a new resource, one program per file (named after the file, in upper\n"
    "                       case), with the variables the files declare; a running controller is\n"
    "                       stopped first, --start starts the new resource. Options hold for the\n"
    "                       files behind them. --blocks gives each program N block instances\n"
    "                       (handles 11, 12, ...); --layout both lays the resource out so that the\n"
    "                       earlier board's kernel restores it too (without --layout: both when\n"
    "                       that kernel answers, else current)\n"
    "  start, warm, stop    cold start, warm start, stop\n"
    "  reset                resets a stopped controller\n"
    "  state                the controller's state in words, and its mode word\n"
    "  error                the error the controller registered, with its number and text\n"
    "  versions             the resource's and the controller's versions\n"
    "  wait MS              waits (the session stays open)\n"
    "  pause                waits for a line on standard input or Ctrl-C (a script holds the session,\n"
    "                       and with it forces and breakpoints, meanwhile)\n"
    "\n"
    "Debugging and program maintenance:\n";

const char* const kExample =
    "\n"
    "Example: download a program and start it, watch two of its variables until Ctrl-C, then hold\n"
    "one at a value until Enter:\n"
    "  pgclient tcp 192.168.100.75 501 login download --start examples/blend.il \\\n"
    "      watch BLEND.LEVEL BLEND.BATCHES force BLEND.LEVEL 100 pause logout\n";

[[noreturn]] void Usage(const std::string& why) {
  fprintf(stderr,
          "pgclient: %s\n"
          "usage: pgclient [-t MS] [-b BYTES] tcp HOST PORT COMMAND...\n"
          "       pgclient [-t MS] [-b BYTES] serial TTY STATION COMMAND...\n"
          "'pgclient --help' lists the commands.\n",
          why.c_str());
  exit(2);
}

unsigned long Number(const std::string& s, unsigned long max, const std::string& what) {
  unsigned long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > max)
    Usage(what + " must be a number from 0 to " + std::to_string(max) + ", not '" + s + "'");
  return v;
}

// ---- serial line ----

// Modbus CRC-16: reflected polynomial 0xA001, start 0xFFFF; sent low byte first.
u16 Crc16(const u8* p, size_t n) {
  u16 crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? u16((crc >> 1) ^ 0xA001) : u16(crc >> 1);
  }
  return crc;
}

struct SerialLink {
  SerialLink(const char* path, u8 st, int timeout) : station(st), timeoutMs(timeout) {
    fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    bool ok = fd >= 0 && tcgetattr(fd, &t) == 0;
    if (ok) {
      cfmakeraw(&t);
      ok = tcsetattr(fd, TCSANOW, &t) == 0;
    }
    if (ok) {
      tcflush(fd, TCIFLUSH);  // what an earlier session left unread is not ours
    } else {
      fault = std::string("cannot open ") + path + ": " + strerror(errno);
      Close();
    }
  }
  ~SerialLink() { Close(); }
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  PgLink Link() {
    PgLink l;
    // Each write is one block: one frame.
    l.write = [this](const u8* p, size_t n) {
      Bytes f{station, 0x88};
      f.insert(f.end(), p, p + n);
      u16 crc = Crc16(f.data(), f.size());
      f.push_back(u8(crc));
      f.push_back(u8(crc >> 8));
      for (size_t at = 0; at < f.size();) {
        ssize_t k = write(fd, f.data() + at, f.size() - at);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
          fault = std::string("the line failed (") + strerror(errno) + ")";
          return false;
        }
        at += size_t(k);
      }
      return true;
    };
    l.read = [this](u8* p, size_t n) {
      while (n) {
        long k = PgReadSome(fd, p, n, timeoutMs);
        if (k <= 0) {
          fault = k == -2 ? "no answer within " + std::to_string(timeoutMs) + " ms"
                          : std::string("the line failed (") + (k == 0 ? "closed" : strerror(errno)) + ")";
          return false;
        }
        p += k;
        n -= size_t(k);
      }
      return true;
    };
    return l;
  }

  int fd = -1;
  u8 station;
  int timeoutMs;
  std::string fault;
};

// ---- the session ----

struct Command {
  std::string name;
  unsigned long arg = 0;
  RiResource res;
  // Without --layout: the resource laid out for both kernels, downloaded in place of `res` when
  // the earlier board's kernel answers the login.
  std::optional<RiResource> resBoth;
  size_t vars = 0;
  bool startAfter = false;  // download --start
  DebugCommand debug;
};

// A text of the controller: line breaks as "; ", other control characters as '?'.
std::string Text(const u8* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i) {
    char c = char(p[i]);
    if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
      s += "; ";
      ++i;
    } else {
      s += isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
  }
  return s;
}

std::string Hex(u32 v) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

std::string ModeText(const Session& s) {
  return s.mode ? " mode " + Hex(*s.mode) + " (" + PgStateWords(*s.mode, s.halted) + ")" : " no mode word";
}

// Where a download message belongs, for the report of a failure.
std::string Where(const RiBytes& command) {
  const u8* p = command.data() + 2;
  switch (command[0]) {
    case 4:
      return "resource";
    case 5:
      return "program " + std::to_string(LeGet16(p));
    case 6:
      return "program " + std::to_string(LeGet16(p + 4)) + " segment " + std::to_string(LeGet16(p + 6));
    default:
      return "command " + std::to_string(command[0]);
  }
}

// The download's progress on a terminal (standard error), in place.
struct Progress {
  explicit Progress(size_t all) : total(all), shown(isatty(STDERR_FILENO)) {}
  ~Progress() {
    if (shown && done) fprintf(stderr, "\r\x1b[2K");
  }
  void Add(size_t n) {
    done += n;
    if (shown) fprintf(stderr, "\rdownload: %3zu%% (%zu of %zu bytes)", total ? done * 100 / total : 100, done, total);
  }
  size_t total, done = 0;
  bool shown;
};

// Stops a running controller, then commands 4, 5 and 6 with their data phases (each answered
// twice: the command, then its data), and a look at the mode word: the resource valid, the
// download over. The kernel runs the completion itself after the last segment, without a receipt;
// asked once more, it stores the resource again and answers how that went.
bool Download(Session& s, const Command& c) {
  auto r = s.Login();
  if (!r || r->result) return s.Report("download", r, " at login");
  std::string stopped;
  if (s.mode && (*s.mode & kModeRun)) {
    r = s.Call(kCmdSetState, {kStateStop});
    if (!r || r->result) return s.Report("download", r, " stopping the running program");
    stopped = " (the running program was stopped)";
  }
  const RiResource& res = c.resBoth && s.kernel == PgKernel::earlier ? *c.resBoth : c.res;
  std::vector<RiMessage> messages = res.Download();
  size_t total = 0;
  for (const RiMessage& m : messages) total += m.command.size() + m.data.size();
  {
    Progress progress(total);
    s.pg.sent = [&](size_t n) { progress.Add(n); };
    for (const RiMessage& m : messages) {
      for (const RiBytes* part : {&m.command, &m.data}) {
        if (part->empty()) continue;
        r = std::nullopt;
        if (s.pg.SendMessage(*part))
          if (auto f = s.pg.ReadFrame()) r = PgParseReceipt(*f);
        if (r) s.Note(*r);
        if (!r || r->result) {
          s.pg.sent = nullptr;
          return s.Report("download", r, " at " + Where(m.command) + (part == &m.data ? " (data)" : ""));
        }
      }
    }
    s.pg.sent = nullptr;
  }
  // The controller completes the download itself (saves and rebuilds it) before the next command.
  r = s.Login();
  if (!r || r->result) return s.Report("download", r, " after the last segment");
  if (!s.mode || !(*s.mode & kModeValid) || (*s.mode & kModeDownload)) {
    printf("download: no valid resource after completion%s\n", ModeText(s).c_str());
    return false;
  }
  if (c.startAfter) {
    r = s.Call(kCmdSetState, {kStateCold});
    if (!r || r->result) return s.Report("download", r, " starting the new resource");
  }
  printf("download: 0 programs %zu variables %zu%s%s\n", c.res.programs.size() - 1, c.vars, ModeText(s).c_str(),
         stopped.c_str());
  return true;
}

bool Versions(Session& s) {
  auto r = s.Call(kCmdResVer);
  auto rec = r ? r->Find(kRecResVer) : std::nullopt;
  std::string details;
  if (rec) {
    const u8* v = rec->data() + 1;
    details = " project " + Text(v, 32) + " resource " + Text(v + 32, 32) + " stamp " + Hex(LeGet32(v + 64)) +
              " built " + Hex(LeGet32(v + 68)) + " loaded " + Hex(LeGet32(v + 72));
  }
  bool ok = s.Report("resource", r, details) && rec;
  if (!r) return false;
  r = s.Call(kCmdPlcVer);
  rec = r ? r->Find(kRecPlcVer) : std::nullopt;
  details.clear();
  if (rec) {
    const u8* v = rec->data();
    char nums[64];
    snprintf(nums, sizeof nums, " versions %u %u %u %u %u %u %u", LeGet16(v + 1), LeGet16(v + 3), v[5], v[6], v[7],
             v[8], LeGet16(v + 71));
    details = " hardware " + Text(v + 9, 62) + nums;
  }
  return s.Report("controller", r, details) && rec && ok;
}

bool Pause(Session& s) {
  // Standard input is read a line at a time; the session is kept alive meanwhile.
  for (;;) {
    long k;
    char ch;
    do {
      k = PgReadSome(STDIN_FILENO, reinterpret_cast<u8*>(&ch), 1, 1000);
      if (g_pgInterrupted.exchange(false)) return true;
      if (k == -2) s.KeepAlive();
    } while (k == -2);
    if (k <= 0 || ch == '\n') return true;  // end of input goes on as well
  }
}

bool Run(Session& s, const Command& c) {
  const std::string& name = c.name;
  if (name == "wait") {
    s.Wait(c.arg);
    return true;
  }
  if (name == "pause") return Pause(s);
  if (name == "download") return Download(s, c);
  if (DebugKnows(name)) return DebugRun(s, c.debug);
  if (name == "versions") return Versions(s);
  if (name == "login") return s.Report(name, s.Login());
  if (name == "state") {
    auto r = s.Login();
    bool ok = s.Report(name, r, r ? " " + (s.mode ? PgStateWords(*s.mode, s.halted) + "; mode " + Hex(*s.mode)
                                                   : std::string("no mode word"))
                                  : "");
    return ok && s.mode;
  }
  if (name == "error") {
    auto r = s.Call(kCmdGetError);
    auto rec = r ? r->Find(kRecErrInf) : std::nullopt;
    if (!r || !rec || rec->size() < 5) {
      s.Report(name, r, " no error record");
      return false;
    }
    return s.Report(name, r,
                    " number " + std::to_string(LeGet32(rec->data() + 1)) + " " +
                        Text(rec->data() + 5, rec->size() - 5));
  }
  const struct {
    const char* name;
    u8 code;
    Bytes params;
  } plain[] = {{"logout", kCmdLogout, {}},
               {"reset", kCmdReset, {}},
               {"start", kCmdSetState, {kStateCold}},
               {"warm", kCmdSetState, {2}},
               {"stop", kCmdSetState, {kStateStop}}};
  for (const auto& p : plain)
    if (name == p.name) return s.Report(name, s.Call(p.code, p.params));
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + strerror(errno));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The commands from the command line, downloads assembled: nothing is sent before all are good.
std::vector<Command> Parse(const std::vector<std::string>& a, size_t i) {
  static const char* const simple[] = {"login", "logout", "reset", "start", "warm", "stop",
                                       "state", "error",  "versions", "pause"};
  std::vector<Command> out;
  while (i < a.size()) {
    Command c;
    c.name = a[i++];
    if (c.name == "wait") {
      if (i == a.size()) Usage("wait needs milliseconds");
      c.arg = Number(a[i++], 3600000, "wait's milliseconds");
    } else if (c.name == "download") {
      std::vector<PgProgramFile> files;
      PgProgramFile opt;
      bool layoutGiven = false;
      while (i < a.size() && (a[i].starts_with("--") || a[i].ends_with(".il"))) {
        std::string o = a[i++];
        if (o.ends_with(".il")) {
          opt.path = o;
          files.push_back(opt);
          continue;
        }
        if (o == "--start") {
          c.startAfter = true;
          continue;
        }
        if (i == a.size()) Usage("download " + o + " needs a value");
        std::string v = a[i++];
        if (o == "--type")
          opt.type = v == "cyclic" ? 1 : v == "timer" ? 2 : v == "interrupt" ? 3 : u16(Number(v, 0xFFFF, "--type"));
        else if (o == "--period")
          opt.period = u32(Number(v, 0xFFFFFFFF, "--period"));
        else if (o == "--priority")
          opt.priority = u16(Number(v, 0xFFFF, "--priority"));
        else if (o == "--blocks")
          opt.blocks = u16(Number(v, kPgMaxBlocks, "--blocks"));
        else if (o == "--layout" && (v == "current" || v == "both"))
          opt.bothLayouts = v == "both", layoutGiven = true;
        else
          Usage("download has no option " + o + " " + v);
      }
      if (files.empty()) Usage("download needs FILE.il");
      try {
        for (PgProgramFile& f : files) f.source = ReadFile(f.path);
        c.res = PgMakeResource(files, &c.vars);
        if (!layoutGiven) {
          for (PgProgramFile& f : files) f.bothLayouts = true;
          c.resBoth = PgMakeResource(files);
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "pgclient: %s\n", e.what());
        exit(2);
      }
    } else if (DebugKnows(c.name)) {
      c.debug.name = c.name;
      std::string why;
      if (!DebugParse(a, i, c.debug, why)) Usage(why);
    } else if (std::find(std::begin(simple), std::end(simple), c.name) == std::end(simple)) {
      Usage("unknown command '" + c.name + "'");
    }
    out.push_back(std::move(c));
  }
  return out;
}

int RunSession(PgClient& pg, const std::string& fault, const std::vector<Command>& cmds) {
  Session s(pg, fault);
  for (const Command& c : cmds) {
    bool ok = Run(s, c);
    if (ok && !g_pgInterrupted) continue;
    // Ended, not broken off: a session left logged in would be reported to the next one as
    // interrupted.
    if (s.loggedIn && s.fault.empty()) s.Call(kCmdLogout);
    if (ok) fprintf(stderr, "pgclient: interrupted\n");
    return ok ? 130 : 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> a(argv + 1, argv + argc);
  for (const std::string& x : a)
    if (x == "--help" || x == "-h") {
      printf("%s%s%s", kHelp, kDebugUsage, kExample);
      return 0;
    }
  size_t i = 0;
  int timeout = 5000;
  size_t block = 0;
  while (i < a.size() && a[i].size() > 1 && a[i][0] == '-') {
    std::string o = a[i++];
    if (i == a.size()) Usage(o + " needs a value");
    if (o == "-t")
      timeout = int(Number(a[i++], 3600000, "-t"));
    else if (o == "-b")
      block = Number(a[i++], 65000, "-b");
    else
      Usage("unknown option " + o);
  }
  if (i + 3 > a.size()) Usage("too few arguments");
  std::string transport = a[i];
  std::string where = a[i + 1];
  unsigned long n = 0;
  if (transport == "tcp")
    n = Number(a[i + 2], 0xFFFF, "the port");
  else if (transport == "serial")
    n = Number(a[i + 2], 255, "the station");
  else
    Usage("unknown transport '" + transport + "' (tcp or serial)");
  std::vector<Command> cmds = Parse(a, i + 3);
  PgCatchInterrupt();

  if (transport == "tcp") {
    PgTcpLink link(where.c_str(), u16(n), timeout);
    if (!link.Connected()) {
      fprintf(stderr, "pgclient: %s\n", link.fault.c_str());
      return 1;
    }
    PgClient pg(link.Link());
    pg.maxBlock = block ? block : 512;
    return RunSession(pg, link.fault, cmds);
  }
  SerialLink link(where.c_str(), u8(n), timeout);
  if (link.fd < 0) {
    fprintf(stderr, "pgclient: %s\n", link.fault.c_str());
    return 1;
  }
  PgClient pg(link.Link());
  pg.maxBlock = block ? block : 240;
  return RunSession(pg, link.fault, cmds);
}
