/*
 * Translates intermediate code between text and bytes, with IpOpTable and IpOpFind supplying
 * mnemonics, codes and operand forms. Assembling makes two passes over the source: the first fixes
 * the label positions, the second emits the final bytes. Disassembly, listing and instruction
 * starts all step through the code with Decode, so they agree on where instructions begin.
 * Positions count from the start of the segment, header included, so both directions need the same
 * header size.
 */
#include "tools/testkit/il_asm.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/ip/lzs_ip.h"

namespace {

using enum tIpOperand;

const tIpOpInfo* FindMnemonic(const std::string& m) {
  for (const auto& op : IpOpTable())
    if (m == op.mnemonic) return &op;
  return nullptr;
}

// Commas count as blanks, and a semicolon outside quotes ends the line. A quoted text keeps its
// quotes in the token so that Operands can tell it from a number; it has no escapes.
std::vector<std::string> Tokens(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      ++i;
    } else if (c == '"') {
      size_t j = line.find('"', i + 1);
      if (j == std::string_view::npos) throw std::runtime_error("unterminated text");
      out.emplace_back(line.substr(i, j - i + 1));
      i = j + 1;
    } else {
      size_t j = i;
      while (j < line.size() && !strchr(" \t,;\r", line[j])) ++j;
      out.emplace_back(line.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

// The hexadecimal prefixes are excluded because E is also a hex digit: 0x1E is an integer, 1e3 a
// float.
bool IsFloat(const std::string& t) {
  return t.find_first_of(".eE") != std::string::npos && t.rfind("0x", 0) != 0 && t.rfind("-0x", 0) != 0;
}

// Labels from the first pass hold in the second because a line yields the same number of bytes in
// both: the width follows from the operand form, not from the value.
struct Assembler {
  std::uint16_t header;
  std::map<std::string, std::uint16_t> labels;
  bool final = false;
  std::vector<std::uint8_t> out;

  // Labels take precedence over numbers. Base 0 lets strtoll read 0x10 as 16, and also 010 as
  // octal 8.
  std::int64_t Number(const std::string& t) {
    if (auto it = labels.find(t); it != labels.end()) return it->second;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 0);
    if (end && *end == 0 && !t.empty()) return v;
    // A name not yet known counts as 0 in the first pass, whose bytes are discarded; in the second
    // it is an error.
    if (!final && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) return 0;  // forward label
    throw std::runtime_error("bad operand '" + t + "'");
  }
  // Writes the low bytes first, so -1 in two bytes becomes FF FF.
  void Emit(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  }
  // The spelling picks the encoding: 1.5 in four bytes is 00 00 C0 3F, whereas 1 is stored as the
  // integer 1 and not as the float 1.0.
  void Const(const std::string& t, int bytes) {
    if (IsFloat(t)) {
      double d = std::strtod(t.c_str(), nullptr);
      if (bytes == 8)
        Emit(std::bit_cast<std::uint64_t>(d), 8);
      else
        Emit(std::bit_cast<std::uint32_t>(float(d)), 4);
    } else {
      Emit(std::uint64_t(Number(t)), bytes);
    }
  }
  // `first` skips the mnemonic in `a`. Each form counts the tokens it used, so that a surplus
  // operand is reported at the end.
  void Operands(tIpOperand form, const std::vector<std::string>& a, size_t first) {
    auto arg = [&](size_t i) -> const std::string& {
      if (first + i >= a.size()) throw std::runtime_error("missing operand");
      return a[first + i];
    };
    size_t used = 0;
    switch (form) {
      case kNone:
      case kInd:
      case kExt:
        break;
      case kConst1:
      case kIndBit:
        Emit(Number(arg(0)), 1), used = 1;
        break;
      case kNear:
      case kByref:
      case kCodePos:
      case kCall:
      case kWord:
        Emit(Number(arg(0)), 2), used = 1;
        break;
      case kConst2:
        Emit(Number(arg(0)), 2), used = 1;
        break;
      case kConst4:
        Const(arg(0), 4), used = 1;
        break;
      case kConst8:
        Const(arg(0), 8), used = 1;
        break;
      case kFar:
        Emit(Number(arg(0)), 2), Emit(Number(arg(1)), 2), used = 2;
        break;
      case kTypePair:
        Emit(Number(arg(0)), 1), Emit(Number(arg(1)), 1), used = 2;
        break;
      case kNearBit:
      case kByrefBit:
        Emit(Number(arg(0)), 2), Emit(Number(arg(1)), 1), used = 2;
        break;
      case kFarBit:
        Emit(Number(arg(0)), 2), Emit(Number(arg(1)), 2), Emit(Number(arg(2)), 1), used = 3;
        break;
      case kConstAny: {
        std::vector<std::uint8_t> v;
        for (size_t i = first; i < a.size(); ++i, ++used) {
          if (a[i][0] == '"') {
            for (size_t k = 1; k + 1 < a[i].size(); ++k) v.push_back(std::uint8_t(a[i][k]));
            v.push_back(0);
          } else {
            v.push_back(std::uint8_t(Number(a[i])));
          }
        }
        // The length word counts itself: the text "AB" becomes 41 42 00, preceded by 05 00.
        Emit(v.size() + 2, 2);
        out.insert(out.end(), v.begin(), v.end());
        break;
      }
    }
    if (first + used != a.size()) throw std::runtime_error("too many operands");
  }
  void Line(std::string_view line) {
    auto t = Tokens(line);
    // Several labels may stand before one instruction. With a header of 8, a label behind a first
    // instruction of three bytes is 11. A name defined twice keeps its last position.
    while (!t.empty() && t[0].back() == ':') {
      std::string name = t[0].substr(0, t[0].size() - 1);
      if (!final) labels[name] = std::uint16_t(header + out.size());
      t.erase(t.begin());
    }
    if (t.empty()) return;
    if (t[0] == ".byte" || t[0] == ".word") {
      for (size_t i = 1; i < t.size(); ++i) Emit(Number(t[i]), t[0] == ".byte" ? 1 : 2);
      return;
    }
    const tIpOpInfo* op = FindMnemonic(t[0]);
    if (!op) throw std::runtime_error("unknown mnemonic '" + t[0] + "'");
    // The extension sets are reached by a prefix byte before the code; Decode relies on the same
    // two values.
    if (op->set == kIpSetExt1) out.push_back(0xFC);
    if (op->set == kIpSetExt2) out.push_back(0xFD);
    out.push_back(op->code);
    Operands(op->form, t, 1);
  }
  void Pass(std::string_view src) {
    out.clear();
    int n = 0;
    size_t pos = 0;
    // `<=` lets the loop end on an empty last line as well; a last line without a line feed is
    // still assembled.
    while (pos <= src.size()) {
      size_t end = src.find('\n', pos);
      if (end == std::string_view::npos) end = src.size();
      ++n;
      try {
        Line(src.substr(pos, end - pos));
      } catch (const std::exception& e) {
        throw std::runtime_error("line " + std::to_string(n) + ": " + e.what());
      }
      pos = end + 1;
    }
  }
};

}  // namespace

IlProgram IlAssemble(std::string_view source, std::uint16_t headerSize) {
  Assembler a;
  a.header = headerSize;
  a.Pass(source);
  // From here on an unknown name throws and labels are no longer changed.
  a.final = true;
  a.Pass(source);
  // Code without an instruction would only stop the task at once with "invalid opcode".
  if (a.out.empty()) throw std::runtime_error("the program has no instruction");
  return {a.out, a.labels};
}

namespace {

struct Decoded {
  const tIpOpInfo* op = nullptr;  // null: not a whole instruction, shown as .byte
  size_t len = 1;
};

// Whatever cannot be decoded, be it an unknown code, a lone prefix or an instruction cut off by
// the end, returns the default length of 1. Callers thus always advance and try again at the next
// byte.
Decoded Decode(std::span<const std::uint8_t> c, size_t i) {
  u8 set = c[i] == 0xFC ? kIpSetExt1 : c[i] == 0xFD ? kIpSetExt2 : kIpSetMain;
  size_t at = set == kIpSetMain ? i : i + 1;
  if (at >= c.size()) return {};
  const tIpOpInfo* op = IpOpFind(set, c[at]);
  if (!op) return {};
  size_t len = at + 1 - i + IpOperandBytes(op->form);
  if (i + len > c.size()) return {};
  if (op->form == kConstAny) {
    std::uint16_t s = LeGet16(&c[at + 1]);
    // The length word includes its own two bytes, so less than 2 is impossible. With 5, an
    // instruction of the main set is 6 bytes long.
    if (s < 2 || i + (at + 1 - i) + s > c.size()) return {};
    len = at + 1 - i + s;
  }
  return {op, len};
}

std::string Label(std::uint16_t pos) { return "L" + std::to_string(pos); }

// The instruction `d` at index `i` of the code; jump targets found in `targets` as labels.
std::string Format(std::span<const std::uint8_t> c, size_t i, const Decoded& d, const std::set<std::uint16_t>& targets) {
  std::ostringstream s;
  if (!d.op) {
    s << ".byte " << unsigned(c[i]);
    return s.str();
  }
  s << d.op->mnemonic;
  const std::uint8_t* p = &c[i + (d.op->set == kIpSetMain ? 1 : 2)];
  auto w = [&](int k) { return LeGet16(p + k); };
  switch (d.op->form) {
    case kNone:
    case kInd:
    case kExt:
      break;
    case kConst1:
    case kIndBit:
      s << " " << unsigned(p[0]);
      break;
    case kCodePos:
      s << " " << (targets.count(w(0)) ? Label(w(0)) : std::to_string(w(0)));
      break;
    case kNear:
    case kByref:
    case kCall:
    case kWord:
    case kConst2:
      s << " " << w(0);
      break;
    case kConst4:
      // Constants are printed as their raw bits, because the form does not tell a REAL from an
      // integer: 1.5 appears as 1069547520, which assembles to the same four bytes.
      s << " " << LeGet32(p);
      break;
    case kConst8:
      s << " " << LeGet64(p);
      break;
    case kFar:
      s << " " << w(0) << ", " << w(2);
      break;
    case kTypePair:
      s << " " << unsigned(p[0]) << ", " << unsigned(p[1]);
      break;
    case kNearBit:
    case kByrefBit:
      s << " " << w(0) << ", " << unsigned(p[2]);
      break;
    case kFarBit:
      s << " " << w(0) << ", " << w(2) << ", " << unsigned(p[4]);
      break;
    case kConstAny:
      // Starts behind the length word, which the assembler computes again; text comes back as
      // numbers, its NUL included.
      for (int k = 2; k < w(0); ++k) s << (k == 2 ? " " : ", ") << unsigned(p[k]);
      break;
  }
  return s.str();
}

}  // namespace

std::string IlDisassemble(std::span<const std::uint8_t> c, std::uint16_t headerSize) {
  // Jump targets that fall on an instruction get a label; others stay numbers.
  std::set<std::uint16_t> starts, jumps, targets;
  // The starts have to be complete before labels are chosen, since a jump may lead forward. A
  // target inside an instruction has no line to carry a label.
  for (size_t i = 0; i < c.size();) {
    Decoded d = Decode(c, i);
    starts.insert(std::uint16_t(headerSize + i));
    // The code position is the instruction's last operand, so its two bytes end at i + len, with
    // or without a prefix.
    if (d.op && d.op->form == kCodePos) jumps.insert(LeGet16(&c[i + d.len - 2]));
    i += d.len;
  }
  for (auto t : jumps)
    if (starts.count(t)) targets.insert(t);
  std::ostringstream s;
  for (size_t i = 0; i < c.size();) {
    std::uint16_t pos = std::uint16_t(headerSize + i);
    if (targets.count(pos)) s << Label(pos) << ":\n";
    Decoded d = Decode(c, i);
    s << "    " << Format(c, i, d, targets) << "\n";
    i += d.len;
  }
  return s.str();
}

// Decodes from exactly `pos`, so the caller has to pass the start of an instruction; a position in
// the header or past the code gives an empty text.
std::string IlInstructionAt(std::span<const std::uint8_t> c, std::uint16_t pos, std::uint16_t headerSize) {
  if (pos < headerSize || size_t(pos - headerSize) >= c.size()) return "";
  size_t i = pos - headerSize;
  return Format(c, i, Decode(c, i), {});
}

std::string IlListing(std::span<const std::uint8_t> c, std::uint16_t headerSize) {
  std::ostringstream s;
  char at[16];
  for (size_t i = 0; i < c.size();) {
    Decoded d = Decode(c, i);
    // The column shows the position within the segment, so with a header of 8 the first line reads
    // 8; jump targets stay numbers that can be looked up there.
    std::snprintf(at, sizeof at, "%5zu  ", headerSize + i);
    s << at << Format(c, i, d, {}) << "\n";
    i += d.len;
  }
  return s.str();
}

// A byte that cannot be decoded counts as a start of its own, matching its .byte line in the
// listing.
std::vector<std::uint16_t> IlInstructionStarts(std::span<const std::uint8_t> c, std::uint16_t headerSize) {
  std::vector<std::uint16_t> out;
  for (size_t i = 0; i < c.size(); i += Decode(c, i).len) out.push_back(std::uint16_t(headerSize + i));
  return out;
}
