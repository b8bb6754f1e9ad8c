// The configuration tool on the command line: reads and writes the controller's parameter areas
// through the configuration service (Modbus function 0x89) over Modbus TCP, UDP or a serial line.
//
//   rtucfg [-t MS] [-u UNIT] tcp HOST PORT CMD...       Modbus TCP (the interface's base port + 2)
//   rtucfg [-t MS] [-u UNIT] udp HOST PORT CMD...       Modbus UDP (the base port)
//   rtucfg [-t MS] [-u UNIT] serial TTY CMD...          Modbus RTU on a serial line (used as it is
//                                                       set up; the tool only makes it raw)
//
//   -t MS    how long to wait for each answer (default 3000)
//   -u UNIT  station or unit identifier of the requests (default 1)
//
// AREA is a number or a name: sys 1, iom 2, event 3, pid 4, pidval 5, status 6, dnpdb 17,
// dnpchnl 18, dnpother 20, identity 128, ntp 161, extra 226. HEX is bytes in hexadecimal, with or
// without blanks.
//
// Commands (run in order; the first that fails ends the tool with status 1):
//   read AREA OFFSET LENGTH     prints the bytes in hexadecimal (longer reads go in pieces of 255)
//   write AREA OFFSET HEX       writes to memory (operation 2, in pieces of 255)
//   save AREA OFFSET HEX        writes and saves: every piece but the last with operation 2, the
//                               last with operation 4, so the controller saves them in one write
//   clear AREA                  operation 0
//   status                      the status block, decoded: clock, error word and counter, states
//   identity                    the identity text
//   set-port ETH PORT           the base port of eth0 (0) or eth1 (1): saves its 2 bytes of area 1
//   set-dnp-password TEXT       the DNP3 file-transfer password (at most 7 characters), saved
//   target T                    the target byte of the following commands: 254 the parameter areas
//                               (default), 255 the analogue calibration, 1-253 the extension module
//                               at that address (its frames pass through the controller)
//   raw OP AREA OFFSET LENGTH [HEX]   any request; prints the reply's data in hexadecimal
//
// Output: "ok" for writes, the data for reads; an error reply prints "error: TEXT". No answer in
// time prints "no answer". Usage errors give status 2.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct Failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Modbus CRC-16: polynomial 0xA001 reflected, initial 0xFFFF; low byte first on the wire.
uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}
void AppendCrc(Bytes& f) {
  const uint16_t crc = Crc(f.data(), f.size());
  f.push_back(uint8_t(crc));
  f.push_back(uint8_t(crc >> 8));
}

long Number(const std::string& s, long lo, long hi, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (s.empty() || *end || v < lo || v > hi) throw Usage(std::string("bad ") + what + ": " + s);
  return v;
}

Bytes ParseHex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    int v = std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
    if (v < 0) throw Usage("bad hexadecimal: " + text);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw Usage("odd number of hexadecimal digits: " + text);
  return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(t, sizeof t, i ? " %02X" : "%02X", p[i]);
    s += t;
  }
  return s;
}

int Area(const std::string& s) {
  static const std::map<std::string, int> names = {
      {"sys", 1},       {"iom", 2},       {"event", 3},     {"pid", 4},        {"pidval", 5},  {"status", 6},
      {"dnpdb", 17},    {"dnpchnl", 18},  {"dnpother", 20}, {"identity", 128}, {"ntp", 161},   {"extra", 226}};
  auto it = names.find(s);
  return it != names.end() ? it->second : int(Number(s, 0, 255, "area"));
}

// --- Channels -------------------------------------------------------------------------------------

class Link {
 public:
  virtual ~Link() {
    if (fd_ >= 0) close(fd_);
  }
  // Sends one configuration frame (unit id first, no check bytes) and returns the reply's frame
  // in the same form, or throws Failed.
  virtual Bytes Exchange(const Bytes& frame) = 0;
  int timeout_ms = 3000;

 protected:
  int fd_ = -1;
  bool Wait(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }
  int Left(std::chrono::steady_clock::time_point end) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return ms > 0 ? int(ms) : 0;
  }
};

sockaddr_in Resolve(const std::string& host, const std::string& port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(Number(port, 1, 65535, "port")));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) throw Failed("unknown host " + host);
    a.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  return a;
}

