/*
 * Turns the stored bytes of a parameter field into text and typed text back into bytes. Show and
 * Put both find the field through Span::At and branch on its kind; kinds with a notation of their
 * own finish inside the switch, while plain numbers go on behind it, where named choices are tried
 * before digits. Put changes just the copy held in the Span and throws Usage for text the field
 * cannot hold. Neither looks at Field::settable, which is left to the caller.
 */
#include "tools/rtucfg/fields.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rtucfg {

namespace {

// Goes from the last byte down to the first, so 34 12 with n = 2 gives 0x1234. n is at most 4, the
// width of the result.
unsigned GetLe(const uint8_t* p, unsigned n) {
  unsigned v = 0;
  for (unsigned i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// Bits of v above the n bytes are dropped without notice, so Put checks the range first.
void PutLe(uint8_t* p, unsigned n, unsigned v) {
  for (unsigned i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A serial line's codes: data bits 0-3 are 5 to 8 bits; parity 0 even, 1 odd, 2 and 4 none (4 is
// what a new block holds); stop bits 0 one, 2 two.
std::string ShowLine(const uint8_t* p) {
  const unsigned parity = p[0], data = p[1], stop = p[2];
  const char* par = parity == 0 ? "E" : parity == 1 ? "O" : parity == 2 || parity == 4 ? "N" : nullptr;
  // A code without a notation is shown as raw numbers, so an odd block can still be read. With
  // known codes, parity 4, data 3, stop 0 becomes "8N1".
  if (data > 3 || !par || (stop != 0 && stop != 2))
    return "codes parity " + std::to_string(parity) + ", data bits " + std::to_string(data) + ", stop bits " + std::to_string(stop);
  return std::to_string(data + 5) + par + (stop ? "2" : "1");
}

// The whole text is checked before the first byte is stored, so a refused one leaves the field as
// it was. "7E1" stores 0, 2, 0; N is stored as 4, even where the field held the other code for
// none, 2.
void PutLine(uint8_t* p, const std::string& text) {
  const char* par = "EON";
  if (text.size() != 3 || text[0] < '5' || text[0] > '8' || !std::strchr(par, text[1]) || (text[2] != '1' && text[2] != '2'))
    throw Usage("bad line '" + text + "': data bits 5 to 8, parity E, O or N, stop bits 1 or 2, for example 8N1 or 7E1");
  p[0] = text[1] == 'E' ? 0 : text[1] == 'O' ? 1 : 4;
  p[1] = uint8_t(text[0] - '5');
  p[2] = text[2] == '2' ? 2 : 0;
}

// Reads exactly n numbers with sep between them and nothing after the last. Octets are stored as
// they are read, so those before a bad one are already in `out` when this returns false.
bool Octets(const std::string& text, uint8_t* out, unsigned n, char sep, int base) {
  const char* s = text.c_str();
  for (unsigned i = 0; i < n; ++i) {
    char* end = nullptr;
    // strtoul would skip blanks and take a sign, so each number has to start with a digit.
    if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
    const unsigned long v = std::strtoul(s, &end, base);
    if (end == s || v > 255 || (i + 1 < n ? *end != sep : *end != 0)) return false;
    out[i] = uint8_t(v);
    s = end + 1;
  }
  return true;
}

// Indexed by position in a kCounts field, so the order is that of the stored counts, and
// Field::count must not exceed the number of names.
const char* kCountNames[] = {"di", "do", "ai", "ao", "counters", "strings"};

}  // namespace

unsigned Field::Size() const {
  switch (kind) {
    case Kind::kU8: return 1;
    case Kind::kU16: case Kind::kU16Be: case Kind::kReg: return 2;
    case Kind::kU32: case Kind::kIp: case Kind::kFloat: return 4;
    case Kind::kMac: return 6;
    case Kind::kLine: return 3;
    case Kind::kCounts: return 2 * count;
  }
  return 0;
}

// Field offsets count from the start of the area, the bytes from `first`: with first = 16, a field
// at 20 lies at bytes[4]. Nothing is checked here, so the span must cover the whole field.
uint8_t* Span::At(const Field& f) { return bytes.data() + (f.at - first); }
const uint8_t* Span::At(const Field& f) const { return bytes.data() + (f.at - first); }

// The result points into `fields` and holds only while that vector is alive and unchanged.
const Field* Find(const std::vector<Field>& fields, const std::string& name) {
  for (const Field& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::string Show(const Field& f, const Span& s) {
  const uint8_t* p = s.At(f);
  char b[64];
  switch (f.kind) {
    case Kind::kIp: std::snprintf(b, sizeof b, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]); return b;
    case Kind::kMac:
      std::snprintf(b, sizeof b, "%02X:%02X:%02X:%02X:%02X:%02X", p[0], p[1], p[2], p[3], p[4], p[5]);
      return b;
    case Kind::kFloat: {
      float v;
      std::memcpy(&v, p, 4);  // the host is little-endian, as the board
      std::snprintf(b, sizeof b, "%g", double(v));
      return b;
    }
    case Kind::kLine: return ShowLine(p);
    case Kind::kCounts: {
      std::string out;
      for (unsigned k = 0; k < f.count; ++k)
        out += (k ? ", " : "") + std::string(kCountNames[k]) + " " + std::to_string(GetLe(p + 2 * k, 2));
      return out;
    }
    default: break;
  }
  const unsigned v = f.kind == Kind::kU16Be ? unsigned(p[0] << 8 | p[1]) : GetLe(p, f.Size());
  // Choices are compared with the stored value, before scaling.
  for (const Choice& c : f.choices)
    if (c.value == v) return c.name;
  if (f.kind == Kind::kReg && v == 0) return "none";
  // With scale 10, a stored 50 shows as 500.
  return std::to_string(v * f.scale);
}

void Put(const Field& f, Span& s, const std::string& text) {
  uint8_t* p = s.At(f);
  switch (f.kind) {
    case Kind::kIp:
      if (!Octets(text, p, 4, '.', 10)) throw Usage("bad " + f.name + " '" + text + "': four numbers 0 to 255, for example 192.168.1.10");
      return;
    case Kind::kMac:
      if (!Octets(text, p, 6, ':', 16)) throw Usage("bad " + f.name + " '" + text + "': six hexadecimal pairs, for example 02:4B:58:00:00:4B");
      return;
    case Kind::kFloat: {
      char* end = nullptr;
      errno = 0;
      const float v = std::strtof(text.c_str(), &end);
      // errno catches numbers out of float's range; isfinite turns away "inf" and "nan", which
      // strtof accepts.
      if (text.empty() || *end || errno || !std::isfinite(v)) throw Usage("bad " + f.name + " '" + text + "': a number, for example 1.5");
      std::memcpy(p, &v, 4);
      return;
    }
    case Kind::kLine: PutLine(p, text); return;
    case Kind::kCounts: throw Usage(f.name + " cannot be set here");
    default: break;
  }
  // Names come first and store their value as it is, without dividing by the scale.
  for (const Choice& c : f.choices)
    if (text == c.name) return PutLe(p, f.Size(), c.value), void();
  if (f.kind == Kind::kReg && text == "none") return PutLe(p, 2, 0);
  const unsigned max = f.Size() == 1 ? 0xFF : f.Size() == 2 ? 0xFFFF : 0xFFFFFFFF;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // strtoull takes a minus sign and wraps the value round, hence the test for '-'. The remainder
  // test refuses what the scale cannot express: with scale 10, 250 is stored as 25 and 255 is
  // refused. The scale must not be 0.
  if (text.empty() || text[0] == '-' || *end || errno || v % f.scale || v / f.scale > max) {
    // The product is formed in 64 bits, as a 32-bit maximum times the scale would overflow.
    std::string takes = f.scale > 1 ? "a multiple of " + std::to_string(f.scale) + " up to " + std::to_string(1ull * max * f.scale)
                                    : "0 to " + std::to_string(max);
    if (f.kind == Kind::kReg) takes = "a register reference such as 40001, or none";
    for (const Choice& c : f.choices) takes += std::string(", ") + c.name;
    throw Usage("bad " + f.name + " '" + text + "': " + takes);
  }
  if (f.kind == Kind::kU16Be) {
    p[0] = uint8_t(v / f.scale >> 8);
    p[1] = uint8_t(v / f.scale);
  } else {
    PutLe(p, f.Size(), unsigned(v / f.scale));
  }
}

}  // namespace rtucfg
