#include "tools/rtucfg/service.h"

#include <algorithm>
#include <map>

namespace rtucfg {

namespace {

const std::map<std::string, int>& Names() {
  static const std::map<std::string, int> names = {
      {"sys", kSys},           {"iom", kIom},         {"event", kEvent},         {"pid", kPid},
      {"pidval", kPidValue},   {"status", kStatus},   {"dnpdb", kDnpDb},         {"dnpchnl", kDnpChannel},
      {"dnpother", kDnpOther}, {"identity", kIdentity}, {"ntp", kNtp},           {"extra", kExtra}};
  return names;
}

const char* OpName(uint8_t op) {
  static const char* names[] = {"clear", "read", "write", "read file", "save", "load defaults"};
  return op < 6 ? names[op] : "unknown";
}

// The error texts by their code: the current board's, and the earlier board's (UTF-8 of text in
// another encoding), which has no code 3 and answers a request beyond an area's end with code 2.
const char* const kCurrentErrors[] = {"data type err!", "operation type err!", "data overflow err!"};
const char* const kEarlierErrors[] = {
    "\xC3\x8A\xC3\xBD\xC5\xB8\xC3\x9D\xC3\x80\xC3\xA0\xC3\x90\xC3\x8D\xC5\xBD\xC3\xAD\xC3\x8E\xC3\xB3!!",
    "\xC2\xB2\xC3\x99\xC3\x97\xC3\xB7\xC3\x80\xC3\xA0\xC3\x90\xC3\x8D\xC5\xBD\xC3\xAD\xC3\x8E\xC3\xB3!!"};

// 1 to 3, or 0 for a text of neither board; `earlier` tells whose it is.
int ErrorCode(const std::string& text, bool& earlier) {
  for (int i = 0; i < 3; ++i)
    if (text == kCurrentErrors[i]) return earlier = false, i + 1;
  for (int i = 0; i < 2; ++i)
    if (text == kEarlierErrors[i]) return earlier = true, i + 1;
  return 0;
}

std::string Trimmed(const Bytes& r, size_t from) {
  std::string text(r.begin() + long(from), r.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

int AreaByName(const std::string& s) {
  auto it = Names().find(s);
  return it != Names().end() ? it->second : int(Number(s, 0, 255, "area"));
}

std::string AreaText(int area) {
  for (const auto& [name, n] : Names())
    if (n == area) return "area " + std::to_string(area) + " (" + name + ")";
  return "area " + std::to_string(area);
}

// A save of the system parameters is not answered while the controller's supervision applies
// them, and then nothing was changed: such a save is sent again, as a Modbus master repeats an
// unanswered request.
Bytes Service::Exchange(const Bytes& frame, bool repeat_unanswered) {
  for (int tries = repeat_unanswered ? kSysSaveTries : 1;; --tries) {
    try {
      return link->Exchange(frame);
    } catch (const Unanswered&) {
      if (tries <= 1) throw;
    }
  }
}

Bytes Service::Request(uint8_t op, int area, unsigned offset, unsigned length, const Bytes& data) {
  if (offset > 0xFFFF || length > 255) throw Usage("offset or length out of range");
  Bytes f = {unit, 0x89, target, uint8_t(area), op, uint8_t(offset >> 8), uint8_t(offset), uint8_t(length)};
  f.insert(f.end(), data.begin(), data.end());
  const Bytes r = Exchange(f, area == 1 && op == 4);
  if (r.size() < 8 || r[1] != 0x89) throw Failed("the answer is not a configuration frame");
  // An error answer has 0x80 in the area byte, which is also the identity text's area: that
  // text is told apart by its words.
  const std::string text = Trimmed(r, 8);
  bool earlier = false;
  const int code = ErrorCode(text, earlier);
  if (r[3] == 0x80 && (area != 0x80 || code)) {
    const std::string where = target == 254 ? AreaText(area) : "area " + std::to_string(area) + " of target " + std::to_string(target);
    const std::string op_text = std::to_string(op) + " (" + OpName(op) + ")";
    switch (code) {
      case 1: throw Failed("error: the controller has no " + where);
      case 2:
        // The earlier board refuses a value it cannot run with by this answer.
        if (earlier && (op == 2 || op == 4))
          throw Refused("error: " + where + " does not take operation " + op_text +
                        ", or offset and length reach beyond its end, or a value is out of range");
        throw Failed("error: " + where + " does not take operation " + op_text +
                     (earlier ? ", or offset and length reach beyond its end" : ""));
      case 3:
        // The same answer refuses a value the controller cannot run with.
        throw Refused("error: offset " + std::to_string(offset) + " and length " + std::to_string(length) +
                      " reach beyond the end of " + where + ", or a value is out of range (data overflow)");
      default: throw Failed("error: the controller refused the " + std::string(OpName(op)) + " of " + where + ": " + text);
    }
  }
  return Bytes(r.begin() + 8, r.end());
}

Bytes Service::Read(int area, unsigned offset, unsigned length) {
  Bytes all;
  while (length) {
    const unsigned n = std::min(255u, length);
    const Bytes part = Request(1, area, offset, n);
    all.insert(all.end(), part.begin(), part.end());
    offset += n;
    length -= n;
  }
  return all;
}

void Service::Write(int area, unsigned offset, const Bytes& data, bool save) {
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(255, data.size() - at);
    const bool last = at + n == data.size();
    Request(save && last ? 4 : 2, area, unsigned(offset + at), unsigned(n),
            Bytes(data.begin() + long(at), data.begin() + long(at + n)));
    at += n;
  } while (at < data.size());
}

Board Service::Which() {
  if (board != Board::kUnknown) return board;
  const uint8_t saved = target;
  target = 254;
  const Bytes d = Request(1, kIdentity, 0, 0);
  target = saved;
  const std::string text(d.begin(), d.end());
  // The earlier board's hardware text names one network device, three serial ports and a bus.
  board = text.find("NET01-US03") != std::string::npos ? Board::kEarlier : Board::kCurrent;
  return board;
}

}  // namespace rtucfg
