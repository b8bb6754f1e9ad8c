#include "tools/pgclient/pg_debug.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/testkit/pgservices.h"
#include "tools/testkit/resource_image.h"

namespace {

// Command codes and record codes of the online protocol.
constexpr u8 kCmdEnableWatch = 11, kCmdAddWatch = 12, kCmdSetVariable = 13, kCmdStartPflow = 17, kCmdStopPflow = 18,
             kCmdSingleSegment = 19, kCmdForce = 20, kCmdUnforce = 21, kCmdDelWatch = 22, kCmdRequestData = 32,
             kCmdBrPtAdd = 160, kCmdBrPtRemove = 161, kCmdGo = 165, kCmdStepIn = 166, kCmdStepOut = 167,
             kCmdStepOver = 168, kCmdSetVariableLong = 177, kCmdForceLong = 178;
constexpr u8 kRecPflow = 3, kRecWatchId = 5, kRecWatchData = 6, kRecBreak = 11, kRecForceId = 167;
constexpr u8 kAnyType = 255;
constexpr u16 kRequestAll = 2176;
constexpr int kPollMs = 20;

struct Spec {
  const char* name;
  size_t args;
  std::vector<std::string> opts;
};
const Spec kSpecs[] = {
    {"watch", 1, {"--changes", "--ms"}},
    {"set", 2, {}},
    {"force", 2, {}},
    {"unforce", 1, {}},
    {"break", 3, {"--type", "--id"}},
    {"unbreak", 1, {}},
    {"go", 0, {}},
    {"step", 0, {}},
    {"stepover", 0, {}},
    {"stepout", 0, {}},
    {"halted", 0, {"--ms"}},
    {"pflow", 4, {"--records", "--ms"}},
    {"change", 3, {"--init"}},
    {"upload", 2, {"--type"}},
    {"lookup", 1, {}},
};

const Spec* Find(const std::string& name) {
  for (const Spec& s : kSpecs)
    if (name == s.name) return &s;
  return nullptr;
}

unsigned long Opt(const DebugCommand& c, const char* name, unsigned long fallback) {
  auto it = c.opts.find(name);
  return it == c.opts.end() ? fallback : it->second;
}

std::optional<unsigned long> Number(const std::string& s, unsigned long max) {
  if (s.empty() || !isdigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
  char* end = nullptr;
  unsigned long v = strtoul(s.c_str(), &end, 0);
  if (*end || v > max) return std::nullopt;
  return v;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char h[3];
  for (u8 x : b) {
    snprintf(h, sizeof h, "%02x", x);
    s += h;
  }
  return s;
}

// The variable of a command: a numeric PGM:SEG:OFF:SIZE[:TYPE], or a path looked up.
std::optional<PgVar> Variable(PgClient& pg, const std::string& s) {
  std::vector<std::string> f;
  std::stringstream ss(s);
  for (std::string part; std::getline(ss, part, ':');) f.push_back(part);
  if (f.size() == 4 || f.size() == 5) {
    PgVar v;
    u16* w[] = {&v.pgm, &v.seg, &v.off, &v.size};
    for (size_t i = 0; i < 4; ++i) {
      auto n = Number(f[i], 0xFFFF);
      if (!n) return std::nullopt;
      *w[i] = u16(*n);
    }
    if (f.size() == 5) {
      auto t = Number(f[4], 4);
      if (!t || !*t) return std::nullopt;
      v.type = u8(*t);
    }
    return v;
  }
  auto d = PgLookup(pg, s);
  if (!d) return std::nullopt;
  // A variable of size 0 is a BOOL: its bit number goes into the segment word.
  if (d->size == 0) return PgVar{1, d->prog, u16(d->seg | (d->bit & 7) << 13), d->off, 1};
  return PgVar{3, d->prog, d->seg, d->off, d->size};
}

// The value's bytes for variable `v`: a decimal number little-endian in its size, or xHEX.
std::optional<Bytes> Value(const PgVar& v, const std::string& s) {
  if (!s.empty() && s[0] == 'x') {
    std::string h = s.substr(1);
    if (h.empty() || h.size() % 2) return std::nullopt;
    Bytes b;
    for (size_t i = 0; i < h.size(); i += 2) {
      auto n = Number("0x" + h.substr(i, 2), 0xFF);
      if (!n) return std::nullopt;
      b.push_back(u8(*n));
    }
    return b;
  }
  auto n = Number(s, 0xFFFFFFFFul);
  if (!n) return std::nullopt;
  size_t len = v.type == 1 || v.type == 2 ? 1 : v.size;
  if (len > 8) return std::nullopt;
  Bytes b(len);
  for (size_t i = 0; i < len; ++i) b[i] = u8(*n >> (8 * std::min<size_t>(i, 7)));
  return b;
}

// "NAME: RESULT" and the details.
bool Report(const char* name, const std::optional<PgReceipt>& r, const std::string& details = "") {
  if (!r) {
    printf("%s: no answer\n", name);
    return false;
  }
  printf("%s: %u%s\n", name, r->result, details.c_str());
  return r->result == 0;
}

// Data requests until `want` finds what it waits for in a receipt, or `ms` have passed.
template <typename Want>
bool Poll(PgClient& pg, unsigned long ms, Want want) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto r = pg.Call(kCmdRequestData, {u8(kRequestAll), u8(kRequestAll >> 8)});
    if (!r) return false;
    if (want(*r)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

std::string Decimal(const Bytes& b) {
  if (b.size() > 8) return "";
  u64 v = 0;
  for (size_t i = 0; i < b.size(); ++i) v |= u64(b[i]) << (8 * i);
  return " = " + std::to_string(v);
}

bool Watch(PgClient& pg, const PgVar& v, const DebugCommand& c) {
  auto r = pg.Call(kCmdAddWatch, PgVarRef(v));
  auto idRec = r ? r->Find(kRecWatchId) : std::nullopt;
  if (!r || r->result || !idRec) return Report("watch", r, " no entry");
  u16 id = LeGet16(idRec->data() + 1);
  if (!Report("watch", pg.Call(kCmdEnableWatch, {1}), " id " + std::to_string(id))) return false;
  unsigned long changes = Opt(c, "--changes", 1);
  std::optional<Bytes> last;
  unsigned long seen = 0;
  bool ok = Poll(pg, Opt(c, "--ms", 5000), [&](const PgReceipt& rec) {
    for (const Bytes& d : rec.Split()) {
      if (d.size() < 5 || d[0] != kRecWatchData || LeGet16(d.data() + 3) != id) continue;
      Bytes value(d.begin() + 5, d.end());
      if (last && value == *last) continue;
      last = value;
      printf("watch: %s%s\n", Hex(value).c_str(), Decimal(value).c_str());
      ++seen;
    }
    return seen >= changes;
  });
  pg.Call(kCmdDelWatch, {u8(id), u8(id >> 8)});
  if (!ok) printf("watch: %lu of %lu changes seen\n", seen, changes);
  return ok;
}

// Set and force: the variable record, for force one byte more, then the value; 177 and 178 when
// the parameters need a 16-bit size.
bool Write(PgClient& pg, const char* name, const PgVar& v, const Bytes& value) {
  bool force = name[0] == 'f';
  Bytes p = PgVarRef(v);
  if (force) p.push_back(0);
  p.insert(p.end(), value.begin(), value.end());
  bool wide = p.size() > 255;
  u8 code = force ? (wide ? kCmdForceLong : kCmdForce) : (wide ? kCmdSetVariableLong : kCmdSetVariable);
  auto r = pg.Call(code, p);
  auto id = r ? r->Find(kRecForceId) : std::nullopt;
  return Report(name, r, id ? " id " + std::to_string(LeGet16(id->data() + 1)) : "");
}

bool Halted(PgClient& pg, const DebugCommand& c) {
  std::optional<Bytes> rec;
  bool ok = Poll(pg, Opt(c, "--ms", 5000), [&](const PgReceipt& r) {
    rec = r.Find(kRecBreak);
    return rec.has_value();
  });
  if (!ok || !rec) {
    printf("halted: no breakpoint reached\n");
    return false;
  }
  const u8* b = rec->data();
  printf("halted: 0 id %u offset %u count %u program %u instance %u type %u\n", LeGet16(b + 1), LeGet16(b + 3),
         LeGet32(b + 5), LeGet16(b + 13), LeGet16(b + 15), LeGet16(b + 17));
  return true;
}

bool Pflow(PgClient& pg, const std::vector<unsigned long>& n, const DebugCommand& c) {
  Bytes p;
  for (unsigned long w : n) p.insert(p.end(), {u8(w), u8(w >> 8)});
  if (!Report("pflow", pg.Call(kCmdStartPflow, p))) return false;
  unsigned long want = Opt(c, "--records", 1), seen = 0;
  bool ok = Poll(pg, Opt(c, "--ms", 5000), [&](const PgReceipt& r) {
    for (const Bytes& d : r.Split())
      if (!d.empty() && d[0] == kRecPflow) {
        printf("pflow: %s\n", Hex(d).c_str());
        ++seen;
      }
    return seen >= want;
  });
  pg.Call(kCmdStopPflow);
  if (!ok) printf("pflow: %lu of %lu records seen\n", seen, want);
  return ok;
}

bool Change(PgClient& pg, u16 pgm, u16 seg, const std::string& path, u16 init) {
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
    printf("change: %s\n", e.what());
    return false;
  }
  Bytes p = {u8(code.size()), u8(code.size() >> 8), u8(pgm), u8(pgm >> 8), u8(seg), u8(seg >> 8)};
  return Report("change", PgCallWithData(pg, kCmdSingleSegment, p, code));
}

bool Upload(PgClient& pg, u16 pgm, u16 seg, u8 type) {
  auto b = PgUpload(pg, type, seg, pgm);
  if (!b) {
    printf("upload: no answer\n");
    return false;
  }
  printf("upload: 0 %zu bytes %s\n", b->size(), Hex(*b).c_str());
  return true;
}

}  // namespace

const char* const kDebugUsage =
    "          watch VAR [--changes N] [--ms MS]   set VAR VALUE   force VAR VALUE   unforce VAR\n"
    "          break PGM INST OFFSET [--type T] [--id ID]   unbreak ID   go   step   stepover   stepout\n"
    "          halted [--ms MS]   pflow PGM INST START END [--records N] [--ms MS]\n"
    "          change PGM SEG FILE.il [--init N]   upload PGM SEG [--type T]   lookup PATH\n"
    "          VAR: PGM:SEG:OFF:SIZE[:TYPE] or a path; VALUE: a decimal number or xHEX\n";

bool DebugKnows(const std::string& name) { return Find(name) != nullptr; }
size_t DebugArgs(const std::string& name) { return Find(name) ? Find(name)->args : 0; }
bool DebugOption(const std::string& name, const std::string& opt) {
  const Spec* s = Find(name);
  if (!s) return false;
  for (const std::string& o : s->opts)
    if (o == opt) return true;
  return false;
}

bool DebugCheck(const DebugCommand& c, std::string& why) {
  const Spec* s = Find(c.name);
  if (!s) {
    why = "unknown command " + c.name;
    return false;
  }
  if (c.args.size() != s->args) {
    why = c.name + " needs " + std::to_string(s->args) + " arguments";
    return false;
  }
  return true;
}

bool DebugRun(PgClient& pg, const DebugCommand& c) {
  const std::string& n = c.name;
  const char* name = n.c_str();
  auto num = [&](size_t i, unsigned long max) { return Number(c.args.at(i), max); };
  if (n == "go" || n == "step" || n == "stepover" || n == "stepout") {
    u8 code = n == "go" ? kCmdGo : n == "step" ? kCmdStepIn : n == "stepover" ? kCmdStepOver : kCmdStepOut;
    return Report(name, pg.Call(code));
  }
  if (n == "halted") return Halted(pg, c);
  if (n == "lookup") {
    auto d = PgLookup(pg, c.args[0]);
    if (!d) {
      printf("lookup: %s not found\n", c.args[0].c_str());
      return false;
    }
    printf("lookup: 0 type %u size %u program %u segment %u offset %u bit %u scope %u\n", d->typ, d->size, d->prog,
           d->seg, d->off, d->bit, d->scope);
    return true;
  }
  if (n == "watch" || n == "set" || n == "force" || n == "unforce") {
    auto v = Variable(pg, c.args[0]);
    if (!v) {
      printf("%s: no variable %s\n", name, c.args[0].c_str());
      return false;
    }
    if (n == "watch") return Watch(pg, *v, c);
    if (n == "unforce") {
      Bytes p = {0, u8(v->pgm), u8(v->pgm >> 8), u8(v->seg), u8(v->seg >> 8), u8(v->off), u8(v->off >> 8)};
      return Report(name, pg.Call(kCmdUnforce, p));
    }
    auto value = Value(*v, c.args[1]);
    if (!value) {
      printf("%s: bad value %s\n", name, c.args[1].c_str());
      return false;
    }
    return Write(pg, name, *v, *value);
  }
  std::vector<unsigned long> w;
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (n == "change" && i == 2) break;
    auto x = num(i, 0xFFFF);
    if (!x) {
      printf("%s: bad number %s\n", name, c.args[i].c_str());
      return false;
    }
    w.push_back(*x);
  }
  if (n == "break") {
    Bytes p;
    for (unsigned long x : {w[0], w[1], w[2], Opt(c, "--type", 2), Opt(c, "--id", 1)})
      p.insert(p.end(), {u8(x), u8(x >> 8)});
    return Report(name, pg.Call(kCmdBrPtAdd, p));
  }
  if (n == "unbreak") return Report(name, pg.Call(kCmdBrPtRemove, {u8(w[0]), u8(w[0] >> 8)}));
  if (n == "pflow") return Pflow(pg, w, c);
  if (n == "change") return Change(pg, u16(w[0]), u16(w[1]), c.args[2], u16(Opt(c, "--init", w[1] + 1)));
  if (n == "upload") return Upload(pg, u16(w[0]), u16(w[1]), u8(Opt(c, "--type", kAnyType)));
  printf("%s: unknown command\n", name);
  return false;
}
