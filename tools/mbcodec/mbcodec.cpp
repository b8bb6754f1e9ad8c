// mbcodec: drives the Modbus codec from a line protocol on standard input, for tests that talk to
// it with an independent Modbus implementation. It owns a register space in memory (all zero at
// start) and answers one line per command on standard output:
//
//   slave rtu|udp <station> <hex>        the reply (hex, check bytes included) or "none"
//   slave tcp <station> <hex>            the reply or "none", then "used <n>": the leading bytes
//                                        of the block dealt with
//   slave ascii <station> <text>         the reply as text, or "none"
//   set <area> <index> <value>...        stores consecutive items from <index>; "ok"
//   get <area> <index> [<count>]         the items' values
//   clear                                zeroes the whole space; "ok"
//   master rtu|ascii|pdu <job>           the request the codec builds for the job (RTU with CRC,
//                                        ASCII text, or the bare request), or "none"
//   save rtu <job> <hex>                 stores a reply for the job: the result (0 stored or
//   save ascii <job> <text>              nothing to store, 1 refused), then every item the call
//                                        changed as <area>:<index>=<value>
//   rxlen slave|master <hex>             the expected frame length from the first bytes
//
// Areas: coil, di (discrete inputs), ir (input registers), hr (holding registers); indexes are
// 0-based, as in Modbus requests. A job is <module_address> <signal_type> <d_address> <s_address>
// <reg_num>. Numbers are decimal or 0x-hex. Hex byte strings may be split by spaces; "-" is the
// empty string. Text is taken as written, with \r, \n, \\ and \xHH for other bytes; a reply is
// printed the same way. A line that cannot be parsed gets "error <why>"; the tool goes on.
// Serial frames are taken as received on serial port 1, network frames on eth0; no configuration,
// online or extension-bus service is installed.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/iom_config.h"
#include "common/modbus.h"
#include "common/regspace.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

using Bytes = std::vector<u8>;

std::array<u16, MODBUS_WORDS> space_l{};

struct tBad {
  std::string why;
};

unsigned long Number(const std::string& s, unsigned long max) {
  if (s.empty() || s[0] == '-' || s[0] == '+') throw tBad{"bad number '" + s + "'"};
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (errno || *end || v > max) throw tBad{"bad number '" + s + "'"};
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Bytes FromHex(const std::string& text) {
  Bytes out;
  if (text == "-") return out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  if (digits.size() % 2) throw tBad{"odd number of hex digits"};
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int h = HexDigit(digits[i]), l = HexDigit(digits[i + 1]);
    if (h < 0 || l < 0) throw tBad{"bad hex digit"};
    out.push_back(u8(h << 4 | l));
  }
  return out;
}

std::string ToHex(const u8* p, std::size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 0xF];
  }
  return s;
}

Bytes FromText(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(u8(text[i]));
      continue;
    }
    if (++i == text.size()) throw tBad{"lone backslash"};
    switch (text[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case '\\': out.push_back('\\'); break;
      case 'x': {
        if (i + 2 >= text.size()) throw tBad{"short \\x escape"};
        const int h = HexDigit(text[i + 1]), l = HexDigit(text[i + 2]);
        if (h < 0 || l < 0) throw tBad{"bad \\x escape"};
        out.push_back(u8(h << 4 | l));
        i += 2;
        break;
      }
      default: throw tBad{"unknown escape"};
    }
  }
  return out;
}

std::string ToText(const u8* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const u8 c = p[i];
    if (c == '\r')
      s += "\\r";
    else if (c == '\n')
      s += "\\n";
    else if (c == '\\')
      s += "\\\\";
    else if (c > 0x20 && c < 0x7F)
      s += char(c);
    else
      s += "\\x" + ToHex(&c, 1);
  }
  return s;
}

// --- Areas -----------------------------------------------------------------------------------

enum class tArea { kCoil, kState, kInput, kHold };

tArea AreaOf(const std::string& name) {
  if (name == "coil") return tArea::kCoil;
  if (name == "di") return tArea::kState;
  if (name == "ir") return tArea::kInput;
  if (name == "hr") return tArea::kHold;
  throw tBad{"unknown area '" + name + "'"};
}

