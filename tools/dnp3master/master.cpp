/*
 * Runs the master's side of a session, with all input coming through Pump, which polls, reads and
 * hands each complete link frame to OnFrame. Secondary frames land in reply_, where WaitReply
 * takes them; user data goes through transport_ into fragments_, where NextResponse takes it. Both
 * waits pump the same stream, so a response that arrives while a link reply is due is queued and
 * not lost. Requests go the other way, from Raw through Exchange and SendFragment to SendFrame.
 */
#include "tools/dnp3master/master.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "tools/dnp3master/request.h"

namespace dnp3m {

namespace {
// A socket is written with MSG_NOSIGNAL (a closed peer is an error, not a signal); a serial line
// with write.
void WriteAll(int fd, const Bytes& b) {
  // The first send finds out what fd is: ENOTSOCK means nothing was written yet, and the rest of
  // this call uses write.
  bool socket = true;
  for (size_t at = 0; at < b.size();) {
    ssize_t k = socket ? send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL) : write(fd, b.data() + at, b.size() - at);
    if (k < 0 && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) throw std::system_error(errno, std::generic_category(), "write");
    at += size_t(k);
  }
}

std::string Num(unsigned v) { return std::to_string(v); }
}  // namespace

Master::Master(int fd, MasterConfig config, Out out) : fd_(fd), config_(config), out_(std::move(out)) {}

void Master::SendFrame(u8 control, std::span<const u8> data) {
  LinkFrame f{control, config_.outstation, config_.master, Bytes(data.begin(), data.end())};
  if (config_.verbose) out_("tx link " + DescribeLinkFrame(f));
  // Every primary frame but unconfirmed user data asks for a secondary frame back.
  if (f.Primary() && f.Func() != kLinkUnconfirmedUserData) awaitingReply_ = true;
  WriteAll(fd_, EncodeLinkFrame(f));
}

LinkFrame Master::LinkService(u8 func) {
  u8 control = kLinkDir | kLinkPrm | func;
  if (func == kLinkTestLinkStates) control |= kLinkFcv | (fcb_ ? kLinkFcb : 0);
  SendFrame(control, {});
  LinkFrame r = WaitReply(Clock::now() + config_.timeout);
  out_("link-reply func=" + SecondaryFuncName(r.Func()) + " dfc=" + Num(!!(r.control & kLinkDfc)));
  // The reset fixes the frame count on both sides, so the next counted frame goes out with FCB 1.
  // The bit then flips only on an ACK; any other reply leaves it as it was.
  if (r.Func() == kLinkAck && func == kLinkResetLinkStates) {
    linkReset_ = true;
    fcb_ = true;
  } else if (r.Func() == kLinkAck && func == kLinkTestLinkStates) {
    fcb_ = !fcb_;
  }
  return r;
}

void Master::SendFragment(std::span<const u8> fragment) {
  for (const Bytes& segment : SegmentFragment(fragment, transportSeq_)) {
    // No station acknowledges a broadcast, so waiting for a link reply would end in a timeout even
    // with linkConfirm set.
    if (!config_.linkConfirm || Broadcast()) {
      SendFrame(kLinkDir | kLinkPrm | kLinkUnconfirmedUserData, segment);
      continue;
    }
    // linkReset_ stays set once a reset is acknowledged, so later segments skip this. It also
    // gives fcb_ its starting value, which the next line needs.
    if (!linkReset_ && LinkService(kLinkResetLinkStates).Func() != kLinkAck)
      throw ProtocolError("the outstation refused the link reset");
    SendFrame(kLinkDir | kLinkPrm | kLinkFcv | (fcb_ ? kLinkFcb : 0) | kLinkConfirmedUserData, segment);
    LinkFrame r = WaitReply(Clock::now() + config_.timeout);
    if (r.Func() != kLinkAck) throw ProtocolError("link " + SecondaryFuncName(r.Func()) + " to confirmed user data");
    // A changed bit is how the receiver tells the next segment from a repeat of this one.
    fcb_ = !fcb_;
  }
}

std::vector<Response> Master::Request(u8 func, std::span<const u8> objects) {
  Bytes fragment{u8(kAppFir | kAppFin | appSeq_), func};
  fragment.insert(fragment.end(), objects.begin(), objects.end());
  return Raw(fragment);
}

