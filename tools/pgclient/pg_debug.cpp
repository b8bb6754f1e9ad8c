/*
 * Parses and runs the debugging commands of a command-line client for a controller: watching,
 * setting and forcing variables, breakpoints and stepping, power flow, online change and upload. A
 * caller checks the name with DebugKnows, fills a DebugCommand with DebugParse and hands it to
 * DebugRun, which indexes arguments and reads numeric options unchecked because the parser has
 * applied kCommandForms. Handlers build little-endian parameters, send them through the Session,
 * print the result to standard output and return whether the command succeeded. The Session
 * carries state from one command to the next: code segments copied before breakpoints patch them,
 * and a break report that has not been shown yet.
 */
#include "tools/pgclient/pg_debug.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/pgclient/pg_resource.h"
#include "tools/pgclient/pg_text.h"
#include "tools/testkit/il_asm.h"
#include "tools/testkit/pgservices.h"
#include "tools/testkit/resource_image.h"

namespace {

// Command codes and record codes of the online protocol.
constexpr u8 kCmdEnableWatch = 11, kCmdAddWatch = 12, kCmdSetVariable = 13, kCmdStartPflow = 17, kCmdStopPflow = 18,
             kCmdSingleSegment = 19, kCmdForce = 20, kCmdUnforce = 21, kCmdDelWatch = 22, kCmdBrPtAdd = 160,
             kCmdBrPtRemove = 161, kCmdGo = 165, kCmdStepIn = 166, kCmdStepOut = 167, kCmdStepOver = 168,
             kCmdSetVariableLong = 177, kCmdForceLong = 178;
constexpr u8 kRecPflow = 3, kRecWatchId = 5, kRecWatchData = 6;
// kAnyType has two uses: in an upload request it leaves the segment type open, and as the type
// byte of the answer it means that there is no such segment. kBreakOpcode is the byte found in
// code where a breakpoint is patched in.
constexpr u8 kAnyType = 255, kBreakOpcode = 0xFE, kTypeCode = 0;
constexpr unsigned long kDefaultMs = 5000;
// Marks a WatchRow that has no entry in the controller yet. The same value in the answer to an add
// request is treated as a refusal, so it can't be a usable id.
constexpr u16 kNoWatch = 0xFFFF;

enum class OptKind { number, text, flag };
// What DebugParse needs to know to tell a command's own words from the start of the next command.
// DebugRun relies on `args`: it reads that many positional arguments without checking again.
struct CommandForm {
  const char* name;
  size_t args;    // positional arguments
  bool variadic;  // more of them (variables or paths) may follow
  std::vector<std::pair<const char*, OptKind>> opts;
  size_t optional = 0;  // numbers that may follow the positional arguments
};
// An entry added here is accepted by DebugKnows and DebugParse at once, but it also needs a branch
// in DebugRun, which otherwise reports an unknown command. Lowering an argument count can make
// DebugRun index past the end of the arguments.
const CommandForm kCommandForms[] = {
    {"watch", 1, true, {{"--changes", OptKind::number}, {"--ms", OptKind::number}, {"--raw", OptKind::flag}}},
    {"set", 2, false, {}},
    {"force", 2, false, {}},
    {"unforce", 1, false, {}},
    {"break", 3, false, {{"--type", OptKind::number}, {"--id", OptKind::number}}},
    {"unbreak", 1, false, {}},
    {"go", 0, false, {}},
    {"step", 0, false, {}},
    {"stepover", 0, false, {}},
    {"stepout", 0, false, {}},
    {"halted", 0, false, {{"--ms", OptKind::number}}},
    {"pflow", 4, false, {{"--records", OptKind::number}, {"--ms", OptKind::number}}},
    {"change", 3, false, {{"--init", OptKind::number}}},
    {"upload", 1, false, {{"--type", OptKind::number}, {"--to", OptKind::text}, {"--raw", OptKind::flag}}, 1},
    {"lookup", 0, true, {}},
};

// The pointer refers to the static table, so it stays valid for the whole run; null means an
// unknown name.
const CommandForm* Find(const std::string& name) {
  for (const CommandForm& s : kCommandForms)
    if (name == s.name) return &s;
  return nullptr;
}

// Accepts decimal or 0x-hex, and only if the whole string is used: "0x1F" gives 31, while "",
// "0x", "-1", "+1" and "12a" give nothing. An overflow or a value above `max` gives nothing too.
std::optional<unsigned long> Number(const std::string& s, unsigned long max) {
  unsigned long v = 0;
  int base = s.starts_with("0x") ? 16 : 10;
  const char* first = s.data() + (base == 16 ? 2 : 0);
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v, base);
  if (first == s.data() + s.size() || ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// The dereference relies on DebugParse having tested the text with the same limit, so `name` must
// be an option declared as OptKind::number.
unsigned long Opt(const DebugCommand& c, const char* name, unsigned long fallback) {
  auto it = c.opts.find(name);
  return it == c.opts.end() ? fallback : *Number(it->second, 0xFFFFFFFF);
}
bool Has(const DebugCommand& c, const char* name) { return c.opts.count(name) > 0; }

std::string Hex(const Bytes& b) {
  std::string s;
  char h[3];
  for (u8 x : b) {
    snprintf(h, sizeof h, "%02x", x);
    s += h;
  }
  return s;
}

// Appends each value as 16 bits, low byte first, and drops higher bits: 0x1234 becomes 34 12.
// Callers keep the values within 16 bits.
Bytes Words(std::initializer_list<unsigned long> w) {
  Bytes b;
  for (unsigned long x : w) b.insert(b.end(), {u8(x), u8(x >> 8)});
  return b;
}

// "2024-05-01T12:34:56.789", local time.
std::string Timestamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm t{};
  localtime_r(&tv.tv_sec, &t);
  char b[40];
  size_t n = strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &t);
  // strftime returns the length without the terminating null, so the milliseconds overwrite that
  // null: 789123 microseconds become ".789".
  snprintf(b + n, sizeof b - n, ".%03ld", long(tv.tv_usec / 1000));
  return b;
}

