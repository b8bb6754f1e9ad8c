/*
 * Decodes parts of the controller's settings into named lines and changes them by field name.
 * Builder functions describe a record as an area and a field table, with offsets that suit the
 * board that answers; the show functions print such records from bytes just read. The set
 * functions read the present bytes into a Change, TakeFields puts the command line's values into
 * that copy, and Apply saves the range that holds the named fields and, where asked, reads it
 * back. The word list and its index `i` run through the commands: each moves `i` past what it
 * used, and the word left there starts the next command.
 */
#include "tools/rtucfg/named.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/rtucfg/fields.h"

namespace rtucfg {

namespace {

// A record of an area as named fields; `prefix` names it in the output ("eth0.address").
struct Record {
  std::string prefix;
  int area;
  // The order counts: SetNet takes element 0 as the address and element 3 as the base port, and
  // ShowDnp3 takes element 0 of a session as its master.
  std::vector<Field> fields;
};

// A change being made to a record: its bytes as read, then changed, and the fields named.
struct Change {
  Record rec;
  // The bytes start at area offset span.first, which may be above 0, so a field lies at its own
  // offset minus span.first.
  Span span;
  // These point into rec.fields, so that vector must not grow once a field is named, and a copy of
  // the Change would still point into the original.
  std::vector<const Field*> named;
};

// Covers the network and serial records of both boards; the furthest field is delay-ms of serial
// port 4, at 160 + 14 = 174.
constexpr unsigned kSysSize = 256;
const char* const kNow = "ok, in force now";
const char* const kNextStart = "ok, in force from the next start";

bool Earlier(Service& s) { return s.Which() == Board::kEarlier; }

// The width of 28 is just the length of "dnp3.link-confirm-timeout-ms"; a longer name is printed
// whole but pushes its value out of the column.
void Print(const std::string& key, const std::string& value) { std::printf("%-28s %s\n", key.c_str(), value.c_str()); }

// Throws before `i` is moved when the words have run out; `what` completes the message "missing
// ...".
std::string Arg(const Args& a, size_t& i, const char* what) {
  if (i >= a.size()) throw Usage(std::string("missing ") + what);
  return a[i++];
}

// An optional number at `i`, or -1.
int Optional(const Args& a, size_t& i, long lo, long hi, const char* what) {
  // Only a word that begins with a digit is taken, so in "show serial status" the word status
  // stays for the next command. The callers' ranges begin at 0 or 1, so -1 can stand for "not
  // given".
  if (i < a.size() && !a[i].empty() && std::isdigit(static_cast<unsigned char>(a[i][0])))
    return int(Number(a[i++], lo, hi, what));
  return -1;
}

// The result is used as a factor in offsets, so it must stay 0 or 1.
int Interface(const std::string& s) {
  if (s == "eth0" || s == "0") return 0;
  if (s == "eth1" || s == "1") return 1;
  throw Usage("bad interface '" + s + "' (eth0 or eth1)");
}

// The span starts at offset 0, which lets callers index sys.bytes directly with area offsets.
Span ReadSys(Service& s) { return Span{0, s.Read(kSys, 0, kSysSize)}; }

// --- the records ----------------------------------------------------------------------------------

// The interface settings in force: the current board has one set; on the earlier board byte 4 of
// the block puts set A (1) or set B (any other value) in force. Masks and gateways are shared.
unsigned NetBase(Service& s, const Span& sys, int eth) {
  // The two interfaces of a set lie 16 bytes apart: eth1 starts at 64 + 16 = 80 on the current
  // board and in set A, and at 96 + 16 = 112 in set B.
  if (!Earlier(s)) return 64u + 16 * eth;
  return (sys.bytes[4] == 1 ? 64u : 96u) + 16 * eth;
}

// The offsets depend on the set byte in `sys`, so the record belongs to that reading. With set B
// in force, eth1 has its address at 112 + 6 = 118 but its mask at 128 + 16 = 144; a new mask or
// gateway therefore counts for both sets.
Record NetRecord(Service& s, const Span& sys, int eth) {
  const unsigned b = NetBase(s, sys, eth);
  Record r{"eth" + std::to_string(eth), kSys,
           {{"address", b + 6, Kind::kIp},
            {"mask", 128u + 16 * eth, Kind::kIp},
            {"gateway", 132u + 16 * eth, Kind::kIp},
            {"base-port", b + 10, Kind::kU16Be},
            {"station", b + 12, Kind::kU8},
            {"mac", b, Kind::kMac, {}, 1, false}}};
  // Added at the end so that the positions SetNet relies on are the same on both boards.
  if (!Earlier(s)) r.fields.push_back({"dnp3", b + 13, Kind::kU8, {{0, "off"}, {3, "on"}}, 1, false});
  return r;
}

// Ports 1 to 3 start at 16, 32 and 48. Port 4 cannot follow at 64, where the settings of eth0
// begin, and has its place at 160.
Record SerialRecord(int port) {
  const unsigned b = port <= 3 ? 16u * port : 160u;
  return {"serial" + std::to_string(port), kSys,
          {{"protocol", b + 1, Kind::kU8, {{0, "free"}, {1, "rtu"}, {2, "ascii"}, {3, "dnp3"}, {4, "idle"}}},
           {"station", b, Kind::kU8},
           {"role", b + 2, Kind::kU8, {{0, "slave"}, {1, "master"}}},
           {"baud", b + 4, Kind::kU32},
           {"line", b + 8, Kind::kLine},
           {"handshake", b + 3, Kind::kU8, {{0, "off"}, {1, "on"}}},
           {"type", b + 11, Kind::kU8, {{0, "rs232"}, {1, "rs485"}}},
           {"timeout-ms", b + 12, Kind::kU16, {}, 10},
           {"delay-ms", b + 14, Kind::kU16, {}, 10}}};
}

Record DnpChannel(bool earlier) {
  Record r{"dnp3", kDnpChannel,
           {{"port", 0, Kind::kU8, {{0, "off"}, {1, "eth0"}, {2, "eth1"}, {3, "serial1"}, {4, "serial2"}, {5, "serial3"}}},
            {"outstation", 8, Kind::kU16},
            {"link-confirm", 10, Kind::kU8, {{0, "never"}, {1, "sometimes"}, {2, "always"}}},
            {"link-retries", 11, Kind::kU8},
            {"link-confirm-timeout-ms", 12, Kind::kU32}}};
  // Goes third, after outstation, though its offset is lower: the table's order is the order of
  // output, not of bytes. On the earlier board the name is not in the table, so Find does not know
  // it there.
  if (!earlier) r.fields.insert(r.fields.begin() + 2, {"response-timeout-ms", 6, Kind::kU16});
  return r;
}

Record DnpSession(bool earlier, int n) {
  // The sessions follow the channel's first 16 bytes at steps of 1280: session 0 at 16, session 1
  // at 1296, session 3 at 3856.
  const unsigned b = 16u + 1280 * n;
  return {"session" + std::to_string(n), kDnpChannel,
          {{"master", b, Kind::kU16, {{0xFFFF, "unused"}}},
           {"unsolicited", b + 5, Kind::kU8, {{0, "off"}, {1, "on"}}},
           {"points", b + 64, Kind::kCounts, {}, 1, false, earlier ? 4u : 6u}}};
}

// Each loop has 32 bytes: twelve register references of two bytes, then the enable word at 24 on
// the current board. For loop 2, kp-reg is the ninth name and lies at 64 + 2 * 8 = 80.
Record PidAddress(bool earlier, int n) {
  const unsigned b = 32u * n;
  Record r{"pid" + std::to_string(n), kPid, {}};
  // The position in this list gives the offset, so a name moved or inserted here would shift the
  // registers of those after it.
  const char* regs[] = {"run-reg", "pv-reg", "output-reg", "error-reg", "setpoint-reg", "deadband-reg",
                        "max-reg", "min-reg", "kp-reg", "ti-reg", "td-reg", "period-reg"};
  for (unsigned k = 0; k < 12; ++k) r.fields.push_back({regs[k], b + 2 * k, Kind::kReg});
  if (!earlier) r.fields.push_back({"enable", b + 24, Kind::kU16, {{0, "off"}, {1, "on"}}});
  return r;
}

// Only the current board has these values, 64 bytes for each loop. The process value, error,
// output and running state are shown, but TakeFields turns them down as settings.
Record PidValues(int n) {
  const unsigned b = 64u * n;
  return {"pid" + std::to_string(n), kPidValue,
          {{"run", b, Kind::kU16, {{0, "off"}, {1, "on"}}},
           {"period", b + 2, Kind::kU16},
           {"setpoint", b + 4, Kind::kFloat},
           {"kp", b + 8, Kind::kFloat},
           {"ti", b + 12, Kind::kFloat},
           {"td", b + 16, Kind::kFloat},
           {"deadband", b + 20, Kind::kFloat},
           {"max", b + 24, Kind::kFloat},
           {"min", b + 28, Kind::kFloat},
           {"pv", b + 32, Kind::kFloat, {}, 1, false},
           {"error", b + 36, Kind::kFloat, {}, 1, false},
           {"output", b + 44, Kind::kFloat, {}, 1, false},
           {"running", b + 52, Kind::kU16, {{0, "no"}, {1, "yes"}}, 1, false}}};
}

// The bytes a record's fields cover.
Span ReadRecord(Service& s, const Record& r) {
  // `first` starts at the largest value so that any field lowers it; `end` is one past the last
  // byte. The record needs at least one field. Gaps between fields are read too, which gives one
  // read for the whole record.
  unsigned first = ~0u, end = 0;
  for (const Field& f : r.fields) {
    first = std::min(first, f.at);
    end = std::max(end, f.at + f.Size());
  }
  return Span{first, s.Read(r.area, first, end - first)};
}

void ShowRecord(const Record& r, const Span& sp) {
  for (const Field& f : r.fields) Print(r.prefix + "." + f.name, Show(f, sp));
}

// --- show -----------------------------------------------------------------------------------------

std::string Ports(bool earlier, unsigned base) {
  // With base 500 the current board has UDP 500, programming 501, Modbus TCP 502 and DNP3 505; the
  // earlier board has 501, 502 and 504. The earlier board's configuration ports are fixed text, as
  // they do not follow the base.
  auto n = [&](unsigned add) { return std::to_string(base + add); };
  if (earlier)
    return "programming system TCP " + n(1) + ", Modbus TCP " + n(2) + ", Modbus UDP " + n(4) +
           " (TCP framing); configuration TCP 500, UDP 502 (RTU frames)";
  return "Modbus UDP " + n(0) + " (RTU frames), programming system TCP " + n(1) + ", Modbus TCP " + n(2) +
         ", DNP3 TCP " + n(5);
}

void ShowNet(Service& s) {
  const Span sys = ReadSys(s);
  if (Earlier(s)) Print("network-set", sys.bytes[4] == 1 ? "A" : "B");
  for (int eth = 0; eth < 2; ++eth) {
    const Record r = NetRecord(s, sys, eth);
    ShowRecord(r, sys);
    // The high byte comes first: 0x01 and 0xF4 give 256 + 244 = 500.
    const unsigned base = sys.bytes[NetBase(s, sys, eth) + 10] << 8 | sys.bytes[NetBase(s, sys, eth) + 11];
    Print(r.prefix + ".ports", Ports(Earlier(s), base));
  }
}

int SerialPorts(Service& s) { return Earlier(s) ? 3 : 4; }

// On the earlier board the DNP3 channel's port byte (3 to 5 for serial ports 1 to 3) takes its
// serial port at start-up, whatever the port's protocol says.
void ShowSerial(Service& s, int port) {
  const Span sys = ReadSys(s);
  // Port bytes 3 to 5 become 1 to 3. The values 0 to 2 (off, eth0, eth1) give -2 to 0 and match no
  // port, as does the 0 used for the current board.
  const int dnp3 = Earlier(s) ? s.Read(kDnpChannel, 0, 1).at(0) - 2 : 0;
  for (int p = 1; p <= SerialPorts(s); ++p) {
    if (port >= 0 && port != p) continue;
    ShowRecord(SerialRecord(p), sys);
    if (p == dnp3) Print("serial" + std::to_string(p) + ".dnp3", "on: the DNP3 channel runs here from the start");
  }
}

void ShowDnp3(Service& s) {
  const bool earlier = Earlier(s);
  const Record ch = DnpChannel(earlier);
  ShowRecord(ch, ReadRecord(s, ch));
  for (int n = 0; n < 4; ++n) {
    const Record r = DnpSession(earlier, n);
    const Span sp = ReadRecord(s, r);
    // The test is on the displayed text, so the choice for 0xFFFF in DnpSession must keep the name
    // "unused". An unused session gets one line in place of its whole record.
    if (Show(r.fields[0], sp) == "unused")
      Print(r.prefix + ".master", "unused");
    else
      ShowRecord(r, sp);
  }
}

void ShowPid(Service& s, int loop) {
  const bool earlier = Earlier(s);
  const int loops = earlier ? 32 : 16;
  if (earlier) Print("pid.running", "never: the earlier board runs no PID loops, its records name registers only");
  // Both areas are read once for all loops, from offset 0, so each record's offsets fit the shared
  // span. On the earlier board `val` stays empty and must not be shown.
  const Span adr{0, s.Read(kPid, 0, 32u * loops)};
  const Span val = earlier ? Span{} : Span{0, s.Read(kPidValue, 0, 64u * loops)};
  int shown = 0;
  for (int n = 0; n < loops; ++n) {
    const Record a = PidAddress(earlier, n);
    // The 26 bytes are the twelve references and the enable word; a loop counts as set up when one
    // of them is not zero.
    const bool set_up = std::any_of(adr.bytes.begin() + 32 * n, adr.bytes.begin() + 32 * n + 26, [](uint8_t b) { return b; });
    // A loop asked for by number is shown even when all its bytes are zero; without a number only
    // those set up are.
    if (loop >= 0 ? loop != n : !set_up) continue;
    ++shown;
    ShowRecord(a, adr);
    if (!earlier) ShowRecord(PidValues(n), val);
  }
  if (!shown) Print("pid", "no loop is set up (set-pid N ... sets one up)");
}

// --- set ------------------------------------------------------------------------------------------

// Takes "KEY VALUE" pairs while the next word is a field of one of the records `find` offers, and
// stores each value into its change. Returns how many were taken.
template <class FindFn>
int TakeFields(const Args& a, size_t& i, FindFn find) {
  // Works on the copy in the change; nothing goes to the controller before Apply, so a usage error
  // in a later pair leaves it unchanged. `find` returns the field and points `c` to the change
  // that owns it.
  int taken = 0;
  while (i < a.size()) {
    Change* c = nullptr;
    const Field* f = find(a[i], c);
    // The word is left at `i`: it may be "session" in set-dnp3, or the next command on the line.
    if (!f) break;
    const std::string key = a[i++];
    if (!f->settable) throw Usage(c->rec.prefix + "." + key + " cannot be set");
    Put(*f, c->span, Arg(a, i, ("a value for " + key).c_str()));
    // A key given twice is listed once and its last value stands, while `taken` counts both pairs.
    if (std::find(c->named.begin(), c->named.end(), f) == c->named.end()) c->named.push_back(f);
    ++taken;
  }
  return taken;
}

// Saves the named fields of a change in one request and, with `verify`, reads them back: a value
// the controller did not take is an error that names it and what the controller keeps.
void Apply(Service& s, Change& c, bool verify) {
  // Callers with several records pass all of them; one without a named field sends no request.
  if (c.named.empty()) return;
  // One range spans the named fields. For serial port 2, station at 32 and baud at 36 to 39 make 8
  // bytes from 32; protocol, role and handshake in between are sent back as they were read.
  unsigned first = ~0u, end = 0;
  for (const Field* f : c.named) {
    first = std::min(first, f->at);
    end = std::max(end, f->at + f->Size());
  }
  // Turns an area offset into an index: the span of session 1 starts at 1296, so its unsolicited
  // byte at 1301 is index 5.
  const auto from = c.span.bytes.begin() + (first - c.span.first);
  // Only a refusal of the values is reworded here; other failures, such as no answer, pass to the
  // caller as they are.
  try {
    s.Write(c.rec.area, first, Bytes(from, from + (end - first)), true);
  } catch (const Refused&) {
    // The fields lie within their area: the answer refuses their values.
    std::string values;
    for (const Field* f : c.named) values += (values.empty() ? "" : ", ") + f->name + " " + Show(*f, c.span);
    throw Failed("error: the controller refused " + c.rec.prefix + " " + values +
                 " and stored nothing: a value it cannot run with, or values that do not fit together (its log says"
                 " which)");
  }
  if (!verify) return;
  const Span back{first, s.Read(c.rec.area, first, end - first)};
  std::string refused;
  // Only named fields are compared, so a difference in the bytes between them is no error.
  for (const Field* f : c.named)
    if (std::memcmp(back.At(*f), c.span.At(*f), f->Size()) != 0)
      refused += (refused.empty() ? "" : ", ") + f->name + " " + Show(*f, c.span) + " (it keeps " + Show(*f, back) + ")";
  if (!refused.empty()) throw Failed("error: the controller did not take " + c.rec.prefix + " " + refused);
}

// Runs before Apply in each set command. The message lists just the fields that can be set.
void Need(int taken, const char* cmd, const std::vector<Field>& fields) {
  if (taken) return;
  std::string names;
  for (const Field& f : fields)
    if (f.settable) names += (names.empty() ? "" : ", ") + f.name;
  throw Usage(std::string(cmd) + " needs at least one setting: " + names);
}

// An interface's settings. On the current board a change is in force at once (after the test that
// no other host has the address); a change that moves the interface this tool talks through is
// not read back, as the answer would come from the new place.
void SetNet(Service& s, int eth, const Args& a, size_t& i) {
  const Span sys = ReadSys(s);
  Change c{NetRecord(s, sys, eth), sys, {}};
  // TakeFields changes c.span, so the settings as read are kept to tell whether the address or
  // port really changes.
  const Span old = sys;
  const int taken = TakeFields(a, i, [&](const std::string& k, Change*& to) { return to = &c, Find(c.rec.fields, k); });
  Need(taken, "set-net", c.rec.fields);
  const Field& addr = c.rec.fields[0];
  const Field& port = c.rec.fields[3];
  // On the earlier board nothing moves before the next start, and on a serial line Peer() is "",
  // which matches no address; both are read back. Naming the present address and port again is no
  // move either.
  const bool moves = !Earlier(s) && s.link->Peer() == Show(addr, old) &&
                     (Show(addr, c.span) != Show(addr, old) || Show(port, c.span) != Show(port, old));
  Apply(s, c, !moves);
  if (Earlier(s))
    std::printf("%s\n", kNextStart);
  else if (moves)
    std::printf("%s: %s moves to %s, base port %s\n", kNow, c.rec.prefix.c_str(), Show(addr, c.span).c_str(),
                Show(port, c.span).c_str());
  else
    std::printf("%s\n", kNow);
}

void SetSerial(Service& s, int port, const Args& a, size_t& i) {
  // The span is the whole system block, but Apply sends only the range of the fields named for
  // this port.
  Change c{SerialRecord(port), ReadSys(s), {}};
  const int taken = TakeFields(a, i, [&](const std::string& k, Change*& to) { return to = &c, Find(c.rec.fields, k); });
  Need(taken, "set-serial", c.rec.fields);
  Apply(s, c, true);
  std::printf("%s\n", kNow);  // the port is opened again with its new settings within half a second
}

// The DNP3 channel and its sessions: "session N" chooses the session that the following master
// and unsolicited settings go to (session 0 before any).
void SetDnp3(Service& s, const Args& a, size_t& i) {
  const bool earlier = Earlier(s);
  std::vector<Change> changes;
  // Element 0 is the channel and elements 1 to 4 are sessions 0 to 3, hence the index 1 + session
  // below. The list is complete before a field is named, as growing it later could upset the
  // references and pointers to its elements.
  changes.push_back({DnpChannel(earlier), {}, {}});
  for (int n = 0; n < 4; ++n) changes.push_back({DnpSession(earlier, n), {}, {}});
  for (Change& c : changes) c.span = ReadRecord(s, c.rec);
  int session = 0, taken = 0;
  for (;;) {
    // The lambda reads `session` at each call, so a new session number takes effect for the pairs
    // after it. For "session 2 master 5 session 0 unsolicited on" the values go to elements 3 and
    // 1.
    taken += TakeFields(a, i, [&](const std::string& k, Change*& to) {
      to = &changes[0];
      if (const Field* f = Find(to->rec.fields, k)) return f;
      to = &changes[1 + session];
      return Find(to->rec.fields, k);
    });
    if (i >= a.size() || a[i] != "session") break;
    ++i;
    session = int(Number(Arg(a, i, "session number"), 0, 3, "session"));
  }
  // Session 0 stands for all four in the list of names, since their fields are the same.
  std::vector<Field> all = changes[0].rec.fields;
  all.insert(all.end(), changes[1].rec.fields.begin(), changes[1].rec.fields.end());
  Need(taken, "set-dnp3", all);
  // Each changed record is a request of its own, the channel first; when one fails, those before
  // it stay saved.
  for (Change& c : changes) Apply(s, c, true);
  std::printf("%s\n", earlier ? kNextStart : kNow);
}

// A PID loop: its register references and enable (the address record) and, on the current board,
// its working values, which the controller writes into the loop's registers when they are saved.
void SetPid(Service& s, int loop, const Args& a, size_t& i) {
  const bool earlier = Earlier(s);
  Change adr{PidAddress(earlier, loop), {}, {}};
  // Built for the earlier board as well, so that a name such as kp is recognised and gets a clear
  // message. Its span is not read there, so the lambda must throw before TakeFields stores a
  // value.
  Change val{PidValues(loop), {}, {}};
  adr.span = ReadRecord(s, adr.rec);
  if (!earlier) val.span = ReadRecord(s, val.rec);
  const int taken = TakeFields(a, i, [&](const std::string& k, Change*& to) {
    to = &adr;
    if (const Field* f = Find(adr.rec.fields, k)) return f;
    to = &val;
    const Field* f = Find(val.rec.fields, k);
    if (f && earlier) throw Usage("the earlier board keeps no working values for its PID loops: only the register references (run-reg to period-reg) can be set");
    return f;
  });
  std::vector<Field> all = adr.rec.fields;
  if (!earlier) all.insert(all.end(), val.rec.fields.begin(), val.rec.fields.end());
  Need(taken, "set-pid", all);
  // The references go first because the saved values are written into the registers they name.
  Apply(s, adr, true);
  Apply(s, val, false);  // the running loop changes its working values itself
  std::printf("%s\n", earlier ? "ok, saved (the earlier board runs no PID loops)" : kNow);
}

}  // namespace

void Status(Service& s) {
  const Bytes b = s.Request(1, kStatus, 0, 0);
  // The lines below index up to byte 38 without a further check and depend on this test.
  if (b.size() < 64) throw Failed("the status block is short");
  std::printf("clock: 20%02u-%02u-%02u %02u:%02u:%02u weekday %u\n", b[4], b[5], b[6], b[1], b[2], b[3], b[7]);
  // The low byte comes first here, unlike in the base port. Bytes 0x10 and 0x10 give 0x1010: the
  // extension bus module and an address conflict on eth0.
  const unsigned err = b[32] | (b[33] << 8);
  std::printf("sys_err: 0x%04X\nsys_err_save: %u\n", err, b[34] | (b[35] << 8));
  static const Choice bits[] = {{0x10, "extension bus module"},  {0x100, "serial port 1 master"},
                                {0x200, "serial port 2 master"},  {0x400, "serial port 3 master"},
                                {0x1000, "address conflict on eth0"}, {0x2000, "address conflict on eth1"}};
  std::string words;
  // A set bit that is not in the table appears only in the hexadecimal sys_err line.
  for (const Choice& c : bits)
    if (err & c.value) words += (words.empty() ? "" : ", ") + std::string(c.name);
  std::printf("errors: %s\n", words.empty() ? "none" : words.c_str());
  std::printf("vexa_state: %u (%s)\nsys_state: %u\ninit_state: 0x%02X\n", b[36], b[36] == 1 ? "program running" : "stopped",
              b[37], b[38]);
}

void ShowCommand(Service& s, const Args& a, size_t& i) {
  const std::string what = Arg(a, i, "what to show (net, serial, dnp3, pid, status or identity)");
  if (what == "net") return ShowNet(s);
  if (what == "serial") return ShowSerial(s, Optional(a, i, 1, 4, "serial port"));
  if (what == "dnp3") return ShowDnp3(s);
  // The limit is that of the earlier board with its 32 loops; the current board has 16.
  if (what == "pid") return ShowPid(s, Optional(a, i, 0, 31, "PID loop"));
  if (what == "status") return Status(s);
  if (what == "identity") {
    const Bytes d = s.Request(1, kIdentity, 0, 0);
    // Passed as an argument, not as the format, so a percent sign in the text is harmless;
    // printing stops at the first zero byte.
    std::printf("%s", std::string(d.begin(), d.end()).c_str());
    return;
  }
  throw Usage("cannot show '" + what + "' (net, serial, dnp3, pid, status or identity)");
}

void SetCommand(Service& s, const std::string& cmd, const Args& a, size_t& i) {
  if (cmd == "set-net") return SetNet(s, Interface(Arg(a, i, "interface (eth0 or eth1)")), a, i);
  if (cmd == "set-dnp3") return SetDnp3(s, a, i);
  if (cmd == "set-serial") {
    const int port = int(Number(Arg(a, i, "serial port"), 1, 4, "serial port"));
    if (port > SerialPorts(s)) throw Usage("the earlier board has serial ports 1 to 3");
    return SetSerial(s, port, a, i);
  }
  // Any command not handled above is taken as set-pid, so the caller must pass only the four set
  // commands. The number is checked against the larger board's range first, then against the board
  // that answers.
  const int loop = int(Number(Arg(a, i, "PID loop"), 0, 31, "PID loop"));
  if (loop >= (Earlier(s) ? 32 : 16)) throw Usage("the current board has PID loops 0 to 15");
  SetPid(s, loop, a, i);
}

void SetPort(Service& s, const Args& a, size_t& i) {
  const int eth = Interface(Arg(a, i, "interface (eth0 or eth1)"));
  // The number is checked before the settings are read and turned back into decimal text: 0x1F6
  // reaches SetNet as "502".
  const std::string port = std::to_string(Number(Arg(a, i, "port"), 1, 65535, "port"));
  const Args pair = {"base-port", port};
  // SetNet gets a word list and index of its own, so `i` stays just past the port and the
  // following words are not taken as more settings.
  size_t k = 0;
  SetNet(s, eth, pair, k);
}

}  // namespace rtucfg
