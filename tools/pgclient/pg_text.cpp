/*
 * Translates between what people type or read and what the controller exchanges. An address or a
 * variable table entry becomes a PgTarget, whose PgVar says what to read and whose optional type
 * decides how PgShowValue prints the bytes and PgWriteOf parses new ones. Typed variables from
 * both sources pass through Typed, so BOOL and STRING are addressed alike however they were named.
 * The remaining functions word result codes and the mode word, and check power-flow records.
 */
#include "tools/pgclient/pg_text.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_inf.h"

namespace {

// The controller's status flags (the low half of the mode word) that the state names.
constexpr u32 kFlagDownload = 0x0004, kFlagValid = 0x0020, kFlagHwStop = 0x0080, kFlagRestore = 0x0200,
              kFlagEventTask = 0x1000, kFlagRun = 0x2000, kFlagComError = 0x4000, kFlagError = 0x8000;
constexpr u8 kBitAccess = 1, kByteAccess = 3;
constexpr u16 kBitShift = 13, kStringHeader = 2;

// Takes decimal or 0x hex and insists that the whole text is used. Empty text, a bare "0x", a
// sign, trailing characters and values above 65535 all give none.
std::optional<u16> Word(const std::string& s) {
  unsigned v = 0;
  int base = s.starts_with("0x") ? 16 : 10;
  const char* first = s.data() + (base == 16 ? 2 : 0);
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v, base);
  if (first == s.data() + s.size() || ec != std::errc() || end != s.data() + s.size() || v > 0xFFFF)
    return std::nullopt;
  return u16(v);
}

// The bit number of a BOOL travels in the top three bits of the segment word: bit 3 of segment 7
// is 7 | 3 << 13 = 0x6007. A STRING is addressed behind its size word, so one of 82 bytes at
// offset 16 is read as 80 bytes from 18.
PgTarget Typed(std::string name, u16 pgm, u16 seg, u16 off, const IecType& t, u16 bit = 0) {
  if (IecIsBool(t)) return {std::move(name), PgVar{kBitAccess, pgm, u16(seg | (bit & 7) << kBitShift), off, 1}, t};
  if (IecIsString(t))
    return {std::move(name), PgVar{kByteAccess, pgm, seg, u16(off + kStringHeader), u16(t.size - kStringHeader)}, t};
  return {std::move(name), PgVar{kByteAccess, pgm, seg, off, t.size}, t};
}

}  // namespace

std::string PgResultText(u8 code) {
  if (code == 0) return "";
  const tLzsErrTabEntry* e = LzsInfKernelEntry(code);
  std::string text = e->m_pErrStr ? e->m_pErrStr : "";
  // The replacement contains no line break, so the search runs out.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "; ");
  return std::to_string(e->m_dErrNum) + (text.empty() ? "" : " " + text);
}

// A mode of 0x2020 gives "RUN, valid resource"; further flags follow in the order of the table
// below.
std::string PgStateWords(u32 mode, bool halted) {
  std::vector<std::string> w;
  w.push_back(mode & kFlagRun ? "RUN" : "STOP");
  if (halted) w.push_back("halted at a breakpoint");
  w.push_back(mode & kFlagValid ? "valid resource" : "no valid resource");
  const struct {
    u32 flag;
    const char* text;
  } more[] = {{kFlagDownload, "download in progress"},
              {kFlagRestore, "restoring the program image"},
              {kFlagEventTask, "event task running"},
              {kFlagHwStop, "run/stop switch at STOP"},
              {kFlagError, "error present (see 'error')"},
              {kFlagComError, "communication error"}};
  for (const auto& m : more)
    if (mode & m.flag) w.push_back(m.text);
  std::string s;
  for (const std::string& x : w) s += (s.empty() ? "" : ", ") + x;
  return s;
}