// ---- variables ----

// The variables of a command: addresses as typed, paths from the variable table (uploaded once).
std::optional<std::vector<PgTarget>> Targets(Session& s, const std::string& cmd, const std::vector<std::string>& names) {
  std::vector<PgTarget> out;
  // Stays empty until the first path turns up, so a command that uses addresses alone needs no
  // upload of the table.
  std::optional<std::vector<PgVarEntry>> table;
  for (const std::string& name : names) {
    std::string why;
    if (auto t = PgTargetByAddress(name, why)) {
      out.push_back(*t);
      continue;
    }
    // With no target, a non-empty `why` means the name was meant as an address but is a bad one.
    // An empty `why` means it is no address at all, and it is looked up as a path.
    if (!why.empty()) {
      printf("%s: %s\n", cmd.c_str(), why.c_str());
      return std::nullopt;
    }
    if (!table) table = PgVarTables(s.pg);
    if (!table) {
      printf("%s: cannot read the variable table: %s\n", cmd.c_str(), s.Failure().c_str());
      return std::nullopt;
    }
    const PgVarEntry* e = PgFindVar(*table, name);
    if (!e) {
      printf("%s: no variable %s%s\n", cmd.c_str(), name.c_str(),
             table->empty() ? " (the resource declares no variables)" : "");
      return std::nullopt;
    }
    // Targets keep the order of the names, and a name given twice gives two targets. One bad name
    // fails the whole command before anything is written or watched.
    out.push_back(PgTargetOf(*e));
  }
  return out;
}

std::string TypeText(const PgTarget& t) { return t.type ? IecTypeName(*t.type) : std::to_string(t.var.size) + " bytes"; }

// ---- watch ----

struct WatchRow {
  // One watched variable. `value` and `when` stay empty until the first data record arrives;
  // `changes` counts that first value as well.
  PgTarget target;
  u16 id = kNoWatch;
  std::optional<Bytes> value;
  std::string when;
  unsigned long changes = 0;
};

// The watch table on a terminal, drawn again in place after each change.
void Draw(const std::vector<WatchRow>& rows, bool again, bool raw) {
  size_t width = 0;
  for (const WatchRow& r : rows) width = std::max(width, r.target.name.size());
  // Moves the cursor up by one line per row, back to the first row of the last drawing. This works
  // only if that drawing had the same number of rows and nothing was printed since, so the first
  // call must pass `again` as false.
  if (again) printf("\x1b[%zuA", rows.size());
  for (const WatchRow& r : rows) {
    std::string v = r.value ? PgShowValue(r.target, *r.value, raw) : "-";
    // The line is erased before it is written, so a shorter value leaves nothing of a longer one
    // behind. Adding 11 to the time stamp skips the date and the 'T', leaving "12:34:56.789".
    printf("\r\x1b[2K  %-*s  %-20s  %s  %lu change%s\n", int(width), r.target.name.c_str(), v.c_str(),
           r.when.empty() ? "" : r.when.c_str() + 11, r.changes, r.changes == 1 ? "" : "s");
  }
  fflush(stdout);
}

