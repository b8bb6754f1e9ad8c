// The programming system's client on the command line: one online session with the controller,
// over TCP (base port + 1) or over a serial line, running the commands given in order and printing
// the result of each receipt.
//
//   pgclient [-t MS] [-b BYTES] tcp HOST PORT CMD...
//   pgclient [-t MS] [-b BYTES] serial TTY STATION CMD...
//
//   -t MS     how long to wait for an answer (default 5000)
//   -b BYTES  data bytes per block (default 512 over TCP, 240 over a serial line)
//
// On a serial line every block travels inside a Modbus RTU frame {station, 0x88, block, CRC}; the
// controller answers raw (acknowledge byte and frames without Modbus framing). The line is used as
// it is set up (speed and the like); the client only makes it raw.
//
// Commands:
//   login, logout, reset
//   download [--type cyclic|timer|interrupt|N] [--period MS] [--priority N] [--blocks N] FILE.il...
//             one resource with one program per file (programs 1, 2, ... named after their files
//             in upper case, as interrupt tasks are found by name); an option holds for the files
//             behind it. Sends commands 4, 5 and 6 with their data phases, then checks in the mode
//             word that the controller has completed the resource and it is valid. --blocks gives
//             each program N block instances (at most 16) beside its main instance: handles 11,
//             12, ... with 160 zeroed data bytes each, for calls of firmware functions and blocks.
//             --layout both puts the process image into slot 2, gives every program the
//             network-image number 5 and its code slot 4: the program images of both board
//             generations then leave out the same slots (the current kernel's 2 and 3, the earlier
//             one's 3 and 5), so that the earlier board's program restores the image the current
//             board's program writes.
//   start, warm, stop     set-state: cold start, warm start, stop
//   state                 the mode word (asked with a login, which always reports it)
//   error                 the registered error, number and text (fetching it clears it)
//   versions              the resource and the controller version records (two lines,
//                         "resource:" and "controller:")
//   wait MS
//   pause                 waits for a line on standard input (a script holds the session meanwhile)
//
// Debugging and program maintenance (pg_debug.h; VAR is PGM:SEG:OFF:SIZE[:TYPE] or a path such as
// MAIN.COUNTER, VALUE a decimal number or xHEX):
//   watch VAR [--changes N] [--ms MS]   prints the value each time it changes, until N values
//             (default 1) have been printed ("watch: HEX = DECIMAL"); fails after MS (5000)
//   set VAR VALUE, force VAR VALUE, unforce VAR
//   break PGM INST OFFSET [--type T] [--id ID]   a breakpoint (type 2, halting the controller, and
//             id 1 by default); unbreak ID; go; step; stepover; stepout
//   halted [--ms MS]      waits for the report of a breakpoint reached: "halted: 0 id I offset O
//                         count C program P instance H type T"
//   pflow PGM INST START END [--records N] [--ms MS]   power flow of an instance's code range:
//                         prints N records ("pflow: HEX"), then stops it
//   change PGM SEG FILE.il [--init N]   online change: the code segment assembled from the file
//                         (its init segment N, by default SEG + 1) replaces segment SEG
//   upload PGM SEG [--type T]   the segment as the controller keeps it: "upload: 0 N bytes HEX"
//   lookup PATH           the variable's description from the resource's variable table
//
// Output: one line per command, "NAME: RESULT ..." with the receipt's result code and what the
// receipt reports; "[error registered]" when it carries the error record. The first command that
// fails (no answer, or a result other than 0) ends the session with exit status 1; usage and file
// errors give 2.
//
// Each program's main instance is handle 8 with 64 data bytes from offset 8, all zero but the u16
// at offset 8: it holds the handle of the process image (256 bytes with their 8-byte header, kept
// in the retentive area). So `LD_FAR_4 8, 8` reads the first dword of the process image and
// `ST_FAR_4 8, 8` writes it; near offsets 10 to 71 are the program's own.
#include "tools/testkit/pgclient.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/pgclient/pg_debug.h"
#include "tools/testkit/resource_image.h"

