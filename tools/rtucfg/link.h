// The channels of the configuration tool: Modbus TCP, Modbus UDP (RTU frames with their check
// bytes in datagrams) and Modbus RTU on a serial line. Each carries one configuration frame and
// its answer at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rtucfg {

using Bytes = std::vector<uint8_t>;

// A mistake on the command line: the tool ends with status 2.
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The controller did not do what was asked (no answer, an error answer, a refused value): status 1.
struct Failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// No answer came within the time allowed.
struct Unanswered : Failed {
  using Failed::Failed;
};
// The controller refused the values of a write or save as ones it cannot run with, and stored
// none of them (the current board's data-overflow answer, the earlier board's operation error).
struct Refused : Failed {
  using Failed::Failed;
};

// Modbus CRC-16 (polynomial 0xA001 reflected, initial 0xFFFF).
uint16_t Crc(const uint8_t* p, size_t n);

class Link {
 public:
  virtual ~Link();
  // Sends one frame (unit identifier first, no check bytes) and returns the answer in the same
  // form; throws Failed when none comes within `timeout_ms`.
  virtual Bytes Exchange(const Bytes& frame) = 0;
  // The controller's address on a network channel, "" on a serial line.
  virtual std::string Peer() const { return ""; }
  int timeout_ms = 3000;

 protected:
  int fd_ = -1;
  bool Wait(int ms);
  [[noreturn]] void NoAnswer() const;
  std::string where_;
};

// The channel named on the command line: "tcp HOST PORT", "udp HOST PORT" or "serial TTY".
// `args` from `i` on; `i` is moved past what was used.
std::unique_ptr<Link> OpenLink(const std::vector<std::string>& args, size_t& i);

// A whole number in [lo, hi], decimal or 0x-hexadecimal; `what` names it in the error.
long Number(const std::string& s, long lo, long hi, const char* what);

}  // namespace rtucfg