// Adds one entry per variable, enables watching, then prints what PollData delivers until the
// change limit, the time limit or an interrupt. Once entries exist, each way out goes through
// removeAll, so that they don't stay behind in the controller.
bool Watch(Session& s, const DebugCommand& c) {
  auto targets = Targets(s, "watch", c.args);
  if (!targets) return false;
  std::vector<WatchRow> rows;
  for (const PgTarget& t : *targets) {
    rows.emplace_back();
    rows.back().target = t;
  }
  bool raw = Has(c, "--raw"), terminal = isatty(STDOUT_FILENO);
  // Skips rows without an id, so it also serves when adding failed halfway. On a lost connection
  // there is nobody to send the requests to.
  auto removeAll = [&] {
    if (s.Lost()) return;
    for (const WatchRow& r : rows)
      if (r.id != kNoWatch) s.Call(kCmdDelWatch, Words({r.id}));
  };
  std::string ids;
  for (WatchRow& row : rows) {
    auto r = s.Call(kCmdAddWatch, PgVarRef(row.target.var));
    auto idRec = r ? r->Find(kRecWatchId) : std::nullopt;
    if (!r || r->result || !idRec || LeGet16(idRec->data() + 1) == kNoWatch) {
      s.Report("watch", r, " no watch entry for " + row.target.name);
      removeAll();
      return false;
    }
    // Byte 0 of the record is its code; the id follows as a 16-bit value.
    row.id = LeGet16(idRec->data() + 1);
    ids += " " + std::to_string(row.id);
  }
  if (!s.Report("watch", s.Call(kCmdEnableWatch, {1}), " ids" + ids)) {
    removeAll();
    return false;
  }
  unsigned long limit = Opt(c, "--changes", 0);
  // With a change limit the wait is 5000 ms unless --ms says otherwise. Without one, 0 is passed
  // when --ms is missing, and the watch is meant to go on until Ctrl-C.
  unsigned long ms = Opt(c, "--ms", limit ? kDefaultMs : 0);
  unsigned long seen = 0;
  if (terminal) Draw(rows, false, raw);
  auto outcome = s.PollData(ms, [&](const PgReceipt& rec) {
    bool changed = false;
    for (const Bytes& d : rec.Split()) {
      // One receipt may hold more changes than are still wanted. Stopping here keeps the output at
      // exactly the number asked for.
      if (limit && seen >= limit) break;
      // A data record has its code in byte 0, the watch id in bytes 3 and 4 and the value from
      // byte 5 on. Anything shorter than 5 bytes has no complete id.
      if (d.size() < 5 || d[0] != kRecWatchData) continue;
      auto row = std::find_if(rows.begin(), rows.end(), [&](const WatchRow& w) { return w.id == LeGet16(d.data() + 3); });
      Bytes value(d.begin() + 5, d.end());
      // A record that repeats the known value is no change and doesn't count towards the limit.
      // The first value of a row has nothing to be compared with and does count.
      if (row == rows.end() || (row->value && *row->value == value)) continue;
      row->value = value;
      row->when = Timestamp();
      ++row->changes;
      ++seen;
      changed = true;
      if (!terminal)
        printf("watch: %s %s = %s\n", row->when.c_str(), row->target.name.c_str(),
               PgShowValue(row->target, value, raw).c_str());
    }
    if (terminal && changed) Draw(rows, true, raw);
    return limit && seen >= limit;
  });
  removeAll();
  switch (outcome) {
    case Session::Poll::done:
    case Session::Poll::interrupted:
      return true;
    case Session::Poll::timeout:
      if (!limit) return true;  // watched for as long as asked
      printf("watch: %lu of %lu changes within %lu ms\n", seen, limit, ms);
      return false;
    case Session::Poll::failed:
      if (s.Lost())
        printf("watch: connection lost after %lu change%s (%s)\n", seen, seen == 1 ? "" : "s", s.fault.c_str());
      else
        printf("watch: %s after %lu change%s\n", s.Failure().c_str(), seen, seen == 1 ? "" : "s");
      return false;
  }
  return false;
}