std::optional<PgTarget> PgTargetByAddress(const std::string& text, std::string& why) {
  why.clear();
  std::vector<std::string> f;
  std::stringstream ss(text);
  for (std::string part; std::getline(ss, part, ':');) f.push_back(part);
  if (f.size() < 4 || f.size() > 5 || !Word(f[0])) return std::nullopt;  // a path
  // Set ahead of the checks, so that each early return below carries it; the two successful
  // returns clear it first.
  why = text + " is no address PGM:SEG:OFF:SIZE[:ACCESS] or PGM:SEG:OFF:TYPE";
  u16 w[3];
  for (size_t i = 0; i < 3; ++i) {
    auto v = Word(f[i]);
    if (!v) return std::nullopt;
    w[i] = *v;
  }
  // A type name is accepted only as the last of four fields. "1:7:16:DINT:3" goes on to the size
  // check and fails there, because DINT is no number.
  if (auto t = IecTypeByName(f[3]); t && f.size() == 4) {
    why.clear();
    return Typed(text, w[0], w[1], w[2], *t);
  }
  auto size = Word(f[3]);
  u16 access = kByteAccess;
  if (f.size() == 5) {
    auto a = Word(f[4]);
    if (!a || *a < 1 || *a > 4) return std::nullopt;
    access = *a;
  }
  // Size 0 is refused for access 3 and 4 only; PgWriteOf treats 1 and 2 as bits and does not use
  // their size.
  if (!size || (*size == 0 && access > 2)) return std::nullopt;
  why.clear();
  return PgTarget{text, PgVar{u8(access), w[0], w[1], w[2], *size}, std::nullopt};
}

// A type code that is not known still gives a usable target, read as plain bytes of the size in
// the table.
PgTarget PgTargetOf(const PgVarEntry& e) {
  const PgVarDes& d = e.des;
  if (auto t = IecTypeByCode(d.typ, d.size)) return Typed(e.path, d.prog, d.seg, d.off, *t, d.bit);
  return {e.path, PgVar{kByteAccess, d.prog, d.seg, d.off, d.size}, std::nullopt};
}

std::string PgShowValue(const PgTarget& t, std::span<const u8> value, bool raw) {
  if (raw || !t.type) return RawFormat(value, raw);
  return IecFormat(*t.type, value);
}

std::optional<PgWrite> PgWriteOf(const PgTarget& t, const std::string& text, std::string& why) {
  // Bit access takes one value byte and keeps the size of the record. Otherwise the size follows
  // the parsed value, so a short text does not write the full length of a STRING.
  bool bit = t.var.type == 1 || t.var.type == 2;
  // xHEX writes the bytes themselves, whatever the type.
  auto value = t.type && !(text.starts_with("x") && !IecIsString(*t.type)) ? IecParse(*t.type, text, why)
                                                                         : RawParse(bit ? 1 : t.var.size, text, why);
  if (!value) return std::nullopt;
  PgVar v = t.var;
  if (!bit) v.size = u16(value->size());
  return PgWrite{v, *value};
}

// Walks the records by their own widths and accepts the buffer only if the walk ends exactly on
// the closing zero word. A type byte of 0x42 means 1 and 4 value bytes, so that record takes 3 + 1
// + 4 = 8 bytes. A buffer without records, just the 7 bytes of frame, also belongs.
bool PgPflowBelongs(std::span<const u8> d, u16 inst, u16 start, u16 end) {
  // Value bytes of an accumulator by its type tag: bit and byte 1, word 2, dword 4, 64-bit 8.
  static const size_t widths[] = {0, 1, 1, 2, 4, 0, 8};
  auto width = [](u8 tag) { return tag < 7 ? widths[tag] : 0; };
  if (d.size() < 7 || d[0] != 3 || LeGet16(&d[3]) != inst) return false;
  // The length word counts from offset 3; the smaller bound keeps the walk inside the buffer when
  // fewer bytes arrived.
  size_t at = 5, last = std::min<size_t>(d.size(), 3 + LeGet16(&d[1]));
  while (at + 2 <= last) {
    if (at + 2 == last) return LeGet16(&d[at]) == 0;  // the end mark
    u16 offset = LeGet16(&d[at]);
    if (offset < start || offset > end || at + 3 > last) return false;
    u8 types = d[at + 2];
    at += 3 + width(types & 0x0F) + width(types >> 4);
  }
  return false;
}
