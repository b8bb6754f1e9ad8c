/*
 * Converts IEC values between the text people type and little-endian bytes, and type names to and
 * from a code and size. Parsing picks a helper by type code, checks the range and packs the result
 * with ToLe; formatting unpacks with Le and prints by the same code. The helpers report bad text
 * as an empty optional, which IecParse and RawParse turn into a sentence in `why`. Variables
 * without a known type go through the Raw pair, which knows just a byte count.
 */
#include "tools/testkit/iec_value.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// BYTE, WORD and DWORD share code and size with USINT, UINT and UDINT, so they can be typed but
// are shown under the latter names. Reordering the table would change the names shown.
struct Named {
  const char* name;
  std::uint8_t code;
  std::uint16_t size;
};
// By name; looked up by code, the first entry of a code names it.
constexpr Named kTypes[] = {
    {"BOOL", 0, 1},    {"SINT", 0x81, 1}, {"INT", 0x82, 2},  {"DINT", 0x83, 4}, {"USINT", 1, 1},
    {"UINT", 2, 2},    {"UDINT", 3, 4},   {"BYTE", 1, 1},    {"WORD", 2, 2},    {"DWORD", 3, 4},
    {"REAL", 4, 4},    {"LREAL", 6, 8},   {"TIME", 12, 4},
};
// kSigned is a flag on the integer codes: 3 is UDINT, 0x83 is DINT.
constexpr std::uint8_t kString = 8, kReal = 4, kLreal = 6, kTime = 12, kSigned = 0x80;
// The largest capacity plus 3 is 65003, which still fits the 16-bit size of IecType.
constexpr std::uint16_t kDefaultCapacity = 32, kMaxCapacity = 65000;

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Masking the sign flag maps 0x82 (INT) to 2; BOOL (0) and REAL (4) fall outside 1 to 3.
bool IsInteger(std::uint8_t code) { return (code & 0x7F) >= 1 && (code & 0x7F) <= 3; }

// Bytes missing from a short span count as zero. `n` must not exceed 8, or the shift would reach
// the width of the result.
std::uint64_t Le(std::span<const std::uint8_t> v, size_t n) {
  std::uint64_t x = 0;
  for (size_t i = 0; i < n && i < v.size(); ++i) x |= std::uint64_t(v[i]) << (8 * i);
  return x;
}

Bytes ToLe(std::uint64_t v, size_t n) {
  Bytes b(n);
  // The shift is capped at 56 because shifting a 64-bit value by 64 or more is undefined. A
  // negative number arrives as its two's complement, so -2 in two bytes becomes FE FF.
  for (size_t i = 0; i < n; ++i) b[i] = std::uint8_t(v >> (8 * std::min<size_t>(i, 7)));
  return b;
}

// A signed integer literal: sign, then decimal digits, 16#, 8#, 2# or 0x digits, underscores
// between digits allowed.
std::optional<std::int64_t> Integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The sign is already gone here, so -16#FF and -0xFF both give -255.
  if (s.size() > 2 && (s.starts_with("0x") || s.starts_with("0X"))) {
    base = 16;
    s.remove_prefix(2);
  } else if (auto hash = s.find('#'); hash != std::string_view::npos) {
    std::string_view b = s.substr(0, hash);
    base = b == "16" ? 16 : b == "8" ? 8 : b == "2" ? 2 : b == "10" ? 10 : 0;
    if (!base) return std::nullopt;
    s.remove_prefix(hash + 1);
  }
  std::string digits;
  for (size_t i = 0; i < s.size(); ++i) {
    // A single underscore between two characters is dropped, so 1_000 reads as 1000. Of a doubled,
    // leading or trailing one a character stays in `digits`, where from_chars stops and the text
    // is refused.
    if (s[i] == '_' && i > 0 && i + 1 < s.size() && s[i - 1] != '_') continue;
    digits += s[i];
  }
  if (digits.empty()) return std::nullopt;
  // The magnitude is parsed unsigned so that 2^63 can be held: it is valid with a minus sign, as
  // the smallest int64, and refused without one.
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || v > (std::uint64_t(1) << 63)) return std::nullopt;
  if (!negative && v == (std::uint64_t(1) << 63)) return std::nullopt;
  return negative ? std::int64_t(0 - v) : std::int64_t(v);
}