// ---- set and force ----

// Set and force: the variable record, the value; 177 and 178 when the parameters need a 16-bit
// size.
bool Write(Session& s, const std::string& name, const PgTarget& t, const std::string& text) {
  std::string why;
  auto w = PgWriteOf(t, text, why);
  if (!w) {
    printf("%s: %s\n", name.c_str(), why.c_str());
    return false;
  }
  // Both commands come through here and differ in the parameters, the command code and the id that
  // only a force reports. The variable sent is w->var, as PgWriteOf returned it for this value,
  // not t.var.
  bool force = name == "force";
  Bytes p = force ? PgForceParams(s.kernel, w->var, w->value) : PgVarRef(w->var);
  if (!force) p.insert(p.end(), w->value.begin(), w->value.end());
  // The short commands have room for 255 parameter bytes: 255 still go out as command 13 or 20,
  // 256 need 177 or 178.
  bool wide = p.size() > 255;
  u8 code = force ? (wide ? kCmdForceLong : kCmdForce) : (wide ? kCmdSetVariableLong : kCmdSetVariable);
  auto r = s.Call(code, p);
  auto id = r && force ? r->Find(PgForceIdRecord(s.kernel)) : std::nullopt;
  std::string details = id ? " id " + std::to_string(LeGet16(id->data() + 1)) : "";
  return s.Report(name, r, details + " " + t.name + " := " + PgShowValue(t, w->value));
}

// ---- code ----

// The code segment of an instance: its data segment's header names it.
std::optional<u16> CodeOf(Session& s, u16 pgm, u16 inst) {
  // The upload starts with a header: byte 2 is the segment type, bytes 4 and 5 name the code
  // segment. Fewer than 6 bytes or type 255 means that there is no such instance. Callers get the
  // same empty result when the upload fails and must ask the Session to tell the two apart.
  auto data = PgUpload(s.pg, kAnyType, inst, pgm);
  if (!data || data->size() < 6 || (*data)[2] == kAnyType) return std::nullopt;
  return LeGet16(data->data() + 4);
}

std::optional<Bytes> UploadCode(Session& s, u16 pgm, u16 seg) {
  auto code = PgUpload(s.pg, kAnyType, seg, pgm);
  // Byte 3 is the header length. Checking it against the size here lets callers cut the header off
  // with subspan without a test of their own.
  if (!code || code->size() < 6 || (*code)[2] != kTypeCode || (*code)[3] > code->size()) return std::nullopt;
  return code;
}

// The instruction at `offset` of the code of `inst`, as this session knows the code: from before
// its breakpoints where it set them. "" when the code cannot be read.
std::string InstructionAt(Session& s, u16 pgm, u16 inst, u16 offset) {
  auto seg = CodeOf(s, pgm, inst);
  if (!seg) return "";
  // The copy taken by Break comes first, because a fresh upload would show the patched opcode in
  // place of the instruction.
  auto known = s.code.find({pgm, *seg});
  auto code = known != s.code.end() ? std::optional<Bytes>(known->second) : UploadCode(s, pgm, *seg);
  if (!code || offset >= code->size()) return "";
  if ((*code)[offset] == kBreakOpcode && known == s.code.end()) return "an instruction the breakpoint's patch hides";
  u8 header = (*code)[3];
  // Offsets count from the start of the segment, header included, so the decoder gets the body
  // together with the header length.
  return IlInstructionAt(std::span<const u8>(*code).subspan(header), offset, header);
}