namespace {

// Command codes and receipt record codes of the online protocol.
constexpr u8 kCmdLogout = 2, kCmdReset = 3, kCmdSetState = 7, kCmdResVer = 8, kCmdPlcVer = 9, kCmdGetError = 14;
constexpr u8 kRecMode = 1, kRecError = 2, kRecResVer = 7, kRecPlcVer = 8, kRecErrInf = 9;
// Mode word: a download runs, a valid resource is loaded.
constexpr u32 kModeDownload = 0x0004, kModeValid = 0x0020;
constexpr u8 kSegSource = 3;
constexpr u16 kPiSize = 256;
constexpr u16 kMainInst = 8;
// Block instances: a POU of their own (code "RET" in slot 9, its init segment in slot 10), so that
// a data restore gives them their own zeroed values.
constexpr u16 kBlockCode = 9, kBlockInit = 10, kFirstBlock = 11, kMaxBlocks = 16, kBlockBytes = 160;

// The commands that are one command of the protocol each (login and state are logins).
struct Plain {
  const char* name;
  u8 code;
  Bytes params;
};
const Plain kPlain[] = {{"logout", kCmdLogout, {}},  {"reset", kCmdReset, {}},    {"start", kCmdSetState, {1}},
                        {"warm", kCmdSetState, {2}}, {"stop", kCmdSetState, {0}}, {"error", kCmdGetError, {}}};

const Plain* FindPlain(const std::string& name) {
  for (const Plain& p : kPlain)
    if (name == p.name) return &p;
  return nullptr;
}

[[noreturn]] void Usage(const std::string& why) {
  fprintf(stderr,
          "pgclient: %s\n"
          "usage: pgclient [-t MS] [-b BYTES] tcp HOST PORT CMD...\n"
          "       pgclient [-t MS] [-b BYTES] serial TTY STATION CMD...\n"
          "commands: login logout reset start warm stop state error versions wait MS pause\n"
          "          download [--type cyclic|timer|interrupt|N] [--period MS] [--priority N] [--blocks N]\n"
          "                   [--layout current|both]\n"
          "                   FILE.il...\n"
          "%s",
          why.c_str(), kDebugUsage);
  exit(2);
}

unsigned long Number(const std::string& s, unsigned long max) {
  char* end = nullptr;
  unsigned long v = strtoul(s.c_str(), &end, 0);
  if (s.empty() || !isdigit(static_cast<unsigned char>(s[0])) || *end || v > max) Usage("bad number '" + s + "'");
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
    if (ok)
      tcflush(fd, TCIFLUSH);  // what an earlier session left unread is not ours
    else
      Close();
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
        if (k <= 0) return false;
        at += size_t(k);
      }
      return true;
    };
    l.read = [this](u8* p, size_t n) {
      while (n) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, timeoutMs) <= 0) return false;
        ssize_t k = read(fd, p, n);
        if (k <= 0) return false;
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
};

// ---- the resource ----

