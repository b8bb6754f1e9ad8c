// One master session with one outstation over a connected byte stream (TCP socket or serial
// line): link services, requests with their responses and confirms, unsolicited responses.
// Everything received is printed as text lines through `out`; a fault of the peer throws
// ProtocolError, a missing answer Timeout, a failing descriptor std::system_error.
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tools/dnp3master/link.h"
#include "tools/dnp3master/response.h"
#include "tools/dnp3master/transport.h"

namespace dnp3m {

struct MasterConfig {
  u16 master = 1;
  u16 outstation = 10;
  std::chrono::milliseconds timeout{5000};  // for each link reply and each response fragment
  bool linkConfirm = false;                 // requests as confirmed user data (after a link reset)
  bool verbose = false;                     // a "tx link" / "rx link" line for every frame
};

class Master {
 public:
  using Out = std::function<void(const std::string&)>;

  // `fd` stays the caller's.
  Master(int fd, MasterConfig config, Out out);

  // A primary link frame without data (reset link states, test link states, request link status);
  // prints "link-reply func=NAME dfc=N" and returns the outstation's secondary frame.
  LinkFrame LinkService(u8 func);

  // Sends {control with the next sequence number, `func`, `objects`} and returns the response
  // fragments once the final one has come (none for broadcasts and functions without response).
  std::vector<Response> Request(u8 func, std::span<const u8> objects);

  // Sends an application fragment as it is; its sequence number becomes the master's. Waits for
  // the response as Request does when the function code asks for one.
  std::vector<Response> Raw(std::span<const u8> fragment);

  // Prints and confirms unsolicited responses until `duration` has passed.
  void Listen(std::chrono::milliseconds duration);

  // Waits until `n` unsolicited responses have come, each within the timeout.
  void WaitUnsolicited(int n);

 private:
  using Clock = std::chrono::steady_clock;

  void SendFrame(u8 control, std::span<const u8> data);
  void SendFragment(std::span<const u8> fragment);
  std::vector<Response> Exchange(std::span<const u8> fragment);
  // Reads once (up to `deadline`) and handles every complete frame; false when nothing came.
  bool Pump(Clock::time_point deadline);
  void OnFrame(const LinkFrame& f);
  void OnUserData(std::span<const u8> segment);
  LinkFrame WaitReply(Clock::time_point deadline);
  // The next fragment received, decoded; nothing when none came before `deadline`.
  std::optional<Response> NextResponse(Clock::time_point deadline);
  void Print(const Response& r);
  void HandleUnsolicited(const Response& r);
  void Confirm(u8 seq, bool unsolicited);
  bool Broadcast() const { return config_.outstation >= 0xFFFD; }

  int fd_;
  MasterConfig config_;
  Out out_;
  LinkReader reader_;
  TransportReader transport_;
  bool awaitingReply_ = false;     // a primary frame was sent whose secondary frame has not come
  std::optional<LinkFrame> reply_;  // that secondary frame, until taken
  std::deque<Bytes> fragments_;    // reassembled fragments not yet taken
  u8 appSeq_ = 0;
  u8 transportSeq_ = 0;
  // Master as primary: link reset done, next frame count bit.
  bool linkReset_ = false;
  bool fcb_ = false;
  // Master as secondary: outstation reset our link, frame count bit expected next.
  bool peerReset_ = false;
  bool peerFcb_ = false;
};

}  // namespace dnp3m