std::vector<Response> Master::Raw(std::span<const u8> fragment) {
  // Adding before masking drops the flag bits and wraps the number: control CF is followed by
  // sequence 0. Set before the exchange, so that a request that times out does not lend its number
  // to the next one.
  if (!fragment.empty()) appSeq_ = (fragment[0] + 1) & kAppSeqMask;
  return Exchange(fragment);
}

std::vector<Response> Master::Exchange(std::span<const u8> fragment) {
  SendFragment(fragment);
  // Below 2 bytes there is no function code to decide by, so nothing is awaited.
  if (fragment.size() < 2 || !ExpectsResponse(fragment[1]) || Broadcast()) return {};
  std::vector<Response> got;
  u8 expect = fragment[0] & kAppSeqMask;
  for (;;) {
    // The deadline is renewed on each pass, so the timeout limits the wait for one fragment and
    // not for the whole response. An unsolicited response in between renews it too.
    std::optional<Response> r = NextResponse(Clock::now() + config_.timeout);
    if (!r) throw Timeout("no response to function " + Num(fragment[1]));
    if (r->func == kFcUnsolicitedResponse) {
      HandleUnsolicited(*r);
      continue;
    }
    // Printed before the checks, so that a fragment that breaks the rules still shows in the
    // output ahead of the exception.
    Print(*r);
    u8 seq = r->control & kAppSeqMask;
    bool fir = r->control & kAppFir;
    if (r->func != kFcResponse) throw ProtocolError("function " + Num(r->func) + " where a response was due");
    if (r->control & kAppUns) throw ProtocolError("solicited response with UNS set");
    if (seq != expect) throw ProtocolError("response sequence " + Num(seq) + ", expected " + Num(expect));
    // FIR belongs on the first fragment and on no other, which is exactly when the two sides are
    // equal.
    if (fir != got.empty()) throw ProtocolError(fir ? "FIR in a later response fragment" : "first response fragment without FIR");
    if (r->control & kAppCon) Confirm(seq, false);
    got.push_back(std::move(*r));
    if (got.back().control & kAppFin) return got;
    // Later fragments count on from the request's number: a request with sequence 15 is answered
    // by 15, 0, 1 and so on.
    expect = (expect + 1) & kAppSeqMask;
  }
}

void Master::Listen(std::chrono::milliseconds duration) {
  const Clock::time_point end = Clock::now() + duration;
  // One fixed end for the whole loop: unlike in WaitUnsolicited, an arriving response does not
  // extend the wait.
  while (std::optional<Response> r = NextResponse(end)) {
    if (r->func != kFcUnsolicitedResponse) {
      Print(*r);
      throw ProtocolError("response while no request is outstanding");
    }
    HandleUnsolicited(*r);
  }
}

void Master::WaitUnsolicited(int n) {
  for (int i = 0; i < n; ++i) {
    std::optional<Response> r = NextResponse(Clock::now() + config_.timeout);
    if (!r) throw Timeout("no unsolicited response");
    if (r->func != kFcUnsolicitedResponse) {
      Print(*r);
      throw ProtocolError("response while no request is outstanding");
    }
    HandleUnsolicited(*r);
  }
}