struct ProgramFile {
  std::string path;
  u16 type = 1;  // cyclic
  u32 period = 0;
  u16 priority = 0;
  u16 blocks = 0;
  bool bothLayouts = false;  // --layout both
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The file's base name without its extension, upper case: the program's name.
std::string ProgramName(const std::string& path) {
  std::string s = path.substr(path.find_last_of('/') + 1);
  s = s.substr(0, s.find('.'));
  for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s.substr(0, 31);
}

RiResource MakeResource(const std::vector<ProgramFile>& files) {
  RiResource res;
  res.project = "PGCLIENT";
  res.resource = "RESOURCE";
  res.version = 1;
  res.piSize = kPiSize;
  // Program 0 holds the globals: the kernel puts the process image into its slot 1 and links it
  // into slot 1 of every program. Its one segment (a source, never shared) lets it complete.
  bool both = false;
  for (const ProgramFile& f : files) both = both || f.bothLayouts;
  RiProgram p0;
  p0.name = "GLOBALS";
  p0.number = 0;
  p0.maxSeg = 4;
  if (both) p0.piSeg = 2, p0.niSeg = 5;
  p0.Seg(4, RiSegment(kSegSource, {0}));
  res.programs.push_back(p0);
  u16 number = 1;
  for (const ProgramFile& f : files) {
    RiProgram p;
    p.name = ProgramName(f.path);
    p.number = number++;
    p.taskType = f.type;
    p.period = f.period;
    p.priority = f.priority;
    p.maxSeg = 9;
    p.mainInst = kMainInst;
    if (both) p.piSeg = 2, p.niSeg = 5;
    RiInit init;
    init.inOut.assign(64, 0);
    init.inOut[0] = u8(p0.piSeg);
    if (both) {
      // The code moves out of slot 5 into 4, which program 0's source leaves to the program.
      p.Seg(4, RiCode(ReadFile(f.path), 6)).Seg(6, RiInitSegment(init, 4)).Seg(7, RiLinkerTable({{kMainInst, 6, {}}}));
    } else {
      p.Pou(5, ReadFile(f.path), kMainInst, init);  // code 5, init 6, linker table 7, instance 8
    }
    if (f.blocks) {
      // The block instances are made by the same linker table as the main instance.
      std::vector<RiLink> links{{kMainInst, 6, {}}};
      for (u16 b = 0; b < f.blocks; ++b) links.push_back({u16(kFirstBlock + b), kBlockInit, {}});
      for (auto& [nr, seg] : p.segs)
        if (nr == 7) seg = RiLinkerTable(links);
      RiInit block;
      block.inOut.assign(kBlockBytes, 0);
      p.Seg(kBlockCode, RiCode("RET", kBlockInit));
      p.Seg(kBlockInit, RiInitSegment(block, kBlockCode));
      p.maxSeg = u16(kFirstBlock + f.blocks - 1);
    }
    res.programs.push_back(p);
  }
  return res;
}

// ---- the session ----

struct Command {
  std::string name;
  unsigned long arg = 0;
  RiResource res;
  DebugCommand debug;
};

std::string Text(const u8* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i) {
    char c = char(p[i]);
    if (c == '\r' || c == '\n')
      s += c == '\r' ? "\\r" : "\\n";
    else
      s += isprint(static_cast<unsigned char>(c)) ? c : '?';
  }
  return s;
}

std::optional<u32> Mode(const PgReceipt& r) {
  auto rec = r.Find(kRecMode);
  if (!rec) return std::nullopt;
  return LeGet32(rec->data() + 1);
}

// "NAME: RESULT", the details, and a note of a registered error.
void Print(const char* name, const PgReceipt& r, const std::string& details = "") {
  printf("%s: %u%s%s\n", name, r.result, details.c_str(), r.Find(kRecError) ? " [error registered]" : "");
}

std::string Hex(u32 v) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