// Refuses an offset that lies inside an instruction, since a patch there would overwrite an
// operand. If the code can't be read, the offset goes out unchecked and the controller's answer
// decides.
bool Break(Session& s, const std::vector<unsigned long>& w, const DebugCommand& c) {
  u16 pgm = u16(w[0]), inst = u16(w[1]), offset = u16(w[2]);
  std::string at;
  if (auto seg = CodeOf(s, pgm, inst)) {
    // The code as it is before this session patches it.
    auto known = s.code.find({pgm, *seg});
    // Uploads the segment only once per session, before the first breakpoint request for it. The
    // copy must be taken before kCmdBrPtAdd is sent, or it would contain the patch.
    if (known == s.code.end())
      if (auto code = UploadCode(s, pgm, *seg)) known = s.code.emplace(std::make_pair(pgm, *seg), *code).first;
    if (known != s.code.end()) {
      const Bytes& code = known->second;
      u8 header = code[3];
      auto starts = IlInstructionStarts(std::span<const u8>(code).subspan(header), header);
      if (std::find(starts.begin(), starts.end(), offset) == starts.end()) {
        // lower_bound finds the first start after the bad offset, so the element before it is the
        // nearest earlier one. With starts 6, 8 and 11 and offset 9 it finds 11, and the message
        // names 8. At begin() there is no earlier start to name.
        auto next = std::lower_bound(starts.begin(), starts.end(), offset);
        printf("break: no instruction starts at offset %u of program %u instance %u%s\n", offset, pgm, inst,
               next == starts.begin() ? "" : (" (the one before starts at " + std::to_string(*std::prev(next)) + ")").c_str());
        return false;
      }
      at = " at " + IlInstructionAt(std::span<const u8>(code).subspan(header), offset, header);
    }
  }
  Bytes p = Words({w[0], w[1], w[2], Opt(c, "--type", 2), Opt(c, "--id", 1)});
  return s.Report("break", s.Call(kCmdBrPtAdd, p), at);
}

bool Halted(Session& s, const DebugCommand& c) {
  // A break report may already have come in while an earlier command was running; then it is shown
  // without waiting. Otherwise the poll goes on until the Session holds one, which is why the
  // callback ignores the receipt itself.
  if (!s.breakReport) {
    auto outcome = s.PollData(Opt(c, "--ms", kDefaultMs), [&](const PgReceipt&) { return s.breakReport.has_value(); });
    if (outcome == Session::Poll::failed) {
      printf("halted: %s\n", s.Failure().c_str());
      return false;
    }
    if (!s.breakReport) {
      printf("halted: no breakpoint reached\n");
      return false;
    }
  }
  const Bytes rec = *s.breakReport;
  // Each report is shown once: clearing it makes the next "halted" wait for a new one. The copy
  // above must come first, as `b` points into it.
  s.breakReport.reset();
  const u8* b = rec.data();
  u16 offset = LeGet16(b + 3), pgm = LeGet16(b + 13), inst = LeGet16(b + 15);
  std::string at = InstructionAt(s, pgm, inst, offset);
  printf("halted: 0 id %u offset %u count %u program %u instance %u type %u%s\n", LeGet16(b + 1), offset,
         LeGet32(b + 5), pgm, inst, LeGet16(b + 17), at.empty() ? "" : (" at " + at).c_str());
  return true;
}

// ---- power flow ----

bool Pflow(Session& s, const std::vector<unsigned long>& n, const DebugCommand& c) {
  u16 inst = u16(n[1]), start = u16(n[2]), end = u16(n[3]);
  // Sends all four numbers as words: program, instance, and the start and end of the range. If the
  // start is refused, nothing is recording and no stop is needed.
  if (!s.Report("pflow", s.Call(kCmdStartPflow, Words({n[0], n[1], n[2], n[3]})))) return false;
  unsigned long want = Opt(c, "--records", 1), ms = Opt(c, "--ms", kDefaultMs), seen = 0;
  auto outcome = s.PollData(ms, [&](const PgReceipt& r) {
    for (const Bytes& d : r.Split())
      if (!d.empty() && d[0] == kRecPflow && PgPflowBelongs(d, inst, start, end)) {
        printf("pflow: %s\n", Hex(d).c_str());
        ++seen;
      }
    // Tested after the whole receipt, so more records than asked for may be printed when they
    // arrive together.
    return seen >= want;
  });
  if (outcome == Session::Poll::failed) {
    printf("pflow: %s\n", s.Failure().c_str());
    return false;
  }
  // Stopped, the kernel may still hold one buffer recorded before the stop: it is fetched here, so
  // that the next request does not see it.
  bool stopped = s.Call(kCmdStopPflow).has_value();
  if (stopped)
    s.PollData(kDefaultMs, [](const PgReceipt& r) {
      // A receipt that still carries a power-flow record keeps the poll going, and the first one
      // without any ends it. The result of this poll isn't used; success depends on the first poll
      // alone.
      for (const Bytes& d : r.Split())
        if (!d.empty() && d[0] == kRecPflow) return false;
      return true;
    });
  if (outcome == Session::Poll::done) return true;
  printf("pflow: %lu of %lu records seen\n", seen, want);
  return false;
}

