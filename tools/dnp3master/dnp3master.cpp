// The DNP3 test master on the command line: one session with one outstation over TCP or a serial
// line, running the commands given in order and printing what it receives as text lines.
// README.md beside this file describes the command line and the output.
#include <getopt.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/dnp3master/channel.h"
#include "tools/dnp3master/master.h"
#include "tools/dnp3master/request.h"
#include "tools/dnp3master/response.h"

using namespace dnp3m;

namespace {

// Usage exits with kExitUsage itself; the other two are returned by the handlers in main.
constexpr int kExitProtocol = 1, kExitUsage = 2, kExitTimeout = 3;
// DNP3 carries absolute time as a 48-bit count of milliseconds, so larger values could not be
// encoded.
constexpr u64 kMaxTime = (u64(1) << 48) - 1;

const char kUsage[] =
    "usage: dnp3master [-m ADDR] [-o ADDR] [-t MS] [-c] [-v] tcp HOST PORT COMMAND...\n"
    "       dnp3master [-m ADDR] [-o ADDR] [-t MS] [-c] [-v] serial DEVICE BAUD COMMAND...\n"
    "commands: link-status reset-link test-link integrity read-class LIST read G:V[:RANGE[:QUAL]]...\n"
    "          write-time [MS] record-time [MS] delay cold-restart warm-restart clear-restart\n"
    "          enable-unsol LIST disable-unsol LIST listen SECONDS wait-unsol [N] raw HEX\n"
    "          select|operate|direct-operate|direct-operate-nr|select-operate CONTROL...\n"
    "          freeze|freeze-nr|freeze-clear|freeze-clear-nr [RANGE] read-attr VAR...\n"
    "          write-attr VAR TYPE VALUE write-string INDEX TEXT file-auth USER PASSWORD\n"
    "          file-key KEY file-handle HANDLE file-open NAME MODE [BLOCK] file-read file-write HEX\n"
    "          file-close file-abort file-delete NAME file-info NAME file-get NAME\n"
    "          file-put NAME HEX [append] file-dir NAME\n";

// --help: what the master does, its options and commands, and an example; tools/dnp3master/README.md
// has the whole of it.
[[noreturn]] void Help() {
  printf("A DNP3 master: one session with one outstation over TCP or a serial line (raw, 8N1). It\n"
         "runs the commands in order and prints what it receives, one line per event.\n\n%s\n"
         "options: -m ADDR master address (default 1), -o ADDR outstation address (default 10),\n"
         "         -t MS time allowed for each reply (default 5000), -c requests as confirmed user\n"
         "         data, -v every link frame\n"
         "CONTROL: crob:INDEX:CODE[:COUNT[:ON[:OFF]]], pattern:FIRST-LAST:MASK:CODE[...], ao:VAR:INDEX:VALUE\n"
         "exit status: 0 every command completed, 1 protocol error or no connection, 2 bad command\n"
         "line, 3 no answer in time\n\n"
         "Example: poll the simulated board's outstation for everything, then set binary output 0:\n"
         "  dnp3master tcp 192.168.100.75 505 integrity direct-operate crob:0:03\n",
         kUsage);
  exit(0);
}

// Ends the process on the spot. As it never returns, functions such as FileMode need no return
// value after calling it. It is called only while the command line is read, before a connection
// exists.
[[noreturn]] void Usage(const std::string& why) {
  fprintf(stderr, "dnp3master: %s\n%s(dnp3master --help says more)\n", why.c_str(), kUsage);
  exit(kExitUsage);
}

// Allows digits only, which shuts out the signs, leading spaces and trailing text that strtoull
// would tolerate. The parser also uses it to see whether an optional number follows.
bool IsNumber(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; }

u64 Number(const std::string& s, u64 min, u64 max, const char* what) {
  errno = 0;
  u64 v = IsNumber(s) ? strtoull(s.c_str(), nullptr, 10) : 0;
  // errno is set when the digits overflow 64 bits; otherwise the value must lie within min and
  // max.
  if (!IsNumber(s) || errno || v < min || v > max) Usage(std::string("bad ") + what + " '" + s + "'");
  return v;
}

// "1,2,3" with every class between `lowest` and 3.
std::vector<int> Classes(const std::string& s, int lowest) {
  std::vector<int> out;
  // The loop also runs when `at` equals the size, so an empty list or a trailing comma yields an
  // empty item, which Number refuses. For "1,3" the commas are found at 1 and, as the end of the
  // text, at 3.
  for (size_t at = 0; at <= s.size();) {
    size_t comma = std::min(s.find(',', at), s.size());
    out.push_back(int(Number(s.substr(at, comma - at), lowest, 3, "class list")));
    at = comma + 1;
  }
  return out;
}

u64 NowMs() {
  using namespace std::chrono;
  // The system clock counts from 1970 in UTC, the same base as DNP3 time.
  return u64(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

struct Command {
  // The command's words as typed, echoed before it runs.
  std::string text;
  // Runs after the whole line has been parsed, so each closure holds its own copies of its
  // arguments.
  std::function<void(Master&)> run;
};

// What the file commands remember between them: the key of the last authentication, the handle
// and block size of the last open, the next request number.
struct FileState {
  // Stays 0 until file-auth or file-key sets it, and goes into later opens and deletes.
  u32 key = 0;
  u32 handle = 0;
  // The size used by file-write when no open has come before it.
  u16 block = 1024;
  // Incremented before each use, so the first request carries 1; after 65535 it wraps to 0.
  u16 request = 0;
} file;

// The first object of group 70 variation `variation` in the responses.
const Point* FileObjectIn(const std::vector<Response>& rs, u8 variation) {
  // The result points into `rs`, so the caller must keep the responses alive while using it.
  // Blocks without points are passed over, and null means no such object came.
  for (const Response& r : rs)
    for (const ObjectBlock& b : r.objects)
      if (b.group == 70 && b.variation == variation && !b.points.empty()) return &b.points[0];
  return nullptr;
}

u64 FieldNumber(const Point& p, const char* key) {
  const std::string* v = PointField(p, key);
  // A missing field reads as 0, the same as a field that holds 0.
  return v ? strtoull(v->c_str(), nullptr, 10) : 0;
}

// Opens a file; false (and a "file-status" line) when the outstation refused.
bool FileOpen(Master& m, const std::string& name, u16 mode, u16 block) {
  // The request offers the wanted block size and the key of the last authentication; 0600 is
  // octal, read and write for the owner.
  std::vector<Response> rs = m.Request(kFcOpenFile, FileCommand(name, mode, block, ++file.request, file.key, 0600));
  const Point* p = FileObjectIn(rs, 4);
  if (!p) throw ProtocolError("no file command status in the answer to an open");
  // The outstation's own handle and block size replace the stored ones, even when the status turns
  // out to be a refusal. Later reads, writes and closes use them.
  file.handle = u32(FieldNumber(*p, "handle"));
  file.block = u16(FieldNumber(*p, "block"));
  // The status is optional, and an absent one compares unequal to 0: it prints as 255 and counts
  // as a refusal.
  if (p->status != 0) printf("file-status status=%u\n", unsigned(p->status.value_or(255)));
  return p->status == 0;
}

// Reads the open file block by block to its last block; prints "file-data size=N hex=..." and
// returns the data, or prints "file-status status=N" when a block is refused.
std::optional<Bytes> FileRead(Master& m) {
  Bytes data;
  // Blocks are numbered from 0 and asked for one at a time, each after the previous answer.
  for (u32 block = 0;; ++block) {
    std::vector<Response> rs = m.Request(kFcRead, FileTransport(file.handle, block, false, {}));
    // A refused block is answered with a status object (variation 6) in place of data (variation
    // 5), so this is looked for first.
    if (const Point* st = FileObjectIn(rs, 6)) {
      printf("file-status status=%u\n", unsigned(st->status.value_or(255)));
      return std::nullopt;
    }
    const Point* p = FileObjectIn(rs, 5);
    if (!p) throw ProtocolError("no file data in the answer to a block read");
    std::optional<Bytes> chunk = ParseHex(*PointField(*p, "data"));
    data.insert(data.end(), chunk->begin(), chunk->end());
    // The outstation marks its final block; that mark alone ends a successful read.
    if (FieldNumber(*p, "last")) break;
  }
  printf("file-data size=%zu hex=%s\n", data.size(), ToHex(data).c_str());
  return data;
}

// Writes `data` to the open file in blocks of the size the open gave; false (and a "file-status"
// line) when a block is refused.
bool FileWrite(Master& m, const Bytes& data) {
  // A block size of 0 would never advance the loop, so it becomes 1.
  const size_t block = file.block ? file.block : 1;
  // The test on n lets empty data send one empty block marked as last. With 2500 bytes and a block
  // of 1024 the lengths are 1024, 1024 and 452, and the third is marked, as 2048 + 452 reaches
  // 2500.
  for (size_t at = 0, n = 0; at < data.size() || n == 0; at += block, ++n) {
    const size_t len = std::min(block, data.size() - at);
    const bool last = at + len >= data.size();
    std::vector<Response> rs =
        m.Request(kFcWrite, FileTransport(file.handle, u32(n), last, std::span(data).subspan(at, len)));
    // Each block must be acknowledged with status 0 before the next is sent.
    const Point* st = FileObjectIn(rs, 6);
    if (!st) throw ProtocolError("no file transport status in the answer to a block write");
    if (st->status != 0) {
      printf("file-status status=%u\n", unsigned(st->status.value_or(255)));
      return false;
    }
    if (last) break;
  }
  return true;
}

// Serves both close and abort, which differ only in the function code. An answer without a status
// object passes silently.
void FileClose(Master& m, u8 func) {
  std::vector<Response> rs = m.Request(func, FileCommandStatus(file.handle, ++file.request));
  if (const Point* p = FileObjectIn(rs, 4)) printf("file-status status=%u\n", unsigned(p->status.value_or(255)));
}

u16 FileMode(const std::string& w) {
  if (w == "read") return 1;
  if (w == "write") return 2;
  if (w == "append") return 3;
  Usage("bad file mode '" + w + "' (read, write or append)");
}

// A range word of freeze: all, A-B, cN or iA,B,...
bool IsRange(const std::string& w) {
  // Only decides whether the next word belongs to freeze; ParseRequestObject checks the range
  // itself. The digit required after c or i keeps commands such as "cold-restart" and "integrity"
  // from being taken for ranges.
  return w == "all" || (!w.empty() && isdigit(static_cast<unsigned char>(w[0]))) ||
         (w.size() > 1 && (w[0] == 'c' || w[0] == 'i') && isdigit(static_cast<unsigned char>(w[1])));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The value of write-attr by its type: vstr text, ostr hex, uint, int, float.
std::pair<u8, Bytes> AttributeValue(const std::string& type, const std::string& value) {
  // The result pairs the attribute's type code with its value bytes, and numbers go low byte
  // first.
  Bytes b;
  if (type == "vstr") return {1, Text(value)};
  if (type == "ostr") {
    std::optional<Bytes> h = ParseHex(value);
    if (!h) Usage("bad hexadecimal '" + value + "'");
    return {5, *h};
  }
  if (type == "float") {
    char* end = nullptr;
    const double v = strtod(value.c_str(), &end);
    if (value.empty() || *end) Usage("bad number '" + value + "'");
    const u64 bits = std::bit_cast<u64>(v);
    // Sends the double's eight bytes from the lowest up: 1.0 becomes 00 00 00 00 00 00 F0 3F.
    for (int i = 0; i < 8; ++i) b.push_back(u8(bits >> (8 * i)));
    return {4, b};
  }
  if (type == "uint" || type == "int") {
    char* end = nullptr;
    const long long v = strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end) Usage("bad number '" + value + "'");
    // Integers take four bytes, so 258 becomes 02 01 00 00 and -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i) b.push_back(u8(u64(v) >> (8 * i)));
    return {u8(type == "uint" ? 2 : 3), b};
  }
  Usage("bad attribute type '" + type + "' (vstr, ostr, uint, int or float)");
}

// Reads the commands of the command line; usage errors end the program before anything is sent.
std::vector<Command> ParseCommands(std::vector<std::string> words) {
  std::vector<Command> cmds;
  size_t i = 0;
  // Takes the next word and moves the shared index `i`, so the order of the calls is the order of
  // the words on the command line.
  auto arg = [&](const char* what) -> std::string {
    if (i >= words.size()) Usage(std::string("missing ") + what);
    return words[i++];
  };
  // No command starts with a digit, so a number here can only be the time. Without one the index
  // stays put.
  auto optionalTime = [&]() -> std::optional<u64> {
    if (i < words.size() && IsNumber(words[i])) return Number(words[i++], 0, kMaxTime, "time");
    return std::nullopt;
  };
  // A request of one function with fixed objects.
  auto plain = [](u8 func, Bytes objects = {}) {
    // The closure outlives this call, so the function code and objects are copied into it.
    return [func, objects](Master& m) { m.Request(func, objects); };
  };
  while (i < words.size()) {
    // Remembered so that the command's own words can be joined again once its arguments are
    // consumed.
    size_t first = i;
    std::string w = words[i++];
    std::function<void(Master&)> run;
    if (w == "link-status" || w == "reset-link" || w == "test-link") {
      u8 func = w == "link-status" ? kLinkRequestLinkStatus : w == "reset-link" ? kLinkResetLinkStates : kLinkTestLinkStates;
      run = [func](Master& m) { m.LinkService(func); };
    } else if (w == "integrity") {
      // Events are asked for before the static data of class 0, so the current values come after
      // the older events.
      static const int kIntegrity[] = {1, 2, 3, 0};
      run = plain(kFcRead, ClassObjects(kIntegrity));
    } else if (w == "read-class") {
      run = plain(kFcRead, ClassObjects(Classes(arg("class list"), 0)));
    } else if (w == "read") {
      Bytes objects;
      // Every following word that starts with a digit is one more object of the same request; the
      // first other word begins the next command.
      while (i < words.size() && !words[i].empty() && isdigit(static_cast<unsigned char>(words[i][0]))) {
        RequestObject obj;
        std::string error;
        if (!ParseRequestObject(words[i++], obj, error)) Usage(error);
        PutObjectHeader(objects, obj);
      }
      if (objects.empty()) Usage("read needs GROUP:VAR[:RANGE[:QUALIFIER]]");
      run = plain(kFcRead, objects);
    } else if (w == "write-time") {
      std::optional<u64> at = optionalTime();
      // Without a given time the clock is read when the command runs, not when it is parsed, so
      // earlier commands do not make the time stale.
      run = [at](Master& m) { m.Request(kFcWrite, TimeObject(1, at ? *at : NowMs())); };
    } else if (w == "record-time") {
      // The time written back is the one at which the record request left the master.
      std::optional<u64> at = optionalTime();
      run = [at](Master& m) {
        u64 sent = at ? *at : NowMs();
        m.Request(kFcRecordCurrentTime, {});
        m.Request(kFcWrite, TimeObject(3, sent));
      };
    } else if (w == "delay") {
      run = plain(kFcDelayMeasure);
    } else if (w == "cold-restart" || w == "warm-restart") {
      run = plain(w == "cold-restart" ? kFcColdRestart : kFcWarmRestart);
    } else if (w == "clear-restart") {
      run = plain(kFcWrite, ClearRestartObject());
    } else if (w == "enable-unsol" || w == "disable-unsol") {
      // Class 0 is static data and raises no events, so the unsolicited commands accept classes 1
      // to 3 only.
      run = plain(w == "enable-unsol" ? kFcEnableUnsolicited : kFcDisableUnsolicited,
                  ClassObjects(Classes(arg("class list"), 1)));
    } else if (w == "listen") {
      std::string s = arg("seconds");
      char* end = nullptr;
      double seconds = strtod(s.c_str(), &end);
      // Written as a negated range because strtod accepts "nan", for which both comparisons are
      // false, so it is refused too. A value of 1.5 becomes 1500 ms.
      if (s.empty() || *end || !(seconds >= 0 && seconds <= 86400)) Usage("bad seconds '" + s + "'");
      auto ms = std::chrono::milliseconds(std::llround(seconds * 1000));
      run = [ms](Master& m) { m.Listen(ms); };
    } else if (w == "wait-unsol") {
      int n = i < words.size() && IsNumber(words[i]) ? int(Number(words[i++], 1, 100000, "count")) : 1;
      run = [n](Master& m) { m.WaitUnsolicited(n); };
    } else if (w == "select" || w == "operate" || w == "direct-operate" || w == "direct-operate-nr" ||
               w == "select-operate") {
      Bytes objects;
      // The prefixes mark where the controls end. All of them go into one request, in the order
      // given.
      while (i < words.size() && (words[i].starts_with("crob:") || words[i].starts_with("pattern:") ||
                                  words[i].starts_with("ao:"))) {
        std::string error;
        if (!ParseControl(words[i++], objects, error)) Usage(error);
      }
      if (objects.empty()) Usage(w + " needs crob:..., pattern:... or ao:... controls");
      if (w == "select-operate") {
        // DNP3 accepts an operate only if it repeats the objects of the select, so both send the
        // same bytes, with nothing in between. If the select throws, the operate is not sent.
        run = [objects](Master& m) {
          m.Request(kFcSelect, objects);
          m.Request(kFcOperate, objects);
        };
      } else {
        run = plain(w == "select" ? kFcSelect : w == "operate" ? kFcOperate : w == "direct-operate" ? kFcDirectOperate
                                                                                                   : kFcDirectOperateNoAck,
                    objects);
      }
    } else if (w == "freeze" || w == "freeze-nr" || w == "freeze-clear" || w == "freeze-clear-nr") {
      RequestObject obj;
      std::string error;
      const std::string range = i < words.size() && IsRange(words[i]) ? words[i++] : "all";
      // The range is completed to a read-style word for the counters, group 20 with any variation:
      // "freeze 0-3" is parsed as "20:0:0-3".
      if (!ParseRequestObject("20:0:" + range, obj, error)) Usage(error);
      Bytes objects;
      PutObjectHeader(objects, obj);
      const u8 func = w == "freeze" ? kFcFreeze : w == "freeze-nr" ? kFcFreezeNoAck
                      : w == "freeze-clear"                      ? kFcFreezeClear
                                                                 : kFcFreezeClearNoAck;
      run = plain(func, objects);
    } else if (w == "read-attr") {
      Bytes objects;
      while (i < words.size() && IsNumber(words[i])) {
        // Each variation adds its own object, so several attributes are read in one request.
        const Bytes o = AttributeRead(u8(Number(words[i++], 0, 255, "attribute variation")));
        objects.insert(objects.end(), o.begin(), o.end());
      }
      if (objects.empty()) Usage("read-attr needs attribute variations");
      run = plain(kFcRead, objects);
    } else if (w == "write-attr") {
      const u8 var = u8(Number(arg("attribute variation"), 0, 255, "attribute variation"));
      // Fetched in a statement of its own: C++ does not fix the order in which function arguments
      // are evaluated, and two calls of arg in one call could swap type and value.
      const std::string type = arg("attribute type");
      auto [code, value] = AttributeValue(type, arg("attribute value"));
      // The length of an attribute value travels in one byte.
      if (value.size() > 255) Usage("attribute value longer than 255 bytes");
      run = plain(kFcWrite, AttributeWrite(var, code, value));
    } else if (w == "write-string") {
      const u16 index = u16(Number(arg("string index"), 0, 0xFFFF, "string index"));
      const std::string text = arg("string text");
      // In DNP3 the variation of an octet string is its length, which limits it to 1 to 255.
      if (text.empty() || text.size() > 255) Usage("a string holds 1 to 255 bytes");
      run = plain(kFcWrite, OctetStringWrite(index, Text(text)));
    } else if (w == "file-auth") {
      const std::string user = arg("user name"), password = arg("password");
      run = [user, password](Master& m) {
        const std::vector<Response> rs = m.Request(kFcAuthenticateFile, FileAuthentication(user, password));
        const Point* p = FileObjectIn(rs, 2);
        if (!p) throw ProtocolError("no authentication object in the answer");
        // The key is kept for the opens and deletes that follow in the same run.
        file.key = u32(FieldNumber(*p, "key"));
      };
    } else if (w == "file-key" || w == "file-handle") {
      const u32 v = u32(Number(arg("number"), 0, 0xFFFFFFFF, "number"));
      // Sends nothing; it only overwrites the remembered key or handle that later file commands
      // use.
      run = [v, key = w == "file-key"](Master&) { (key ? file.key : file.handle) = v; };
    } else if (w == "file-open") {
      const std::string name = arg("file name");
      const u16 mode = FileMode(arg("file mode"));
      const u16 block = i < words.size() && IsNumber(words[i]) ? u16(Number(words[i++], 1, 0xFFFF, "block size")) : 1024;
      // The result is dropped: a refused open prints its status, and the remaining commands still
      // run.
      run = [name, mode, block](Master& m) { FileOpen(m, name, mode, block); };
    } else if (w == "file-read") {
      run = [](Master& m) { FileRead(m); };
    } else if (w == "file-write") {
      std::optional<Bytes> data = ParseHex(arg("hex data"));
      if (!data) Usage("file-write needs hexadecimal data");
      run = [d = *data](Master& m) { FileWrite(m, d); };
    } else if (w == "file-close" || w == "file-abort") {
      run = [func = w == "file-close" ? kFcCloseFile : kFcAbortFile](Master& m) { FileClose(m, func); };
    } else if (w == "file-delete") {
      const std::string name = arg("file name");
      run = [name](Master& m) { m.Request(kFcDeleteFile, FileCommand(name, 0, 0, ++file.request, file.key, 0)); };
    } else if (w == "file-info") {
      const std::string name = arg("file name");
      run = [name](Master& m) { m.Request(kFcGetFileInfo, FileDescriptor(name, ++file.request)); };
    } else if (w == "file-get") {
      const std::string name = arg("file name");
      run = [name](Master& m) {
        // Each step runs only if the one before succeeded. After a refused block no close is sent,
        // and the handle stays available to a later file-close.
        if (FileOpen(m, name, 1, 1024) && FileRead(m)) FileClose(m, kFcCloseFile);
      };
    } else if (w == "file-put") {
      const std::string name = arg("file name");
      std::optional<Bytes> data = ParseHex(arg("hex data"));
      if (!data) Usage("file-put needs hexadecimal data");
      // The increment consumes the word only when it is "append"; its result is nonzero, so it
      // does not disturb the condition.
      const bool append = i < words.size() && words[i] == "append" && ++i;
      run = [name, d = *data, append](Master& m) {
        // Mode 3 appends and mode 2 writes, the codes FileMode gives for those words.
        if (FileOpen(m, name, append ? 3 : 2, 1024) && FileWrite(m, d)) FileClose(m, kFcCloseFile);
      };
    } else if (w == "file-dir") {
      const std::string name = arg("directory name");
      run = [name](Master& m) {
        // A directory is read like a file, and its content is a run of file descriptors that is
        // taken apart below.
        if (!FileOpen(m, name, 1, 1024)) return;
        std::optional<Bytes> data = FileRead(m);
        if (!data) return;
        std::string error;
        for (const Point& p : ParseDescriptors(*data, error)) {
          std::string line = "dir-entry";
          for (const auto& [key, value] : p.fields) line += " " + key + "=" + value;
          printf("%s time=%llu\n", line.c_str(), static_cast<unsigned long long>(p.time.value_or(0)));
        }
        // Tested after the loop, so the entries that were returned are printed before the error
        // ends the run.
        if (!error.empty()) throw ProtocolError(error);
        FileClose(m, kFcCloseFile);
      };
    } else if (w == "raw") {
      std::optional<Bytes> bytes = ParseHex(arg("hex bytes"));
      if (!bytes || bytes->empty()) Usage("raw needs hexadecimal bytes");
      run = [b = *bytes](Master& m) { m.Raw(b); };
    } else {
      Usage("unknown command '" + w + "'");
    }
    std::string text;
    // Rejoins the words from `first` up to the index with single spaces, which gives the text of
    // the "command" line.
    for (size_t k = first; k < i; ++k) text += (k > first ? " " : "") + words[k];
    cmds.push_back({text, run});
  }
  if (cmds.empty()) Usage("no command");
  return cmds;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each event appear at once even when the output goes to a pipe or a file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Without this, writing to a connection the peer has closed would kill the process; now the
  // write fails with an error.
  signal(SIGPIPE, SIG_IGN);
  MasterConfig config;
  static const option kOptions[] = {{"master", required_argument, nullptr, 'm'},
                                    {"outstation", required_argument, nullptr, 'o'},
                                    {"timeout", required_argument, nullptr, 't'},
                                    {"link-confirm", no_argument, nullptr, 'c'},
                                    {"verbose", no_argument, nullptr, 'v'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  // The leading "+" stops option parsing at the first other word, so a command argument such as -5
  // is not mistaken for an option.
  for (int c; (c = getopt_long(argc, argv, "+m:o:t:cvh", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'm': config.master = u16(Number(optarg, 0, 0xFFFF, "master address")); break;
      case 'o': config.outstation = u16(Number(optarg, 0, 0xFFFF, "outstation address")); break;
      case 't': config.timeout = std::chrono::milliseconds(Number(optarg, 1, 3600000, "timeout")); break;
      case 'c': config.linkConfirm = true; break;
      case 'v': config.verbose = true; break;
      // Help does not return, so control cannot run on into the default case.
      case 'h': Help();
      default: Usage("unknown option or option without its value");
    }
  }
  std::vector<std::string> words(argv + optind, argv + argc);
  if (words.size() < 3 || (words[0] != "tcp" && words[0] != "serial")) Usage("need tcp HOST PORT or serial DEVICE BAUD");
  std::vector<Command> cmds = ParseCommands(std::vector<std::string>(words.begin() + 3, words.end()));
  // Only a broad range test: a rate such as 9601 passes here and is refused by OpenSerial, which
  // gives status 1 and not 2.
  unsigned baud = words[0] == "serial" ? unsigned(Number(words[2], 1, 115200, "baud rate")) : 0;

  try {
    // Declared before the master, so the descriptor is closed only after the master is gone.
    UniqueFd fd = words[0] == "tcp" ? ConnectTcp(words[1], words[2]) : OpenSerial(words[1], baud);
    Master m(fd, config, [](const std::string& line) { puts(line.c_str()); });
    // All commands share one session. The first exception ends the run, and the commands after it
    // are not tried.
    for (const Command& c : cmds) {
      printf("command %s\n", c.text.c_str());
      c.run(m);
    }
  } catch (const Timeout& e) {
    // Timeout is also a std::exception, so its handler comes first to keep its own exit status.
    printf("error timeout: %s\n", e.what());
    return kExitTimeout;
  } catch (const std::exception& e) {
    printf("error %s\n", e.what());
    return kExitProtocol;
  }
  return 0;
}