// The shortest text that reads back as the same value, with a decimal point.
template <typename F>
std::string Float(F f) {
  char b[64];
  auto [end, ec] = std::to_chars(b, b + sizeof b, f);
  std::string s(b, ec == std::errc() ? end : b);
  // A whole number such as 2 becomes 2.0, while 1e+20 stays; the 'n' in the set catches both inf
  // and nan.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // not inf or nan: give it a point
  return s;
}

template <typename F>
std::optional<F> ParseFloat(std::string_view s) {
  // from_chars accepts a minus sign but no plus sign, so the plus is removed first. It also has to
  // consume the whole text, which refuses 1.5x.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  F f{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return f;
}

// T#1h2m3s4ms, TIME#-500ms, T#1.5s or a plain number of milliseconds.
std::optional<std::int64_t> Duration(std::string_view s) {
  // `t` is a view into this upper-case copy, which makes prefixes and units match in either case.
  std::string u = Upper(s);
  std::string_view t = u;
  bool literal = false;
  for (std::string_view p : {"TIME#", "T#"})
    if (t.starts_with(p)) {
      t.remove_prefix(p.size());
      literal = true;
      break;
    }
  // Without a prefix a whole number is milliseconds; other text goes on to the unit loop, so 1.5s
  // works as well. After a prefix a unit is required, and T#500 is refused.
  if (!literal)
    if (auto ms = Integer(t)) return ms;
  // One sign covers the whole duration: T#-1m30s is -90000 ms.
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  struct Unit {
    const char* name;
    double ms;
  };
  // "MS" before "M" so that milliseconds are not taken for minutes.
  const Unit units[] = {{"D", 86400000.0}, {"H", 3600000.0}, {"MS", 1.0}, {"M", 60000.0}, {"S", 1000.0}};
  double total = 0;
  bool any = false;
  // Each round takes a number and its unit and adds them up: T#1h2m3s4ms gives 3600000 + 120000 +
  // 3000 + 4 = 3723004. The order of the units is not checked.
  while (!t.empty()) {
    size_t n = 0;
    while (n < t.size() && (std::isdigit(static_cast<unsigned char>(t[n])) || t[n] == '.' || t[n] == '_')) ++n;
    std::string number;
    for (char c : t.substr(0, n))
      if (c != '_') number += c;
    auto v = ParseFloat<double>(number);
    if (!v) return std::nullopt;
    t.remove_prefix(n);
    const Unit* unit = nullptr;
    for (const Unit& x : units)
      if (t.starts_with(x.name)) {
        unit = &x;
        break;
      }
    if (!unit) return std::nullopt;
    t.remove_prefix(std::strlen(unit->name));
    total += *v * unit->ms;
    any = true;
  }
  if (!any || total > 9.3e18) return std::nullopt;
  // Rounding is done on the magnitude and the sign applied afterwards, so 1.5ms gives 2 and -1.5ms
  // gives -2.
  auto ms = std::int64_t(total + 0.5);
  return negative ? -ms : ms;
}

// Stops at the first NUL, so leftover bytes behind a shorter text are not shown. A line feed
// appears as $0A, which Unquote reads back.
std::string QuoteString(std::span<const std::uint8_t> chars) {
  std::string s = "'";
  char h[4];
  for (std::uint8_t c : chars) {
    if (c == 0) break;
    if (c == '$' || c == '\'') {
      s += '$';
      s += char(c);
    } else if (std::isprint(c)) {
      s += char(c);
    } else {
      std::snprintf(h, sizeof h, "$%02X", c);
      s += h;
    }
  }
  return s + "'";
}

// A STRING as typed: its characters, or in single quotes with $$, $' and $HH.
std::optional<std::string> Unquote(std::string_view s) {
  // Text without both quotes is taken as it stands, and a $ in it is an ordinary character.
  if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return std::string(s);
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '$') {
      out += s[i];
      continue;
    }
    if (i + 1 < s.size() && (s[i + 1] == '$' || s[i + 1] == '\'')) {
      out += s[++i];
      continue;
    }
    unsigned v = 0;
    // Both characters after the $ have to be hexadecimal digits: $4G stops from_chars early and is
    // refused, as is a $4 at the end.
    if (i + 2 >= s.size() || std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16).ptr != s.data() + i + 3)
      return std::nullopt;
    out += char(v);
    i += 2;
  }
  return out;
}