bool IsBits(tArea a) { return a == tArea::kCoil || a == tArea::kState; }

u16 ReadItem(tArea a, u16 i) {
  switch (a) {
    case tArea::kCoil: return read_coil(i, 0);
    case tArea::kState: return read_state(i, 0);
    case tArea::kInput: return read_input(i, 0);
    case tArea::kHold: return read_hold(i, 0);
  }
  return 0;
}

void WriteItem(tArea a, u16 i, u16 v) {
  switch (a) {
    case tArea::kCoil: write_coil(i, v, 0); break;
    case tArea::kState: write_state(i, v, 0); break;
    case tArea::kInput: write_input(i, v, 0); break;
    case tArea::kHold: write_hold(i, v, 0); break;
  }
}

// Every item whose value differs between two images of the space, in the area order of the
// space (discrete inputs, input registers, coils, holding registers).
std::string Changes(const std::array<u16, MODBUS_WORDS>& before, const std::array<u16, MODBUS_WORDS>& after) {
  std::ostringstream out;
  auto bits = [&](const char* name, u16 first_word, u16 num) {
    for (u32 i = 0; i < num; ++i) {
      const u16 w = u16(first_word + i / 16), m = u16(1u << (i % 16));
      if ((before[w] ^ after[w]) & m) out << ' ' << name << ':' << i << '=' << ((after[w] & m) ? 1 : 0);
    }
  };
  auto words = [&](const char* name, u16 first_word, u16 num) {
    for (u32 i = 0; i < num; ++i)
      if (before[first_word + i] != after[first_word + i]) out << ' ' << name << ':' << i << '=' << after[first_word + i];
  };
  bits("di", kStateWord, kStateNum);
  words("ir", kInputWord, kInputNum);
  bits("coil", kCoilWord, kCoilNum);
  words("hr", kHoldWord, kHoldNum);
  return out.str();
}

// --- Commands --------------------------------------------------------------------------------

// The words of a line, and the rest of the line after a given word (for hex and text).
struct tLine {
  std::vector<std::string> words;
  std::vector<std::size_t> ends;  // offset just after each word
  std::string text;

  explicit tLine(const std::string& line) : text(line) {
    std::size_t i = 0;
    while (true) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      words.push_back(line.substr(start, i - start));
      ends.push_back(i);
    }
  }
  const std::string& At(std::size_t k) const {
    if (k >= words.size()) throw tBad{"missing argument"};
    return words[k];
  }
  // Everything after word k, without the single separating space.
  std::string After(std::size_t k) const {
    if (k >= words.size() || ends[k] == text.size()) throw tBad{"missing argument"};
    return text.substr(ends[k] + 1);
  }
};

IOMConfig Job(const tLine& l, std::size_t k) {
  IOMConfig job{};
  job.module_address = u8(Number(l.At(k), 0xFF));
  job.signal_type = u8(Number(l.At(k + 1), 0xFF));
  LeSet16(job.d_address, u16(Number(l.At(k + 2), 0xFFFF)));
  LeSet16(job.s_address, u16(Number(l.At(k + 3), 0xFFFF)));
  LeSet16(job.reg_num, u16(Number(l.At(k + 4), 0xFFFF)));
  return job;
}

std::string Slave(const tLine& l) {
  const std::string& form = l.At(1);
  const u8 station = u8(Number(l.At(2), 0xFF));
  std::array<u8, 2048> reply{};
  if (form == "ascii") {
    const Bytes frame = FromText(l.After(2));
    const std::size_t n = modbus_asc_slave(frame, station, reply);
    return n ? ToText(reply.data(), n) : "none";
  }
  const Bytes frame = FromHex(l.After(2));
  if (form == "rtu") {
    const std::size_t n = modbus_rtu_slave(frame, station, 1, std::span(reply).first(kModbusAckMax + 2));
    return n ? ToHex(reply.data(), n) : "none";
  }
  if (form == "udp") {
    const tModbusNetAnswer a = modbus_udp_slave(frame, station, 0, std::span(reply).first(kModbusAckMax + 2));
    return a.len ? ToHex(reply.data(), a.len) : "none";
  }
  if (form == "tcp") {
    const tModbusNetAnswer a = modbus_tcp_slave(frame, station, 0, std::span(reply).first(1024));
    return (a.len ? ToHex(reply.data(), a.len) : "none") + " used " + std::to_string(a.used);
  }
  throw tBad{"unknown framing '" + form + "'"};
}