// ---- online change and upload ----

bool Change(Session& s, u16 pgm, u16 seg, const std::string& path, u16 init) {
  // The file is read and assembled completely before anything is sent, so a missing file or an
  // assembler error leaves the running program as it was.
  std::ifstream in(path);
  if (!in) {
    printf("change: cannot read %s\n", path.c_str());
    return false;
  }
  std::stringstream il;
  il << in.rdbuf();
  RiBytes code;
  try {
    code = RiCode(il.str(), init);
  } catch (const std::exception& e) {
    printf("change: %s: %s\n", path.c_str(), e.what());
    return false;
  }
  // The code known from before breakpoints is no longer the program's.
  std::erase_if(s.code, [&](const auto& k) { return k.first.first == pgm; });
  Bytes p = Words({code.size(), pgm, seg});
  auto r = PgCallWithData(s.pg, kCmdSingleSegment, p, code);
  // PgCallWithData works on s.pg directly and not through s.Call, so the receipt is handed to the
  // Session here.
  if (r) s.Note(*r);
  return s.Report("change", r);
}

const char* SegmentKind(u8 type) {
  switch (type) {
    case 0:
      return "code";
    case 1:
      return "data";
    case 2:
      return "init";
    case 3:
    case 4:
      return "source";
    case 5:
      return "task definition table";
    case 20:
      return "linker table";
    case 24:
      return "native code";
    case 38:
    case 41:
      return "variable table";
    case 56:
      return "native-code help";
    case 128:
      return "process image";
    case 129:
      return "network image";
    default:
      return "segment";
  }
}

bool Upload(Session& s, u16 pgm, u16 seg, const DebugCommand& c) {
  auto b = PgUpload(s.pg, u8(Opt(c, "--type", kAnyType)), seg, pgm);
  if (!b) {
    printf("upload: %s\n", s.Failure().c_str());
    return false;
  }
  if (Has(c, "--raw")) {
    printf("upload: 0 %zu bytes %s\n", b->size(), Hex(*b).c_str());
    return true;
  }
  std::string what = "program " + std::to_string(pgm) + " segment " + std::to_string(seg);
  // A segment that doesn't exist is a valid answer and not a failure, so the command still
  // succeeds.
  if (b->size() < 6 || (*b)[2] == kAnyType) {
    printf("upload: 0 %s: none\n", what.c_str());
    return true;
  }
  u8 type = (*b)[2], header = std::min<u8>((*b)[3], u8(b->size()));
  printf("upload: 0 %s: %s (type %u), %zu bytes, header %u, secondary %u", what.c_str(), SegmentKind(type), type,
         b->size(), header, LeGet16(b->data() + 4));
  if (Has(c, "--to")) {
    const std::string& path = c.opts.at("--to");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b->data()), std::streamsize(b->size()));
    // One test covers a file that couldn't be opened and a failed write, because the stream keeps
    // its error state. Without the flush, an error in buffered data would show only after success
    // had been reported.
    if (!out.flush()) {
      printf("\nupload: cannot write %s\n", path.c_str());
      return false;
    }
    printf(", written to %s\n", path.c_str());
    return true;
  }
  printf("\n");
  std::span<const u8> body = std::span<const u8>(*b).subspan(header);
  if (type == kTypeCode) {
    printf("%s", IlListing(body, header).c_str());
    return true;
  }
  // Sixteen bytes a line, numbered from the start of the segment: after an 8-byte header the lines
  // begin at 8, 24, 40.
  for (size_t at = 0; at < body.size(); at += 16) {
    printf("%7zu ", header + at);
    for (size_t k = at; k < at + 16 && k < body.size(); ++k) printf(" %02x", body[k]);
    printf("\n");
  }
  return true;
}