class Tcp : public Link {
 public:
  Tcp(const std::string& host, const std::string& port) {
    const sockaddr_in a = Resolve(host, port);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
      throw Failed("cannot connect to " + host + ":" + port + ": " + std::strerror(errno));
  }
  Bytes Exchange(const Bytes& frame) override {
    ++tid_;
    Bytes out = {uint8_t(tid_ >> 8), uint8_t(tid_), 0, 0, uint8_t(frame.size() >> 8), uint8_t(frame.size())};
    out.insert(out.end(), frame.begin(), frame.end());
    if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) throw Failed("send failed");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Bytes in;
    for (;;) {
      if (in.size() >= 6) {
        const size_t total = 6 + ((in[4] << 8) | in[5]);
        if (in.size() >= total) {
          if (((in[0] << 8) | in[1]) != tid_) {  // an answer to an earlier request: dropped
            in.erase(in.begin(), in.begin() + long(total));
            continue;
          }
          return Bytes(in.begin() + 6, in.begin() + long(total));
        }
      }
      if (!Wait(Left(end))) throw Failed("no answer");
      uint8_t buf[1024];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) throw Failed("connection closed");
      in.insert(in.end(), buf, buf + n);
    }
  }

 private:
  uint16_t tid_ = 0;
};

class Udp : public Link {
 public:
  Udp(const std::string& host, const std::string& port) {
    const sockaddr_in a = Resolve(host, port);
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) throw Failed("no socket");
  }
  Bytes Exchange(const Bytes& frame) override {
    Bytes out = frame;
    AppendCrc(out);
    if (send(fd_, out.data(), out.size(), 0) != ssize_t(out.size())) throw Failed("send failed");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (!Wait(Left(end))) throw Failed("no answer");
      uint8_t buf[2048];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n >= 4 && Crc(buf, size_t(n)) == 0) return Bytes(buf, buf + n - 2);
    }
  }
};

class Serial : public Link {
 public:
  explicit Serial(const std::string& tty) {
    fd_ = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw Failed("cannot open " + tty + ": " + std::strerror(errno));
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  // The reply has no length field: it is complete when its check over everything received comes
  // out right.
  Bytes Exchange(const Bytes& frame) override {
    Bytes out = frame;
    AppendCrc(out);
    tcflush(fd_, TCIFLUSH);
    if (write(fd_, out.data(), out.size()) != ssize_t(out.size())) throw Failed("write failed");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Bytes in;
    for (;;) {
      if (in.size() >= 10 && Crc(in.data(), in.size()) == 0) return Bytes(in.begin(), in.end() - 2);
      if (!Wait(Left(end))) throw Failed("no answer");
      uint8_t buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) throw Failed("read failed");
      in.insert(in.end(), buf, buf + n);
    }
  }
};

// --- Requests -------------------------------------------------------------------------------------

struct Tool {
  Link* link;
  uint8_t unit = 1;
  uint8_t target = 254;