bool Master::Pump(Clock::time_point deadline) {
  // Rounding up keeps the last fraction of a millisecond from becoming a wait of 0, which would
  // report the timeout early. A deadline already past still polls once, so bytes that are waiting
  // get read.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd p{fd_, POLLIN, 0};
  int n = poll(&p, 1, int(std::max<decltype(left)>(left, 0)));
  // True promises no new frame, only that the deadline was not reached; callers test their own
  // condition again and pass the same deadline.
  if (n < 0 && errno == EINTR) return true;
  if (n < 0) throw std::system_error(errno, std::generic_category(), "poll");
  if (n == 0) return false;
  u8 buf[4096];
  ssize_t k = read(fd_, buf, sizeof buf);
  if (k < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (k < 0) throw std::system_error(errno, std::generic_category(), "read");
  if (k == 0) throw ProtocolError("the outstation closed the connection");
  // One read can complete several frames or none. The loop takes all complete ones, since poll
  // would not wake up for bytes already in the reader.
  reader_.Feed(std::span(buf, size_t(k)));
  while (std::optional<LinkFrame> f = reader_.Next()) OnFrame(*f);
  return true;
}

void Master::OnFrame(const LinkFrame& f) {
  if (config_.verbose) out_("rx link " + DescribeLinkFrame(f));
  if (f.control & kLinkDir) throw ProtocolError("link frame with DIR set, as from a master");
  // After a broadcast address the answering station has its own source address, so any source is
  // accepted then.
  if (f.dest != config_.master || (f.src != config_.outstation && !Broadcast()))
    throw ProtocolError("link frame from " + Num(f.src) + " to " + Num(f.dest) + ", expected from " +
                        Num(config_.outstation) + " to " + Num(config_.master));
  u8 func = f.Func();
  if (!f.Primary()) {
    if (!f.data.empty()) throw ProtocolError("secondary link frame with data");
    if (!awaitingReply_) throw ProtocolError("secondary link frame while no primary frame awaits one");
    // Clearing the flag means a second secondary frame is refused until another primary frame goes
    // out, so a single reply_ slot is enough.
    awaitingReply_ = false;
    reply_ = f;
    return;
  }
  bool counted = func == kLinkTestLinkStates || func == kLinkConfirmedUserData;
  if (bool(f.control & kLinkFcv) != counted)
    throw ProtocolError("primary link function " + Num(func) + (counted ? " without" : " with") + " FCV");
  bool withData = func == kLinkConfirmedUserData || func == kLinkUnconfirmedUserData;
  if (!withData && !f.data.empty()) throw ProtocolError("primary link function " + Num(func) + " with data");
  bool fcb = f.control & kLinkFcb;
  switch (func) {
    case kLinkResetLinkStates:
      peerReset_ = true;
      peerFcb_ = true;
      // Replies carry no PRM bit, so SendFrame does not start waiting for an answer to them.
      SendFrame(kLinkDir | kLinkAck, {});
      break;
    case kLinkTestLinkStates:
    case kLinkConfirmedUserData:
      // Before a reset the frame count is unknown: refuse. A repeated frame count bit is a retry
      // of a frame already taken: acknowledge it again without taking its data twice.
      if (!peerReset_) {
        SendFrame(kLinkDir | kLinkNack, {});
        break;
      }
      SendFrame(kLinkDir | kLinkAck, {});
      // With 1 expected, a frame with FCB 1 is taken and 0 is expected next; the same frame again
      // no longer matches and gets only its ACK.
      if (fcb == peerFcb_) {
        peerFcb_ = !peerFcb_;
        if (func == kLinkConfirmedUserData) OnUserData(f.data);
      }
      break;
    case kLinkUnconfirmedUserData:
      OnUserData(f.data);
      break;
    case kLinkRequestLinkStatus:
      SendFrame(kLinkDir | kLinkStatus, {});
      break;
    default:
      SendFrame(kLinkDir | kLinkNotSupported, {});
      break;
  }
}

void Master::OnUserData(std::span<const u8> segment) {
  // Queued and not decoded here, because this can run inside WaitReply, whose caller wants a link
  // frame and not a response.
  if (std::optional<Bytes> fragment = transport_.Add(segment)) fragments_.push_back(std::move(*fragment));
}

LinkFrame Master::WaitReply(Clock::time_point deadline) {
  while (!reply_)
    if (!Pump(deadline)) throw Timeout("no link reply");
  LinkFrame r = std::move(*reply_);
  // A moved-from optional still holds a value; without the reset the next WaitReply would return
  // at once with a stale frame.
  reply_.reset();
  return r;
}

std::optional<Response> Master::NextResponse(Clock::time_point deadline) {
  // Fragments already queued are returned even after the deadline.
  while (fragments_.empty())
    if (!Pump(deadline)) return std::nullopt;
  Response r = ParseResponse(fragments_.front());
  fragments_.pop_front();
  return r;
}

void Master::Print(const Response& r) {
  for (const std::string& line : FormatResponse(r)) out_(line);
  if (!r.error.empty()) throw ProtocolError(r.error);
}

void Master::HandleUnsolicited(const Response& r) {
  // Print throws on a decoding error, so a response that could not be decoded is not confirmed.
  Print(r);
  constexpr u8 kAll = kAppFir | kAppFin | kAppUns;
  if ((r.control & kAll) != kAll) throw ProtocolError("unsolicited response without FIR, FIN and UNS all set");
  if (r.control & kAppCon) Confirm(r.control & kAppSeqMask, true);
}

void Master::Confirm(u8 seq, bool unsolicited) {
  out_("confirm seq=" + Num(seq) + " uns=" + Num(unsolicited));
  Bytes c{u8(kAppFir | kAppFin | (unsolicited ? kAppUns : 0) | seq), kFcConfirm};
  // Bypasses Raw, so appSeq_ keeps its value for the next request and no response is awaited.
  SendFragment(c);
}

}  // namespace dnp3m