bool Lookup(Session& s, const DebugCommand& c) {
  auto table = PgVarTables(s.pg);
  if (!table) {
    printf("lookup: cannot read the variable table: %s\n", s.Failure().c_str());
    return false;
  }
  auto line = [](const PgTarget& t, const PgVarEntry& e) {
    return e.path + " " + TypeText(t) + " program " + std::to_string(e.des.prog) + " segment " +
           std::to_string(e.des.seg) + " offset " + std::to_string(e.des.off);
  };
  if (c.args.empty()) {
    printf("lookup: 0 %zu variable%s\n", table->size(), table->size() == 1 ? "" : "s");
    for (const PgVarEntry& e : *table) printf("    %s\n", line(PgTargetOf(e), e).c_str());
    return true;
  }
  // Stops at the first unknown path; the lines for the paths before it have been printed by then.
  for (const std::string& path : c.args) {
    const PgVarEntry* e = PgFindVar(*table, path);
    if (!e) {
      printf("lookup: no variable %s%s\n", path.c_str(), table->empty() ? " (the resource declares no variables)" : "");
      return false;
    }
    printf("lookup: 0 %s\n", line(PgTargetOf(*e), *e).c_str());
  }
  return true;
}

}  // namespace

const char* const kDebugUsage =
    "  watch VAR... [--changes N] [--ms MS] [--raw]\n"
    "                       shows the variables' values as they change: on a terminal a table kept\n"
    "                       up to date, otherwise one line per change, \"watch: TIME NAME = VALUE\";\n"
    "                       ends after N changes (failing when they do not come within MS, 5000 by\n"
    "                       default), after MS, or at Ctrl-C\n"
    "  set VAR VALUE        writes the value once\n"
    "  force VAR VALUE      holds the variable at the value (until unforce, logout or the end of the\n"
    "                       session); unforce VAR\n"
    "  break PGM INST OFFSET [--type T] [--id ID]\n"
    "                       a breakpoint at the instruction at OFFSET of the instance's code (type 2,\n"
    "                       halting the controller, and id 1 by default); unbreak ID. A program's\n"
    "                       main instance is handle 7, and 'upload PGM' lists its code with the\n"
    "                       offsets\n"
    "  halted [--ms MS]     waits for a breakpoint to be reached and shows where and its instruction\n"
    "  go, step, stepover, stepout\n"
    "                       runs on from a breakpoint: to the next one, one instruction, over a call,\n"
    "                       out of the called block\n"
    "  pflow PGM INST START END [--records N] [--ms MS]\n"
    "                       power flow of an instance's code range: N records (\"pflow: HEX\")\n"
    "  change PGM SEG FILE.il [--init N]\n"
    "                       online change: the code assembled from the file (its init segment N, by\n"
    "                       default SEG + 1) replaces code segment SEG while the program runs\n"
    "  upload PGM [SEG] [--type T] [--to FILE] [--raw]\n"
    "                       the segment as the controller keeps it: code as instructions, other\n"
    "                       segments as bytes; --to writes it to a file, --raw prints it as hex.\n"
    "                       Without SEG: the code of the program's main instance\n"
    "  lookup [PATH...]     the variables of the variable table (all, or the ones named)\n"
    "VAR is PROGRAM.NAME (a variable the program declares with ';@var NAME TYPE OFFSET'), or an\n"
    "address PGM:SEG:OFF:TYPE (1:7:16:DINT) or PGM:SEG:OFF:SIZE for plain bytes. VALUE as the type\n"
    "is written: TRUE, -5, 16#FF, 1.5, T#1s500ms, 'text'; xHEX gives the bytes themselves.\n";

bool DebugKnows(const std::string& name) { return Find(name) != nullptr; }

