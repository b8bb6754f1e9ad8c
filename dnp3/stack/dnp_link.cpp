#include "dnp3/stack/dnp_link.h"

#include <cstring>

#include "dnp3/stack/tmwtarg.h"

namespace {

void Emit(DnpLink& l, u8 ctrl, const u8* user, int n) {
  u8 frame[kDnpFrameMax];
  const int len = dnp_frame_build(frame, ctrl, l.remote, l.local, user, n);
  l.out(l.ctx, frame, len);
}

void Secondary(DnpLink& l, u8 func) { Emit(l, func, nullptr, 0); }  // DIR 0, PRM 0, DFC 0

void Pop(DnpLink& l) {
  l.q_head = u8((l.q_head + 1) % kDnpLinkQueue);
  --l.q_count;
}

void Expired(void* p);

// Sends the head of the queue (or the reset that must come before it) and waits as needed.
void SendHead(DnpLink& l) {
  DnpLinkTx& h = l.q[l.q_head];
  if (!l.prm_reset) {
    Emit(l, kLinkPrm | kLinkResetLink, nullptr, 0);
    l.prm = DnpLink::kWaitReset;
  } else {
    Emit(l, u8(kLinkPrm | kLinkFcv | (l.prm_fcb ? kLinkFcb : 0) | kLinkConfirmedData), h.data, h.len);
    l.prm = DnpLink::kWaitAck;
  }
  tmwtimer_start(&l.timer, l.cfg->confirmTimeout, Expired, &l);
}

void Pump(DnpLink& l) {
  while (l.prm == DnpLink::kIdle && l.q_count > 0) {
    if (const u32 wait = tmwtarg_getTransmitReady(l.ctx)) {
      l.prm = DnpLink::kWaitReady;
      tmwtimer_start(&l.timer, wait, Expired, &l);
      return;
    }
    DnpLinkTx& h = l.q[l.q_head];
    if (h.confirmed) {
      l.tries = 0;
      SendHead(l);
      return;
    }
    Emit(l, kLinkPrm | kLinkUnconfirmedData, h.data, h.len);
    Pop(l);
  }
}

// The head frame could not be delivered: it goes, with the rest of its fragment, and the link
// must be reset before the next confirmed frame.
void Fail(DnpLink& l) {
  tmwtimer_cancel(&l.timer);
  Pop(l);
  while (l.q_count > 0 && !l.q[l.q_head].first) Pop(l);
  l.prm_reset = false;
  l.prm = DnpLink::kIdle;
  Pump(l);
}

void Expired(void* p) {
  DnpLink& l = *static_cast<DnpLink*>(p);
  if (l.prm == DnpLink::kWaitReady) {
    l.prm = DnpLink::kIdle;
    Pump(l);
  } else if (l.tries < l.cfg->maxRetries) {
    ++l.tries;
    SendHead(l);
  } else {
    Fail(l);
  }
}

// A secondary frame from the master: the answer to our reset or confirmed data.
void OnAnswer(DnpLink& l, const DnpFrame& f) {
  const u8 func = f.ctrl & kLinkFunc;
  if (l.prm != DnpLink::kWaitReset && l.prm != DnpLink::kWaitAck) return;
  if (func == kLinkAck && !(f.ctrl & kLinkDfc)) {
    tmwtimer_cancel(&l.timer);
    if (l.prm == DnpLink::kWaitReset) {
      l.prm_reset = true;
      l.prm_fcb = true;
      l.tries = 0;
      SendHead(l);
      return;
    }
    l.prm_fcb = !l.prm_fcb;
    Pop(l);
    l.prm = DnpLink::kIdle;
    Pump(l);
  } else if (func == kLinkNack) {
    // The master lost its link state: reset it again and repeat the frame (counts as a retry).
    l.prm_reset = false;
    tmwtimer_cancel(&l.timer);
    Expired(&l);
  } else if (func == kLinkNotSupported) {
    Fail(l);
  }
  // A busy master (DFC) or a link status: wait for the time-out and repeat.
}

}  // namespace

void dnp_link_init(DnpLink& l, const DnpLinkConfig* cfg, u16 local, u16 remote, void* ctx,
                   void (*out)(void*, const u8*, int), void (*up)(void*, const u8*, int, u16)) {
  dnp_link_close(l);
  l.cfg = cfg;
  l.local = local;
  l.remote = remote;
  l.ctx = ctx;
  l.out = out;
  l.up = up;
  l.sec_reset = l.sec_fcb = false;
  l.prm_reset = l.prm_fcb = false;
}

void dnp_link_close(DnpLink& l) {
  tmwtimer_cancel(&l.timer);
  l.prm = DnpLink::kIdle;
  l.q_head = l.q_count = 0;
}

void dnp_link_rx(DnpLink& l, const DnpFrame& f) {
  if (!(f.ctrl & kLinkDir)) return;  // only frames from a master; our own echo on a shared line is not
  if (!(f.ctrl & kLinkPrm)) {
    OnAnswer(l, f);
    return;
  }
  const bool broadcast = dnp_is_broadcast(f.dest);
  const bool fcv = f.ctrl & kLinkFcv;
  const bool fcb = f.ctrl & kLinkFcb;
  switch (f.ctrl & kLinkFunc) {
    case kLinkResetLink:
      if (fcv || f.len) return;
      l.sec_reset = true;
      l.sec_fcb = true;
      if (!broadcast) Secondary(l, kLinkAck);
      return;
    case kLinkTestLink:
      if (!fcv || f.len || !l.sec_reset) return;
      if (fcb == l.sec_fcb) l.sec_fcb = !l.sec_fcb;  // else a repeat: confirm it again
      if (!broadcast) Secondary(l, kLinkAck);
      return;
    case kLinkConfirmedData:
      if (!fcv || !l.sec_reset) return;
      if (!broadcast) Secondary(l, kLinkAck);
      if (fcb != l.sec_fcb) return;  // a repeat of data already taken
      l.sec_fcb = !l.sec_fcb;
      if (f.len) l.up(l.ctx, f.data, f.len, f.dest);
      return;
    case kLinkUnconfirmedData:
      if (fcv) return;
      if (f.len) l.up(l.ctx, f.data, f.len, f.dest);
      return;
    case kLinkRequestStatus:
      if (fcv || f.len) return;
      if (!broadcast) Secondary(l, kLinkStatus);
      return;
    default:
      if (!broadcast) Secondary(l, kLinkNotSupported);
      return;
  }
}

bool dnp_link_send(DnpLink& l, const u8* user, int n, bool multi, bool first) {
  if (l.q_count == kDnpLinkQueue || n < 0 || n > kDnpFrameMaxUser) return false;
  DnpLinkTx& t = l.q[(l.q_head + l.q_count) % kDnpLinkQueue];
  t.len = u8(n);
  t.first = first;
  t.confirmed = l.cfg->confirmMode == kDnpLinkConfirmAlways || (l.cfg->confirmMode == kDnpLinkConfirmSometimes && multi);
  std::memcpy(t.data, user, std::size_t(n));
  ++l.q_count;
  Pump(l);
  return true;
}
