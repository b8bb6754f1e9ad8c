/*
 * Implements the client in layers. PgCommand and PgBlocks build the bytes, PgClient sends them
 * block by block and reads frames back, and PgParseReceipt and Split take the answers apart.
 * PgClient knows its transport only through the two functions of a PgLink. PgLoopback fills them
 * from a queue that the kernel's wake-up feeds under a mutex, PgTcpLink from a socket. Failures
 * travel up as false or an empty optional, and the TCP link also leaves a text in `fault`.
 */
#include "tools/testkit/pgclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "oem/v24/vexa_ring.h"
#include "oem/vexa.h"

Bytes PgCommand(u8 code, const Bytes& params) {
  Bytes m{code};
  if (code == 177 || code == 178) {
    m.push_back(u8(params.size()));
    m.push_back(u8(params.size() >> 8));
  } else {
    // One byte holds the size here, so the parameters must not exceed 255 bytes.
    m.push_back(u8(params.size()));
  }
  m.insert(m.end(), params.begin(), params.end());
  return m;
}

Bytes PgBlock(const Bytes& data, bool last, bool extra) {
  Bytes b(7, 0);
  // The length counts the extra byte too: 3 data bytes with `extra` give length 4 and, as the last
  // block, flags 0x1F, in 11 bytes altogether.
  LeSet16(b.data() + 4, u16(data.size() + extra));
  b[6] = u8((last ? 0x0F : 0x00) | (extra ? 0x10 : 0x00));
  if (extra) b.push_back(0xEE);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<Bytes> PgBlocks(const Bytes& message, size_t maxData) {
  std::vector<Bytes> out;
  size_t step = maxData ? maxData : std::max<size_t>(message.size(), 1);
  // Testing out.empty() lets an empty message still produce one block, marked last. Ten bytes with
  // maxData 4 become blocks of 4, 4 and 2; the third is the last because 8 + 4 reaches 10.
  for (size_t at = 0; at < message.size() || out.empty(); at += step) {
    size_t n = std::min(step, message.size() - std::min(at, message.size()));
    Bytes part(message.begin() + long(at), message.begin() + long(at + n));
    out.push_back(PgBlock(part, at + step >= message.size()));
  }
  return out;
}

namespace {

// Length of the record at `p` (of `n` bytes), 0 when unknown or cut short.
size_t RecordLen(const u8* p, size_t n) {
  size_t len = 0;
  switch (p[0]) {
    case 1:
    case 14:
      len = 5;
      break;
    case 2:
      len = 1;
      break;
    case 7:
      len = 77;
      break;
    case 8:
      len = 73;
      break;
    case 17:
      len = 41;
      break;
    case 9: {  // code, number, text up to and with its zero byte
      if (n < 5) return 0;
      const u8* z = std::find(p + 5, p + n, u8(0));
      // Without a zero byte the text takes all that remains.
      len = z == p + n ? n : size_t(z - p) + 1;
      break;
    }
    case 15:  // code, then a dump whose first u16 is its length
      if (n < 3) return 0;
      // This length includes its own two bytes, unlike that of codes 3 and 6: a value of 10 makes
      // an 11-byte record here and a 13-byte one there.
      len = 1 + LeGet16(p + 1);
      break;
    case 3:  // power flow and watch data: code, u16 length of what follows
    case 6:
      if (n < 3) return 0;
      len = 3 + LeGet16(p + 1);
      break;
    case 5:  // watch id, removed watch id, force id
    case 165:
    case 167:
      len = 3;
      break;
    case 10:  // segment information
      len = 8;
      break;
    case 11:  // breakpoint reached
      len = 19;
      break;
    case 16:  // watch id list: code, u16 count, the ids
      if (n < 3) return 0;
      len = 3 + 2 * size_t(LeGet16(p + 1));
      break;
    default:
      return 0;
  }
  return len <= n ? len : 0;
}

}  // namespace

std::vector<Bytes> PgReceipt::Split() const {
  std::vector<Bytes> out;
  size_t at = 0;
  while (at < records.size()) {
    size_t len = RecordLen(records.data() + at, records.size() - at);
    // Taking the whole rest also ends the loop; a length of 0 would leave `at` where it is
    // forever.
    if (!len) len = records.size() - at;
    out.emplace_back(records.begin() + long(at), records.begin() + long(at + len));
    at += len;
  }
  return out;
}

std::optional<Bytes> PgReceipt::Find(u8 code) const {
  // Records behind one of unknown length are not found, since Split leaves them inside its last
  // piece.
  for (auto& r : Split())
    if (!r.empty() && r[0] == code) return r;
  return std::nullopt;
}

std::optional<PgReceipt> PgParseReceipt(const PgFrame& f) {
  // The size test comes first so that the length at bytes 1 and 2 can be read.
  if (f.type != 3 || f.data.size() < 3 || LeGet16(f.data.data() + 1) != f.data.size() - 3) return std::nullopt;
  return PgReceipt{f.data[0], Bytes(f.data.begin() + 3, f.data.end())};
}

bool PgClient::SendMessage(const Bytes& message) {
  for (const Bytes& b : PgBlocks(message, maxBlock)) {
    u8 ack = 0;
    // Stop and wait: the next block goes out only after 0xF0 has come for this one, and any other
    // byte ends the message.
    if (!link.write(b.data(), b.size()) || !link.read(&ack, 1) || ack != 0xF0) return false;
    if (sent) sent(b.size() - 7);
  }
  return true;
}

std::optional<PgFrame> PgClient::ReadFrame() {
  u8 h[5];
  if (!link.read(h, sizeof h)) return std::nullopt;
  u16 size = LeGet16(h);
  // The size counts the type byte, so 0 is invalid and would wrap in the subtraction below. A size
  // of 4 means the type, already read with the header, and 3 data bytes.
  if (size == 0) return std::nullopt;
  PgFrame f{h[4], Bytes(size - 1u)};
  if (!f.data.empty() && !link.read(f.data.data(), f.data.size())) return std::nullopt;
  return f;
}

std::optional<PgReceipt> PgClient::Call(u8 code, const Bytes& params) {
  if (!SendMessage(PgCommand(code, params))) return std::nullopt;
  // The next frame is taken as the answer; a frame of another type is consumed and gives no
  // receipt.
  auto f = ReadFrame();
  return f ? PgParseReceipt(*f) : std::nullopt;
}

std::optional<PgReceipt> PgClient::Login(u8 major, u8 minor, u8 revision) {
  return Call(1, {0x80, 0x08, major, minor, revision, 0});
}

// ---- in-process ----

constexpr size_t kPiece = 256;

// The kernel queued output: it is taken at once, a frame or an acknowledge at a time.
static void LoopbackWake(void* link) {
  auto* self = static_cast<PgLoopback*>(link);
  std::lock_guard<std::mutex> lk(self->m);
  // Returning before the take leaves the bytes in the kernel's queue.
  if (self->stalled) return;
  u8 buf[4096];
  Bytes got;
  for (int n; (n = vexa_tx_take(self->session, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
  // The bytes have left the kernel by now, so a frame skipped here is lost for good. Size alone
  // tells a frame from an acknowledge.
  if (!(self->failFrames && got.size() > 1)) self->out.insert(self->out.end(), got.begin(), got.end());
}

PgLoopback::PgLoopback(int port, std::function<void()> p) : pump(p ? std::move(p) : std::function<void()>(vexa_pass)) {
  // Claimed in the body, when the mutex and the queue already exist, because the wake-up reaches
  // them through `this`.
  Claim(port);
}

u32 PgLoopback::Claim(int port) { return session = vexa_claim(port, LoopbackWake, this); }

PgLoopback::~PgLoopback() { Release(); }

void PgLoopback::Release() {
  vexa_release(session);
  session = 0;
}

Bytes PgLoopback::Take() {
  std::lock_guard<std::mutex> lk(m);
  Bytes b(out.begin(), out.end());
  out.clear();
  return b;
}

static u32 discardSession;

static void DiscardWake(void* link) {
  u8 buf[4096];
  while (vexa_tx_take(*static_cast<u32*>(link), buf, sizeof buf) > 0) {
  }
}

// The wake-up reads the session id through this pointer, so the id lives in a static. There is one
// per process: a further claim overwrites it.
u32 PgDiscardClaim(int port) { return discardSession = vexa_claim(port, DiscardWake, &discardSession); }

PgLink PgLoopback::Link() {
  PgLink l;
  // In pieces, with a kernel pass between them, so that the ring never has to hold more than the
  // kernel can take while a single thread plays both sides.
  l.write = [this](const u8* p, size_t n) {
    for (size_t at = 0; at < n; at += kPiece) {
      // 600 bytes go as 256, 256 and 88, with two passes between them and none before the first.
      if (at) pump();
      int k = int(std::min(kPiece, n - at));
      if (write_to_vexa(session, p + at, k) != k) return false;
    }
    return true;
  };
  l.read = [this](u8* p, size_t n) {
    for (int pass = 0;; ++pass) {
      {
        // The lock ends with this block, before pump runs: the pass may call LoopbackWake, which
        // locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lk(m);
        if (out.size() >= n) {
          std::copy_n(out.begin(), n, p);
          out.erase(out.begin(), out.begin() + long(n));
          return true;
        }
      }
      // With maxPasses 50 the queue is looked at 51 times and pumped 50 times. On failure the
      // bytes that did arrive stay queued.
      if (pass == maxPasses) return false;
      pump();
    }
  };
  return l;
}

// ---- TCP ----

long PgReadSome(int fd, u8* p, size_t n, int timeoutMs) {
  // The deadline is fixed once, so a retry after a signal waits only for what is left.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd pf{fd, POLLIN, 0};
    // Clamped at 0 because poll takes a negative time as no limit.
    int r = poll(&pf, 1, int(std::max<long>(left.count(), 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return -2;
    ssize_t k = read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    return long(k);
  }
}

namespace {

std::string ConnectFault(int err, const char* host, u16 port) {
  std::string where = std::string(host) + " port " + std::to_string(port);
  switch (err) {
    case ECONNREFUSED:
      return "connection refused by " + where + " (nothing listens there)";
    case EHOSTUNREACH:
      return std::string(host) + " is unreachable (no route to the host)";
    case ENETUNREACH:
      return "the network of " + std::string(host) + " is unreachable";
    default:
      return "cannot connect to " + where + ": " + strerror(err);
  }
}

}  // namespace

PgTcpLink::PgTcpLink(const char* host, u16 port, int timeout) : timeoutMs(timeout) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int gai = getaddrinfo(host, nullptr, &hints, &found);
  if (gai != 0) {
    fault = "unknown host " + std::string(host);
    if (gai != EAI_NONAME) fault += std::string(" (") + gai_strerror(gai) + ")";
    return;
  }
  // The AF_INET hint guarantees this address type. No service was given to the lookup, so the port
  // is filled in below.
  sockaddr_in a = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  a.sin_port = htons(port);
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    fault = std::string("no socket: ") + strerror(errno);
    return;
  }
  // Connect within the time-out: an address that nobody answers would otherwise hold the client
  // for the system's minutes of retries.
  int err = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd pf{fd, POLLOUT, 0};
      int r;
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      do {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        r = poll(&pf, 1, int(std::max<long>(left.count(), 0)));
      } while (r < 0 && errno == EINTR);
      socklen_t len = sizeof err;
      if (r == 0)
        err = ETIMEDOUT;
      else if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    }
  }
  if (err == ETIMEDOUT) fault = "no answer from " + std::string(host) + " port " + std::to_string(port) + " within " +
                                std::to_string(timeoutMs) + " ms";
  else if (err) fault = ConnectFault(err, host, port);
  // Back to blocking mode, which the write loop relies on: it would take EAGAIN from a full send
  // buffer for a lost connection.
  if (err || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    fd = -1;
  }
}

PgTcpLink::~PgTcpLink() {
  if (fd >= 0) close(fd);
}

// The functions keep `this`, so the PgTcpLink must outlive the link made from it.
PgLink PgTcpLink::Link() {
  PgLink l;
  l.write = [this](const u8* p, size_t n) {
    while (n) {
      // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
      // that would end the process.
      ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        fault = std::string("connection lost (") + strerror(errno) + ")";
        return false;
      }
      p += k;
      n -= size_t(k);
    }
    return true;
  };
  l.read = [this](u8* p, size_t n) {
    while (n) {
      // Each piece gets the full time-out anew, so a read that arrives in parts may take longer
      // than timeoutMs in total.
      long k = PgReadSome(fd, p, n, timeoutMs);
      if (k <= 0) {
        fault = k == -2  ? "no answer within " + std::to_string(timeoutMs) + " ms"
                : k == 0 ? "connection closed by the controller"
                         : std::string("connection lost (") + strerror(errno) + ")";
        return false;
      }
      p += k;
      n -= size_t(k);
    }
    return true;
  };
  return l;
}