  // One request; returns the reply's data (from byte 8). An error reply throws with its text.
  Bytes Request(uint8_t op, int area, unsigned offset, unsigned length, const Bytes& data = {}) {
    if (offset > 0xFFFF || length > 255) throw Usage("offset or length out of range");
    Bytes f = {unit, 0x89, target, uint8_t(area), op, uint8_t(offset >> 8), uint8_t(offset), uint8_t(length)};
    f.insert(f.end(), data.begin(), data.end());
    const Bytes r = link->Exchange(f);
    if (r.size() < 8 || r[1] != 0x89) throw Failed("not a configuration answer: " + ToHex(r.data(), r.size()));
    // An error reply has 0x80 in the area byte, which is also the identity text's area: the
    // identity text's reply is told apart by its text.
    std::string text(r.begin() + 8, r.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
    const bool error_text = text == "data type err!" || text == "operation type err!" || text == "data overflow err!";
    if (r[3] == 0x80 && (area != 0x80 || error_text)) throw Failed("error: " + text);
    return Bytes(r.begin() + 8, r.end());
  }

  Bytes Read(int area, unsigned offset, unsigned length) {
    Bytes all;
    while (length) {
      const unsigned n = length > 255 ? 255 : length;
      const Bytes part = Request(1, area, offset, n);
      all.insert(all.end(), part.begin(), part.end());
      offset += n;
      length -= n;
    }
    return all;
  }

  // Writes in pieces of 255; with `save` the last piece is sent with operation 4.
  void Write(int area, unsigned offset, const Bytes& data, bool save) {
    size_t at = 0;
    do {
      const size_t n = std::min<size_t>(255, data.size() - at);
      const bool last = at + n == data.size();
      Request(save && last ? 4 : 2, area, unsigned(offset + at), unsigned(n), Bytes(data.begin() + long(at), data.begin() + long(at + n)));
      at += n;
    } while (at < data.size());
  }
};

void Status(Tool& t) {
  const Bytes s = t.Request(1, 6, 0, 0);
  if (s.size() < 64) throw Failed("short status block");
  std::printf("clock: 20%02u-%02u-%02u %02u:%02u:%02u weekday %u\n", s[4], s[5], s[6], s[1], s[2], s[3], s[7]);
  std::printf("sys_err: 0x%04X\nsys_err_save: %u\n", s[32] | (s[33] << 8), s[34] | (s[35] << 8));
  std::printf("vexa_state: %u\nsys_state: %u\ninit_state: 0x%02X\n", s[36], s[37], s[38]);
}

int Run(Tool& t, std::vector<std::string> args) {
  size_t i = 0;
  auto next = [&](const char* what) {
    if (i >= args.size()) throw Usage(std::string("missing ") + what);
    return args[i++];
  };
  while (i < args.size()) {
    const std::string cmd = next("command");
    if (cmd == "read") {
      const int area = Area(next("area"));
      const unsigned off = unsigned(Number(next("offset"), 0, 0xFFFF, "offset"));
      const Bytes d = t.Read(area, off, unsigned(Number(next("length"), 0, 0xFFFF, "length")));
      std::printf("%s\n", ToHex(d.data(), d.size()).c_str());
    } else if (cmd == "write" || cmd == "save") {
      const int area = Area(next("area"));
      const unsigned off = unsigned(Number(next("offset"), 0, 0xFFFF, "offset"));
      t.Write(area, off, ParseHex(next("data")), cmd == "save");
      std::printf("ok\n");
    } else if (cmd == "clear") {
      t.Request(0, Area(next("area")), 0, 0);
      std::printf("ok\n");
    } else if (cmd == "status") {
      Status(t);
    } else if (cmd == "identity") {
      const Bytes d = t.Request(1, 128, 0, 0);
      std::printf("%s", std::string(d.begin(), d.end()).c_str());
    } else if (cmd == "set-port") {
      const long eth = Number(next("interface"), 0, 1, "interface");
      const long port = Number(next("port"), 1, 65535, "port");
      t.Request(4, 1, unsigned(64 + 16 * eth + 10), 2, Bytes{uint8_t(port >> 8), uint8_t(port)});
      std::printf("ok\n");
    } else if (cmd == "set-dnp-password") {
      const std::string pw = next("password");
      if (pw.size() > 7) throw Usage("the password has at most 7 characters");
      Bytes field(8, 0);
      std::copy(pw.begin(), pw.end(), field.begin());
      t.Request(4, 20, 104, 8, field);
      std::printf("ok\n");
    } else if (cmd == "target") {
      t.target = uint8_t(Number(next("target"), 1, 255, "target"));
    } else if (cmd == "raw") {
      const uint8_t op = uint8_t(Number(next("operation"), 0, 255, "operation"));
      const int area = Area(next("area"));
      const unsigned off = unsigned(Number(next("offset"), 0, 0xFFFF, "offset"));
      const unsigned len = unsigned(Number(next("length"), 0, 255, "length"));
      Bytes data;
      if (i < args.size() && args[i].find_first_not_of("0123456789abcdefABCDEF :") == std::string::npos &&
          (op == 2 || op == 4))
        data = ParseHex(next("data"));
      const Bytes d = t.Request(op, area, off, len, data);
      std::printf("%s\n", ToHex(d.data(), d.size()).c_str());
    } else {
      throw Usage("unknown command " + cmd);
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  try {
    int timeout = 3000;
    uint8_t unit = 1;
    size_t i = 0;
    while (i + 1 < a.size() && (a[i] == "-t" || a[i] == "-u")) {
      if (a[i] == "-t")
        timeout = int(Number(a[i + 1], 1, 600000, "time-out"));
      else
        unit = uint8_t(Number(a[i + 1], 0, 255, "unit"));
      i += 2;
    }
    if (i >= a.size()) throw Usage("no channel");
    std::unique_ptr<Link> link;
    const std::string kind = a[i++];
    auto arg = [&](const char* what) {
      if (i >= a.size()) throw Usage(std::string("missing ") + what);
      return a[i++];
    };
    if (kind == "tcp" || kind == "udp") {
      const std::string host = arg("host"), port = arg("port");
      if (kind == "tcp")
        link = std::make_unique<Tcp>(host, port);
      else
        link = std::make_unique<Udp>(host, port);
    } else if (kind == "serial") {
      link = std::make_unique<Serial>(arg("tty"));
    } else {
      throw Usage("unknown channel " + kind);
    }
    link->timeout_ms = timeout;
    Tool t{link.get(), unit};
    return Run(t, std::vector<std::string>(a.begin() + long(i), a.end()));
  } catch (const Usage& e) {
    std::fprintf(stderr, "rtucfg: %s\nusage: rtucfg [-t MS] [-u UNIT] tcp|udp HOST PORT | serial TTY  CMD...\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
}
