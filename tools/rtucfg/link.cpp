/*
 * Carries request frames to a controller over TCP, UDP or a serial line and brings back the
 * answers. OpenLink picks the channel from the arguments, and its constructor opens it; after that
 * each Exchange sends one frame and waits for its answer until a single deadline, timeout_ms after
 * sending. Callers pass and receive frames without check bytes or header, whatever the channel:
 * each class adds its own framing and strips it again. Silence ends in Unanswered, a broken
 * channel in Failed.
 */
#include "tools/rtucfg/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace rtucfg {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever. At 0 it still reports
// data that has already arrived.
int Left(Clock::time_point end) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return ms > 0 ? int(ms) : 0;
}

// The low byte goes first; only in this order does Crc over frame and check bytes come out as 0,
// which Udp and Serial test for.
void AppendCrc(Bytes& f) {
  const uint16_t crc = Crc(f.data(), f.size());
  f.push_back(uint8_t(crc));
  f.push_back(uint8_t(crc >> 8));
}

sockaddr_in Resolve(const std::string& host, const std::string& port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(Number(port, 1, 65535, "port")));
  // A numeric address is used directly, without a name lookup.
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1) return a;
  addrinfo hints{}, *res = nullptr;
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. The first
  // address found is taken.
  hints.ai_family = AF_INET;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) throw Failed("unknown host " + host + ": " + gai_strerror(rc));
  a.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return a;
}

// Common part of the two network channels. Connecting a UDP socket sends nothing, but it fixes the
// peer, so that plain send and recv work and a refused port shows up as ECONNREFUSED.
class Net : public Link {
 public:
  Net(int type, const std::string& host, const std::string& port) {
    const sockaddr_in a = Resolve(host, port);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    peer_ = text;
    where_ = host + " port " + port;
    fd_ = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw Failed(std::string("no socket: ") + std::strerror(errno));
    // Throwing here does not leak the socket: the Link base is already built, so its destructor
    // closes fd_.
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
      throw Failed("cannot connect to " + where_ + ": " + std::strerror(errno));
  }
  std::string Peer() const override { return peer_; }

 private:
  std::string peer_;
};

// Modbus TCP: the 6-byte header with a transaction number; an answer to an earlier request
// (one that came too late) is passed over.
class Tcp : public Net {
 public:
  Tcp(const std::string& host, const std::string& port) : Net(SOCK_STREAM, host, port) {}
  Bytes Exchange(const Bytes& frame) override {
    ++tid_;
    // Transaction number, two zero bytes and the length of what follows, high bytes first. The
    // length has 16 bits, which bounds the frame.
    Bytes out = {uint8_t(tid_ >> 8), uint8_t(tid_), 0, 0, uint8_t(frame.size() >> 8), uint8_t(frame.size())};
    out.insert(out.end(), frame.begin(), frame.end());
    // Without MSG_NOSIGNAL, sending on a connection the peer has closed would end the process with
    // SIGPIPE.
    if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size()))
      throw Failed("cannot send to " + where_ + ": " + std::strerror(errno));
    // Set once per exchange, so late answers and partial reads do not extend the wait.
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    Bytes in;
    for (;;) {
      if (in.size() >= 6) {
        // TCP keeps no message bounds, so the length in the header decides when an answer is
        // complete: length bytes 00 06 make 12 bytes in all.
        const size_t total = 6 + ((in[4] << 8) | in[5]);
        if (in.size() >= total) {
          if (((in[0] << 8) | in[1]) != tid_) {
            // Only the late answer is removed; the loop then looks at the rest before waiting,
            // since the right answer may have come in the same read.
            in.erase(in.begin(), in.begin() + long(total));
            continue;
          }
          return Bytes(in.begin() + 6, in.begin() + long(total));
        }
      }
      if (!Wait(Left(end))) NoAnswer();
      uint8_t buf[1024];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) throw Failed("the controller closed the connection (" + where_ + ")");
      in.insert(in.end(), buf, buf + n);
    }
  }

 private:
  uint16_t tid_ = 0;
};