std::optional<PgReceipt> Exchange(PgClient& pg, const Bytes& message) {
  if (!pg.SendMessage(message)) return std::nullopt;
  auto f = pg.ReadFrame();
  return f ? PgParseReceipt(*f) : std::nullopt;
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

// Commands 4, 5 and 6 with their data phases (each answered twice: the command, then its data),
// the completion, and a look at the mode word: the resource valid, the download over. The kernel
// runs the completion itself after the last segment, without a receipt; asked once more, it stores
// the resource again and answers how that went.
bool Download(PgClient& pg, const RiResource& res) {
  for (const RiMessage& m : res.Download()) {
    for (const RiBytes* part : {&m.command, &m.data}) {
      if (part->empty()) continue;
      auto r = Exchange(pg, *part);
      std::string where = " at " + Where(m.command) + (part == &m.data ? " (data)" : "");
      if (!r) {
        printf("download: no answer%s\n", where.c_str());
        return false;
      }
      if (r->result) {
        Print("download", *r, where);
        return false;
      }
    }
  }
  // The controller completes the download itself (saves and rebuilds it) before the next command.
  auto s = pg.Login();
  auto mode = s ? Mode(*s) : std::nullopt;
  if (!mode) {
    printf("download: no mode word after completion\n");
    return false;
  }
  if (s->result || !(*mode & kModeValid) || (*mode & kModeDownload)) {
    Print("download", *s, " no valid resource after completion, mode " + Hex(*mode));
    return false;
  }
  Print("download", *s, " programs " + std::to_string(res.programs.size() - 1) + " mode " + Hex(*mode));
  return true;
}

bool Versions(PgClient& pg) {
  bool ok = true;
  auto r = pg.Call(kCmdResVer);
  auto rec = r ? r->Find(kRecResVer) : std::nullopt;
  if (!r) {
    printf("resource: no answer\n");
    return false;
  }
  if (rec) {
    const u8* v = rec->data() + 1;
    Print("resource", *r,
          " project " + Text(v, 32) + " resource " + Text(v + 32, 32) + " stamp " + Hex(LeGet32(v + 64)) + " built " +
              Hex(LeGet32(v + 68)) + " loaded " + Hex(LeGet32(v + 72)));
  } else {
    Print("resource", *r);
  }
  ok = r->result == 0 && rec;
  r = pg.Call(kCmdPlcVer);
  rec = r ? r->Find(kRecPlcVer) : std::nullopt;
  if (!r) {
    printf("controller: no answer\n");
    return false;
  }
  if (rec) {
    const u8* v = rec->data();
    char nums[64];
    snprintf(nums, sizeof nums, " versions %u %u %u %u %u %u %u", LeGet16(v + 1), LeGet16(v + 3), v[5], v[6], v[7],
             v[8], LeGet16(v + 71));
    Print("controller", *r, " hardware " + Text(v + 9, 62) + nums);
  } else {
    Print("controller", *r);
  }
  return ok && r->result == 0 && rec;
}

bool Run(PgClient& pg, const Command& c) {
  const char* name = c.name.c_str();
  if (c.name == "wait") {
    std::this_thread::sleep_for(std::chrono::milliseconds(c.arg));
    return true;
  }
  if (c.name == "pause") {
    char line[256];
    if (!fgets(line, sizeof line, stdin)) clearerr(stdin);  // end of input goes on as well
    return true;
  }
  if (c.name == "download") return Download(pg, c.res);
  if (DebugKnows(c.name)) return DebugRun(pg, c.debug);
  if (c.name == "versions") return Versions(pg);
  const Plain* plain = FindPlain(c.name);
  std::optional<PgReceipt> r = plain ? pg.Call(plain->code, plain->params) : pg.Login();
  if (!r) {
    printf("%s: no answer\n", name);
    return false;
  }
  if (c.name == "state") {
    auto mode = Mode(*r);
    Print(name, *r, mode ? " mode " + Hex(*mode) : " no mode word");
    return r->result == 0 && mode;
  }
  if (c.name == "error") {
    auto rec = r->Find(kRecErrInf);
    if (!rec || rec->size() < 5) {
      Print(name, *r, " no error record");
      return false;
    }
    Print(name, *r,
          " number " + std::to_string(LeGet32(rec->data() + 1)) + " " + Text(rec->data() + 5, rec->size() - 5));
    return r->result == 0;
  }
  Print(name, *r);
  return r->result == 0;
}

// The commands from the command line, downloads assembled: nothing is sent before all are good.
std::vector<Command> Parse(const std::vector<std::string>& a, size_t i) {
  std::vector<Command> out;
  while (i < a.size()) {
    Command c;
    c.name = a[i++];
    if (c.name == "wait") {
      if (i == a.size()) Usage("wait needs milliseconds");
      c.arg = Number(a[i++], 3600000);
    } else if (c.name == "download") {
      std::vector<ProgramFile> files;
      ProgramFile opt;
      while (i < a.size() && (a[i].rfind("--", 0) == 0 || a[i].ends_with(".il"))) {
        std::string s = a[i++];
        if (s.ends_with(".il")) {
          opt.path = s;
          files.push_back(opt);
          continue;
        }
        if (i == a.size()) Usage(s + " needs a value");
        std::string v = a[i++];
        if (s == "--type")
          opt.type = v == "cyclic" ? 1 : v == "timer" ? 2 : v == "interrupt" ? 3 : u16(Number(v, 0xFFFF));
        else if (s == "--period")
          opt.period = u32(Number(v, 0xFFFFFFFF));
        else if (s == "--priority")
          opt.priority = u16(Number(v, 0xFFFF));
        else if (s == "--blocks")
          opt.blocks = u16(Number(v, kMaxBlocks));
        else if (s == "--layout" && (v == "current" || v == "both"))
          opt.bothLayouts = v == "both";
        else
          Usage("unknown option " + s);
      }
      if (files.empty()) Usage("download needs FILE.il");
      try {
        c.res = MakeResource(files);
      } catch (const std::exception& e) {
        fprintf(stderr, "pgclient: %s\n", e.what());
        exit(2);
      }
    } else if (DebugKnows(c.name)) {
      c.debug.name = c.name;
      for (size_t k = DebugArgs(c.name); k; --k) {
        if (i == a.size()) Usage(c.name + " needs more arguments");
        c.debug.args.push_back(a[i++]);
      }
      while (i < a.size() && DebugOption(c.name, a[i])) {
        std::string o = a[i++];
        if (i == a.size()) Usage(o + " needs a value");
        c.debug.opts[o] = Number(a[i++], 0xFFFFFFFF);
      }
      std::string why;
      if (!DebugCheck(c.debug, why)) Usage(why);
    } else if (c.name != "login" && c.name != "state" && c.name != "versions" && c.name != "pause" &&
               !FindPlain(c.name)) {
      Usage("unknown command " + c.name);
    }
    out.push_back(std::move(c));
  }
  return out;
}

int Session(PgClient& pg, const std::vector<Command>& cmds) {
  for (const Command& c : cmds)
    if (!Run(pg, c)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> a(argv + 1, argv + argc);
  size_t i = 0;
  int timeout = 5000;
  size_t block = 0;
  while (i < a.size() && a[i].size() > 1 && a[i][0] == '-') {
    std::string o = a[i++];
    if (i == a.size()) Usage(o + " needs a value");
    if (o == "-t")
      timeout = int(Number(a[i++], 3600000));
    else if (o == "-b")
      block = Number(a[i++], 65000);
    else
      Usage("unknown option " + o);
  }
  if (i + 3 > a.size()) Usage("too few arguments");
  std::string transport = a[i];
  std::string where = a[i + 1];
  unsigned long n = 0;
  if (transport == "tcp")
    n = Number(a[i + 2], 0xFFFF);
  else if (transport == "serial")
    n = Number(a[i + 2], 247);
  else
    Usage("unknown transport " + transport);
  std::vector<Command> cmds = Parse(a, i + 3);

  if (transport == "tcp") {
    PgTcpLink link(where.c_str(), u16(n), timeout);
    if (!link.Connected()) {
      fprintf(stderr, "pgclient: cannot connect to %s port %lu\n", where.c_str(), n);
      return 1;
    }
    PgClient pg(link.Link());
    pg.maxBlock = block ? block : 512;
    return Session(pg, cmds);
  }
  SerialLink link(where.c_str(), u8(n), timeout);
  if (link.fd < 0) {
    fprintf(stderr, "pgclient: cannot open %s\n", where.c_str());
    return 1;
  }
  PgClient pg(link.Link());
  pg.maxBlock = block ? block : 240;
  return Session(pg, cmds);
}