// Needs at least one whole byte: x0aff gives 0A FF, while x and x0 are refused.
std::optional<Bytes> HexBytes(std::string_view s) {
  if (s.size() < 3 || s[0] != 'x' || (s.size() - 1) % 2) return std::nullopt;
  Bytes b;
  for (size_t i = 1; i < s.size(); i += 2) {
    unsigned v = 0;
    if (std::from_chars(s.data() + i, s.data() + i + 2, v, 16).ptr != s.data() + i + 2) return std::nullopt;
    b.push_back(std::uint8_t(v));
  }
  return b;
}

std::string Range(std::int64_t lo, std::int64_t hi) {
  return "from " + std::to_string(lo) + " to " + std::to_string(hi);
}

}  // namespace

std::optional<IecType> IecTypeByName(std::string_view name) {
  std::string u = Upper(name);
  for (const Named& t : kTypes)
    if (u == t.name) return IecType{t.code, t.size};
  if (u == "STRING") return IecType{kString, kDefaultCapacity + 3};
  // The closing bracket decides which opening one must follow STRING, so STRING[20) is refused. In
  // STRING[20] the seven characters before the digits and the one after leave "20".
  char close = u.ends_with("]") ? '[' : u.ends_with(")") ? '(' : 0;
  if (!close || !u.starts_with(std::string("STRING") + close)) return std::nullopt;
  std::string_view n = std::string_view(u).substr(7, u.size() - 8);
  unsigned cap = 0;
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), cap);
  if (n.empty() || ec != std::errc() || end != n.data() + n.size() || cap < 1 || cap > kMaxCapacity)
    return std::nullopt;
  return IecType{kString, std::uint16_t(cap + 3)};
}

std::optional<IecType> IecTypeByCode(std::uint16_t code, std::uint16_t size) {
  // Size 4 is the smallest STRING, with room for one character.
  if (code == kString) return size >= 4 ? std::optional<IecType>(IecType{kString, size}) : std::nullopt;
  if (code == 0 && size == 0) return IecType{0, 1};  // a bit
  for (const Named& t : kTypes)
    if (t.code == code && t.size == size) return IecType{t.code, t.size};
  return std::nullopt;
}

std::string IecTypeName(const IecType& t) {
  if (IecIsString(t))
    return IecStringCapacity(t) == kDefaultCapacity ? "STRING" : "STRING[" + std::to_string(IecStringCapacity(t)) + "]";
  for (const Named& n : kTypes)
    if (n.code == t.code && n.size == t.size) return n.name;
  return "type " + std::to_string(t.code);
}

std::string IecFormat(const IecType& t, std::span<const std::uint8_t> v) {
  // Strings come before the length check because their bytes may be fewer than the object's size.
  if (IecIsString(t)) return QuoteString(v);
  if (v.size() < t.size) return "?";
  std::uint64_t raw = Le(v, t.size);
  if (IecIsBool(t)) return raw & 1 ? "TRUE" : "FALSE";
  if (t.code == kReal) return Float(std::bit_cast<float>(std::uint32_t(raw)));
  if (t.code == kLreal) return Float(std::bit_cast<double>(raw));
  if (t.code == kTime) return "T#" + std::to_string(std::int32_t(raw)) + "ms";
  if (t.code & kSigned) {
    // Moves the value's sign bit to the top and shifts back arithmetically: INT bytes FB FF are
    // raw 0xFFFB, and a shift of 48 yields -5.
    int shift = 64 - 8 * t.size;
    return std::to_string(std::int64_t(raw << shift) >> shift);
  }
  return std::to_string(raw);
}

