/*
 * Picks the marker comments out of a source text and turns each into a checked name, type and
 * offset, in source order. Declaration parses what follows the marker and throws without knowing
 * where it stands; IlDeclaredVars catches that, as well as its own duplicate error, and rethrows
 * it with the line number in front. Lines without the marker pass silently.
 */
#include "tools/testkit/il_vars.h"

#include <cctype>
#include <charconv>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

constexpr std::string_view kMark = ";@var";

bool Identifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

IlVar Declaration(const std::string& rest) {
  std::istringstream in(rest);
  std::string name, type, offset, extra;
  in >> name >> type >> offset >> extra;
  if (offset.empty()) throw std::runtime_error("a variable needs NAME TYPE OFFSET");
  // A comment must stand apart from the offset: "Speed INT 4 ; rpm" passes, while "4;rpm" is read
  // as one word and fails as a bad offset.
  if (!extra.empty() && extra[0] != ';') throw std::runtime_error("unexpected '" + extra + "' after the offset");
  if (!Identifier(name)) throw std::runtime_error("'" + name + "' is no variable name");
  auto t = IecTypeByName(type);
  if (!t) throw std::runtime_error("unknown type '" + type + "'");
  int base = offset.starts_with("0x") || offset.starts_with("0X") ? 16 : 10;
  const char* first = offset.data() + (base == 16 ? 2 : 0);
  const char* last = offset.data() + offset.size();
  unsigned v = 0;
  auto [end, ec] = std::from_chars(first, last, v, base);
  if (first == last || ec != std::errc() || end != last || v + t->size > 0xFFFF)
    throw std::runtime_error("bad offset '" + offset + "'");
  return {name, *t, std::uint16_t(v)};
}

}  // namespace

std::vector<IlVar> IlDeclaredVars(std::string_view source) {
  std::vector<IlVar> vars;
  std::set<std::string> names;
  std::istringstream lines{std::string(source)};
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    ++n;
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, kMark.size(), kMark) != 0) continue;
    std::string rest = line.substr(at + kMark.size());
    // ";@variant" is passed over here, but a bare ";@var" goes on and is reported as incomplete.
    if (!rest.empty() && !std::isspace(static_cast<unsigned char>(rest[0]))) continue;  // another marker
    try {
      IlVar v = Declaration(rest);
      // The set holds upper-case names, so "Motor" and "MOTOR" collide, while the result keeps the
      // spelling as written.
      if (!names.insert(Upper(v.name)).second) throw std::runtime_error(v.name + " is declared twice");
      vars.push_back(v);
    } catch (const std::exception& e) {
      throw std::runtime_error("line " + std::to_string(n) + ": " + e.what());
    }
  }
  return vars;
}