std::string Set(const tLine& l) {
  const tArea area = AreaOf(l.At(1));
  u32 i = u32(Number(l.At(2), 0xFFFF));
  if (l.words.size() < 4) throw tBad{"missing argument"};
  for (std::size_t k = 3; k < l.words.size(); ++k, ++i) {
    if (i > 0xFFFF) throw tBad{"index past 65535"};
    WriteItem(area, u16(i), u16(Number(l.words[k], IsBits(area) ? 1 : 0xFFFF)));
  }
  return "ok";
}

std::string Get(const tLine& l) {
  const tArea area = AreaOf(l.At(1));
  const u32 first = u32(Number(l.At(2), 0xFFFF));
  const u32 count = l.words.size() > 3 ? u32(Number(l.At(3), 0x10000 - first)) : 1;
  std::string out;
  for (u32 j = 0; j < count; ++j) out += (j ? " " : "") + std::to_string(ReadItem(area, u16(first + j)));
  return out;
}

std::string Master(const tLine& l) {
  const std::string& form = l.At(1);
  const IOMConfig job = Job(l, 2);
  std::array<u8, 2048> out{};
  if (form == "rtu") {
    const std::size_t n = rtu_master_tx(out, job);
    return n ? ToHex(out.data(), n) : "none";
  }
  if (form == "ascii") {
    const std::size_t n = us_asc_master_tx(out, job);
    return n ? ToText(out.data(), n) : "none";
  }
  if (form == "pdu") {
    const std::size_t n = modbus_command(job, out);
    return n ? ToHex(out.data(), n) : "none";
  }
  throw tBad{"unknown framing '" + form + "'"};
}

std::string Save(const tLine& l) {
  const std::string& form = l.At(1);
  const IOMConfig job = Job(l, 2);
  Bytes reply;
  if (form == "rtu") {
    reply = FromHex(l.After(6));
  } else if (form == "ascii") {
    reply = FromText(l.After(6));
    reply.resize(modbus_asc_hex(reply, reply.size()));
  } else {
    throw tBad{"unknown framing '" + form + "'"};
  }
  const std::array<u16, MODBUS_WORDS> before = space_l;
  const int result = modbus_save(job, reply);
  return std::to_string(result) + Changes(before, space_l);
}

std::string RxLen(const tLine& l) {
  const std::string& side = l.At(1);
  const Bytes frame = FromHex(l.After(1));
  if (side == "slave") return std::to_string(us_rtu_slave_rx_len(frame));
  if (side == "master") return std::to_string(us_rtu_master_rx_len(frame));
  throw tBad{"unknown side '" + side + "'"};
}

std::string Run(const std::string& line) {
  const tLine l(line);
  if (l.words.empty()) throw tBad{"empty line"};
  const std::string& cmd = l.words[0];
  if (cmd == "slave") return Slave(l);
  if (cmd == "set") return Set(l);
  if (cmd == "get") return Get(l);
  if (cmd == "clear") {
    space_l.fill(0);
    return "ok";
  }
  if (cmd == "master") return Master(l);
  if (cmd == "save") return Save(l);
  if (cmd == "rxlen") return RxLen(l);
  throw tBad{"unknown command '" + cmd + "'"};
}

}  // namespace

int main() {
  set_modbus_addr(space_l);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") break;
    std::string out;
    try {
      out = Run(line);
    } catch (const tBad& bad) {
      out = "error " + bad.why;
    }
    std::cout << out << '\n' << std::flush;
  }
  return 0;
}