// UDP: one RTU frame with its check bytes per datagram; datagrams that do not check are dropped.
class Udp : public Net {
 public:
  Udp(const std::string& host, const std::string& port) : Net(SOCK_DGRAM, host, port) {}
  Bytes Exchange(const Bytes& frame) override {
    Bytes out = frame;
    AppendCrc(out);
    if (send(fd_, out.data(), out.size(), 0) != ssize_t(out.size()))
      throw Failed("cannot send to " + where_ + ": " + std::strerror(errno));
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (!Wait(Left(end))) NoAnswer();
      uint8_t buf[2048];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == ECONNREFUSED) throw Failed("nothing listens on UDP " + where_);
      // Over a frame with its own check bytes the CRC is 0. Four bytes are the least accepted, two
      // of them the check, which is cut off.
      if (n >= 4 && Crc(buf, size_t(n)) == 0) return Bytes(buf, buf + n - 2);
    }
  }
};

// A serial line, used as it is set up (the tool only makes it raw). An answer has no length
// field: it is complete when the check over everything received comes out right.
class Serial : public Link {
 public:
  explicit Serial(const std::string& tty) {
    where_ = tty;
    fd_ = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw Failed("cannot open " + tty + ": " + std::strerror(errno));
    termios t{};
    // A device that has no terminal settings is used as it is.
    if (tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  Bytes Exchange(const Bytes& frame) override {
    Bytes out = frame;
    AppendCrc(out);
    // Answers here carry no transaction number, so leftovers of an earlier exchange must go before
    // the request is sent, or they would be read as part of this answer.
    tcflush(fd_, TCIFLUSH);
    if (write(fd_, out.data(), out.size()) != ssize_t(out.size()))
      throw Failed("cannot write to " + where_ + ": " + std::strerror(errno));
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    Bytes in;
    for (;;) {
      // Tested after each read, as an answer may come in pieces. Fewer than ten bytes are not
      // taken as an answer even if their check happens to be 0.
      if (in.size() >= 10 && Crc(in.data(), in.size()) == 0) return Bytes(in.begin(), in.end() - 2);
      if (!Wait(Left(end))) NoAnswer();
      uint8_t buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) throw Failed("cannot read from " + where_ + ": " + (n ? std::strerror(errno) : "end of file"));
      in.insert(in.end(), buf, buf + n);
    }
  }
};

}  // namespace

// Modbus CRC-16. Feeding a result's own low byte clears the low half, eight shifts bring the high
// half down, and the high byte clears that: 0x40BF followed by BF, 40 goes to 0x0040, then 0. For
// n = 0 the result is 0xFFFF.
uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

Link::~Link() {
  if (fd_ >= 0) close(fd_);
}

// Also true when the peer hung up or the descriptor has an error; the read that follows then finds
// out. A failed poll counts as nothing received.
bool Link::Wait(int ms) {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

void Link::NoAnswer() const {
  throw Unanswered("no answer from " + where_ + " within " + std::to_string(timeout_ms) + " ms");
}

// Moves i past the arguments it uses, so the caller goes on at the first one behind the channel.
std::unique_ptr<Link> OpenLink(const std::vector<std::string>& args, size_t& i) {
  auto arg = [&](const char* what) {
    if (i >= args.size()) throw Usage(std::string("missing ") + what);
    return args[i++];
  };
  const std::string kind = arg("channel (tcp, udp or serial)");
  if (kind == "tcp" || kind == "udp") {
    // The two are initialised in the order written, so the host is taken before the port.
    const std::string host = arg("host"), port = arg("port");
    if (kind == "tcp") return std::make_unique<Tcp>(host, port);
    return std::make_unique<Udp>(host, port);
  }
  if (kind == "serial") return std::make_unique<Serial>(arg("serial device"));
  throw Usage("unknown channel '" + kind + "' (tcp, udp or serial)");
}

// Base 0 lets the prefix choose the notation: 0x10 is 16 and 010 is 8. Both limits are included,
// and trailing characters or an overflow are refused.
long Number(const std::string& s, long lo, long hi, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (s.empty() || *end || errno || v < lo || v > hi)
    throw Usage(std::string("bad ") + what + " '" + s + "' (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  return v;
}

}  // namespace rtucfg