// Reads the words that belong to c.name, from a[i] on, and leaves `i` at the first one that
// doesn't, so that another command can follow on the same line. c.name must be one that DebugKnows
// accepts, as the form is used without a null test.
bool DebugParse(const std::vector<std::string>& a, size_t& i, DebugCommand& c, std::string& why) {
  const CommandForm* s = Find(c.name);
  auto option = [&](const std::string& o) -> const std::pair<const char*, OptKind>* {
    for (const auto& p : s->opts)
      if (o == p.first) return &p;
    return nullptr;
  };
  // Arguments and options in any order; a variadic command's further arguments are variables or
  // paths (they hold a '.' or a ':').
  while (i < a.size()) {
    const std::string& x = a[i];
    // Only this command's own options are recognised, and they are tried before arguments. In "set
    // 1:7:16:INT -5" the -5 is no option of "set" and becomes the value.
    if (const auto* o = option(x)) {
      ++i;
      if (o->second == OptKind::flag) {
        c.opts[x] = "";
        continue;
      }
      if (i == a.size()) {
        why = c.name + ": " + x + " needs a value";
        return false;
      }
      // The text is stored as typed, but only after this test, which is what lets Opt convert it
      // later without checking.
      if (o->second == OptKind::number && !Number(a[i], 0xFFFFFFFF)) {
        why = c.name + ": " + x + " needs a number, not '" + a[i] + "'";
        return false;
      }
      c.opts[x] = a[i++];
      continue;
    }
    // A word is taken while required arguments are missing, then as an optional number, then as a
    // further variable or path. In "watch 1:7:16:DINT go" the "go" has neither '.' nor ':' and
    // ends the command; in "upload 1 7" the 7 is the optional segment, while "upload 1 go" stops
    // before "go".
    bool more = c.args.size() < s->args || (c.args.size() < s->args + s->optional && Number(x, 0xFFFF)) ||
                (s->variadic && x.find_first_of(".:") != std::string::npos && !x.starts_with("--"));
    if (!more) break;
    c.args.push_back(a[i++]);
  }
  if (c.args.size() < s->args) {
    why = c.name + " needs " + std::to_string(s->args) + " argument" + (s->args == 1 ? "" : "s");
    return false;
  }
  return true;
}

// Runs a command that DebugParse has accepted. Variable commands resolve their names first; for
// the others the arguments are converted to 16-bit numbers in `w`, at the positions they were
// typed in.
bool DebugRun(Session& s, const DebugCommand& c) {
  const std::string& n = c.name;
  if (n == "go" || n == "step" || n == "stepover" || n == "stepout") {
    u8 code = n == "go" ? kCmdGo : n == "step" ? kCmdStepIn : n == "stepover" ? kCmdStepOver : kCmdStepOut;
    return s.Report(n, s.Call(code));
  }
  if (n == "halted") return Halted(s, c);
  if (n == "lookup") return Lookup(s, c);
  if (n == "watch") return Watch(s, c);
  if (n == "set" || n == "force" || n == "unforce") {
    auto t = Targets(s, n, {c.args[0]});
    if (!t) return false;
    const PgTarget& target = t->front();
    if (n != "unforce") return Write(s, n, target, c.args[1]);
    const PgVar& v = target.var;
    Bytes p = Words({v.pgm, v.seg, v.off});
    // The parameters of an unforce are a zero byte and then program, segment and offset as words.
    // For 1:7:16 that is 00 01 00 07 00 10 00.
    p.insert(p.begin(), 0);
    return s.Report(n, s.Call(kCmdUnforce, p), " " + target.name);
  }
  std::vector<unsigned long> w;
  // The third argument of "change" is a file name, so the conversion ends before it and `w` holds
  // just the program and the segment.
  for (size_t i = 0; i < c.args.size() && !(n == "change" && i == 2); ++i) {
    auto x = Number(c.args[i], 0xFFFF);
    if (!x) {
      printf("%s: '%s' is no number from 0 to 65535\n", n.c_str(), c.args[i].c_str());
      return false;
    }
    w.push_back(*x);
  }
  if (n == "break") return Break(s, w, c);
  if (n == "unbreak") return s.Report(n, s.Call(kCmdBrPtRemove, Words({w[0]})));
  if (n == "pflow") return Pflow(s, w, c);
  // The init segment defaults to the number after the code segment: replacing segment 12 names 13
  // unless --init is given.
  if (n == "change") return Change(s, u16(w[0]), u16(w[1]), c.args[2], u16(Opt(c, "--init", w[1] + 1)));
  if (n == "upload") {
    std::optional<u16> seg = w.size() > 1 ? std::optional<u16>(u16(w[1])) : CodeOf(s, u16(w[0]), kPgMainInstance);
    if (!seg) {
      // CodeOf returns the same empty result for a lost connection and for a missing instance, so
      // the Session is asked which message fits.
      printf("upload: %s\n", s.Lost() ? s.Failure().c_str()
                                      : ("program " + std::to_string(w[0]) + " has no main instance (handle " +
                                         std::to_string(kPgMainInstance) + ") with code")
                                            .c_str());
      return false;
    }
    return Upload(s, u16(w[0]), *seg, c);
  }
  printf("%s: unknown command\n", n.c_str());
  return false;
}
