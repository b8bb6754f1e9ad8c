/*
 * Builds whole services from PgClient's single exchanges: commands followed by data, commands
 * answered by data, and a symbol lookup on top of them. PgVarTables uploads a chain of variable
 * tables and flattens it into one list, which PgFindVar searches by path. PgKernelOf picks a
 * protocol variant from the login receipt, and the force helpers shape their bytes by it.
 */
#include "tools/testkit/pgservices.h"

#include <cctype>

#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr u8 kCmdUplGetSegData = 16;
constexpr u8 kAnyType = 255, kVarTable = 38, kVarTable2 = 41;
constexpr u16 kVarTableSlot = 8, kChainEnd = 0xCDCD;
constexpr u8 kRecCapabilities = 17;
constexpr u32 kEarlierCapWord1 = 0x0009;

void Put16(Bytes& b, u16 v) {
  b.push_back(u8(v));
  b.push_back(u8(v >> 8));
}

// A length-prefixed text at `at` of `t` (of `end` bytes), `at` moved behind it.
std::optional<std::string> Field(const Bytes& t, size_t end, size_t& at) {
  if (at + 2 > end) return std::nullopt;
  size_t n = LeGet16(t.data() + at);
  at += 2;
  // Both tests keep the read inside `end`, which for a table entry is the entry's own end, so a
  // bad length cannot run into the next entry.
  if (at + n > end) return std::nullopt;
  std::string s(t.begin() + long(at), t.begin() + long(at + n));
  at += n;
  return s;
}

}  // namespace

Bytes PgVarRef(const PgVar& v) {
  Bytes b{v.type};
  for (u16 w : {v.pgm, v.seg, v.off, v.size}) Put16(b, w);
  return b;
}

std::optional<PgReceipt> PgCallWithData(PgClient& pg, u8 code, const Bytes& params, const Bytes& data) {
  auto r = pg.Call(code, params);
  // A non-zero result in the first receipt ends the call, and the data is not sent.
  if (!r || r->result) return r;
  if (!pg.SendMessage(data)) return std::nullopt;
  auto f = pg.ReadFrame();
  return f ? PgParseReceipt(*f) : std::nullopt;
}

std::optional<Bytes> PgCallForData(PgClient& pg, u8 code, const Bytes& params) {
  if (!pg.SendMessage(PgCommand(code, params))) return std::nullopt;
  auto f = pg.ReadFrame();
  // A receipt in place of data also ends up here, so its result code is not passed on.
  if (!f || f->type != 2) return std::nullopt;
  return f->data;
}

std::optional<Bytes> PgUpload(PgClient& pg, u8 type, u16 nr, u16 pgm) {
  Bytes p{type};
  Put16(p, nr);
  Put16(p, pgm);
  return PgCallForData(pg, kCmdUplGetSegData, p);
}

std::optional<std::vector<PgVarEntry>> PgVarTables(PgClient& pg) {
  std::vector<PgVarEntry> out;
  u16 nr = kVarTableSlot;
  u8 type = kVarTable;
  size_t seen = 0;
  // Each table of the chain once; a longer chain has looped.
  for (int tables = 0; tables < 8192; ++tables) {
    auto t = PgUpload(pg, kAnyType, nr, 0);
    if (!t) return std::nullopt;
    // Another type in the first slot gives an empty list, which is a success; a wrong type later
    // in the chain is a failure.
    if (nr == kVarTableSlot && t->size() >= 6 && (*t)[2] != type) return out;  // no table
    if (t->size() < 8 || (*t)[2] != type) return std::nullopt;
    size_t end = LeGet16(t->data()), at = (*t)[3];
    if (end > t->size() || at + 2 > end) return std::nullopt;
    size_t count = LeGet16(t->data() + at);
    u16 next = LeGet16(t->data() + 4);
    // The last table counts the whole chain.
    if (next == kChainEnd) count = count > seen ? count - seen : 0;
    at += 2;
    for (size_t i = 0; i < count; ++i) {
      if (at + 2 > end) return std::nullopt;
      size_t size = LeGet16(t->data() + at);
      // The size includes its own two bytes. A size of 0 would never move `at` on.
      if (size < 2 || at + size > end) return std::nullopt;
      size_t f = at + 2;
      auto name = Field(*t, at + size, f);
      auto inst = Field(*t, at + size, f);
      // Seven u16 values must still fit behind the two texts.
      if (!name || !inst || f + 14 > at + size) return std::nullopt;
      const u8* d = t->data() + f;
      out.push_back({*inst + "." + *name, PgVarDes{LeGet16(d), LeGet16(d + 2), LeGet16(d + 4), LeGet16(d + 6),
                                                    LeGet16(d + 8), LeGet16(d + 10), LeGet16(d + 12)}});
      at += size;
    }
    if (next == kChainEnd) return out;
    seen += count;
    nr = next;
    type = kVarTable2;
  }
  return std::nullopt;
}

const PgVarEntry* PgFindVar(const std::vector<PgVarEntry>& vars, const std::string& path) {
  std::string want;
  // Only the wanted path is raised to upper case, so an entry matches only if its stored path is
  // upper case already.
  for (char c : path) want += char(toupper(static_cast<unsigned char>(c)));
  for (const PgVarEntry& e : vars)
    if (e.path == want) return &e;
  return nullptr;
}

std::optional<PgVarDes> PgLookup(PgClient& pg, const std::string& path) {
  auto vars = PgVarTables(pg);
  const PgVarEntry* e = vars ? PgFindVar(*vars, path) : nullptr;
  if (!e) return std::nullopt;
  // Returned as a copy, since `e` points into the local list.
  return e->des;
}

PgKernel PgKernelOf(const PgReceipt& login) {
  auto cap = login.Find(kRecCapabilities);
  // Nine bytes are needed to read the u32 at offset 5. A missing or shorter record counts as
  // current.
  return cap && cap->size() >= 9 && LeGet32(cap->data() + 5) == kEarlierCapWord1 ? PgKernel::earlier
                                                                               : PgKernel::current;
}

Bytes PgForceParams(PgKernel k, const PgVar& v, const Bytes& value) {
  Bytes p = PgVarRef(v);
  // The current form has a zero byte between the 9-byte reference and the value: a 2-byte value
  // makes 12 bytes, against 11 for the earlier form.
  if (k == PgKernel::current) p.push_back(0);
  p.insert(p.end(), value.begin(), value.end());
  return p;
}

u8 PgForceIdRecord(PgKernel k) { return k == PgKernel::earlier ? 5 : 167; }