// `why` is written just on refusal. A STRING result is as long as its text plus the NUL, not
// padded to the capacity.
std::optional<Bytes> IecParse(const IecType& t, std::string_view text, std::string& why) {
  const std::string name = IecTypeName(t);
  auto refuse = [&](const std::string& detail) -> std::optional<Bytes> {
    why = "'" + std::string(text) + "' is no " + name + (detail.empty() ? "" : " (" + detail + ")");
    return std::nullopt;
  };
  if (IecIsString(t)) {
    auto s = Unquote(text);
    if (!s) return refuse("bad $ escape");
    if (s->size() > IecStringCapacity(t))
      return refuse("longer than its " + std::to_string(IecStringCapacity(t)) + " characters");
    Bytes b(s->begin(), s->end());
    b.push_back(0);
    return b;
  }
  if (IecIsBool(t)) {
    std::string u = Upper(text);
    if (u == "TRUE" || u == "1") return Bytes{1};
    if (u == "FALSE" || u == "0") return Bytes{0};
    return refuse("TRUE or FALSE");
  }
  if (t.code == kReal) {
    auto f = ParseFloat<float>(text);
    if (!f) return refuse("a number such as 1.5 or -2e3");
    return ToLe(std::bit_cast<std::uint32_t>(*f), 4);
  }
  if (t.code == kLreal) {
    auto f = ParseFloat<double>(text);
    if (!f) return refuse("a number such as 1.5 or -2e3");
    return ToLe(std::bit_cast<std::uint64_t>(*f), 8);
  }
  if (t.code == kTime) {
    auto ms = Duration(text);
    if (!ms) return refuse("T#1h2m3s4ms or milliseconds");
    if (*ms < INT32_MIN || *ms > INT32_MAX) return refuse(Range(INT32_MIN, INT32_MAX) + " ms");
    return ToLe(std::uint64_t(*ms), 4);
  }
  if (!IsInteger(t.code)) return refuse("a type this client cannot write");
  auto v = Integer(text);
  // An INT has 16 bits, so its range is -32768 to 32767, and a UINT's is 0 to 65535. Both bounds
  // are computed before `v` is tested because either refusal quotes them.
  int bits = 8 * t.size;
  std::int64_t lo = t.code & kSigned ? -(std::int64_t(1) << (bits - 1)) : 0;
  std::int64_t hi = t.code & kSigned ? (std::int64_t(1) << (bits - 1)) - 1 : (std::int64_t(1) << bits) - 1;
  if (!v) return refuse("a whole number " + Range(lo, hi));
  if (*v < lo || *v > hi) return refuse("out of range: " + Range(lo, hi));
  return ToLe(std::uint64_t(*v), t.size);
}

std::optional<Bytes> RawParse(std::uint16_t size, std::string_view text, std::string& why) {
  // The leading x selects raw bytes; 0x10 begins with a zero and is therefore read as a number.
  if (!text.empty() && text[0] == 'x') {
    auto b = HexBytes(text);
    if (!b) {
      why = "'" + std::string(text) + "' is no xHEX of whole bytes";
      return std::nullopt;
    }
    if (b->size() != size) {
      why = std::string(text) + " has " + std::to_string(b->size()) + " bytes, the variable " + std::to_string(size);
      return std::nullopt;
    }
    return b;
  }
  auto v = Integer(text);
  if (size > 8 || !v) {
    why = "'" + std::string(text) + "' is no " + (size > 8 ? "xHEX" : "number or xHEX") + " for " +
          std::to_string(size) + " bytes";
    return std::nullopt;
  }
  int bits = 8 * size;
  // Signed and unsigned readings are both accepted, so one byte takes -128 to 255. At 64 bits the
  // shift would be undefined, and Integer has already limited the value to an int64.
  if (bits < 64 && (*v >= (std::int64_t(1) << bits) || *v < -(std::int64_t(1) << (bits - 1)))) {
    why = "'" + std::string(text) + "' does not fit into " + std::to_string(size) + " bytes";
    return std::nullopt;
  }
  return ToLe(std::uint64_t(*v), size);
}

std::string RawFormat(std::span<const std::uint8_t> v, bool hex) {
  if (!hex && v.size() <= 8) return std::to_string(Le(v, v.size()));
  std::string s = "x";
  char h[3];
  for (std::uint8_t b : v) {
    std::snprintf(h, sizeof h, "%02x", b);
    s += h;
  }
  return s;
}
