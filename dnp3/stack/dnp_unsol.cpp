// Unsolicited responses: the null response at start-up, then the events of the enabled classes
// once a class holds its threshold of events or its oldest event has waited the class's delay.
// A response without its confirm is repeated up to the retry count (its indications brought up to
// date), then the session holds back for the offline delay and tries again with a new response.
#include "dnp3/stack/dnp_appl.h"
#include "dnp3/stack/dnp_event.h"

namespace {

u8 MaxEvents(const SdnpSesnConfig& c, int cls) {
  return cls == 0 ? c.unsolClass1MaxEvents : cls == 1 ? c.unsolClass2MaxEvents : c.unsolClass3MaxEvents;
}
u32 MaxDelay(const SdnpSesnConfig& c, int cls) {
  return cls == 0 ? c.unsolClass1MaxDelay : cls == 1 ? c.unsolClass2MaxDelay : c.unsolClass3MaxDelay;
}

void Fire(void* p);

// Sends a new response (the null response until that is confirmed) or repeats the last one. A
// repeat carries the same sequence number and objects, and the indications as they stand now
// (a restart cleared or the time set since the first attempt is not reported again); only the
// broadcast bit stays that of the first attempt, which alone settles the broadcast's report.
void Send(SdnpSession& s, bool fresh) {
  if (fresh) {
    DnpWriter w = dnp_appl_begin(s, s.ursp, u8(kAcFir | kAcFin | kAcCon | kAcUns | s.unsol_seq), kFcUnsolResponse);
    if (!s.unsol_null) {
      u32 limit = 0xFFFFFFFF;
      dnp_events_write(s, w, kKindCount, s.unsol_enabled, 0, limit, kEvUnsolicited);
    }
    s.ursp_len = u16(dnp_appl_finish(s, w, 0, s.unsol_broadcast));
  } else {
    const u16 first = u16(s.ursp[2] << 8 | s.ursp[3]);
    const u16 iin = u16((dnp_appl_iin(s) & ~kIinAllStations) | (first & kIinAllStations));
    s.ursp[2] = u8(iin >> 8);
    s.ursp[3] = u8(iin);
  }
  s.unsol = kUnsolWait;
  tmwtimer_start(&s.unsol_timer, s.cfg.applConfirmTimeout, Fire, &s);
  dnp_appl_send(s, s.ursp, s.ursp_len);
}

// Sends what is due now, unless a response (solicited or unsolicited) waits for its confirm.
void TrySend(SdnpSession& s) {
  if (s.unsol != kUnsolIdle || s.sol.wait) return;
  if (!s.unsol_null && !dnp_events_queued(s, s.unsol_enabled)) return;
  s.unsol_tries = 0;
  Send(s, true);
}

void Fire(void* p) {
  SdnpSession& s = *static_cast<SdnpSession*>(p);
  switch (s.unsol) {
    case kUnsolIdle:  // start-up, or a class delay ran out
      TrySend(s);
      break;
    case kUnsolWait:  // no confirm came
      if (s.unsol_tries < s.cfg.unsolMaxRetries) {
        ++s.unsol_tries;
        s.unsol = kUnsolRetry;
        tmwtimer_start(&s.unsol_timer, s.cfg.unsolRetryDelay, Fire, &s);
      } else {
        dnp_events_settle(s, kEvUnsolicited, false);
        s.unsol_seq = (s.unsol_seq + 1) & kAcSeq;
        s.unsol = kUnsolHold;
        tmwtimer_start(&s.unsol_timer, s.cfg.unsolOfflineRetryDelay, Fire, &s);
      }
      break;
    case kUnsolRetry:
      if (s.sol.wait)
        tmwtimer_start(&s.unsol_timer, s.cfg.unsolRetryDelay, Fire, &s);
      else
        Send(s, false);
      break;
    case kUnsolHold:
      s.unsol = kUnsolIdle;
      TrySend(s);
      break;
    default:
      break;
  }
}

}  // namespace

void dnp_unsol_open(SdnpSession& s) {
  s.unsol = s.cfg.unsolAllowed ? kUnsolIdle : kUnsolOff;
  s.unsol_null = true;
  s.unsol_seq = 0;
  s.unsol_tries = 0;
  s.unsol_broadcast = false;
  s.unsol_enabled = s.cfg.unsolClassMask & kDnpClassAny;
  if (s.unsol != kUnsolOff) tmwtimer_start(&s.unsol_timer, 0, Fire, &s);
}

void dnp_unsol_close(SdnpSession& s) {
  tmwtimer_cancel(&s.unsol_timer);
  s.unsol = kUnsolOff;
}

void dnp_unsol_event_added(SdnpSession& s, u8 cls) {
  if (cls & s.unsol_enabled) dnp_unsol_check(s);
}

void dnp_unsol_check(SdnpSession& s) {
  if (s.unsol != kUnsolIdle || s.sol.wait) return;
  if (s.unsol_null) {
    TrySend(s);
    return;
  }
  u32 delay = 0xFFFFFFFF;
  for (int c = 0; c < 3; ++c) {
    if (!(s.unsol_enabled & (1 << c))) continue;
    const u16 n = s.ev_queued[c];
    if (n == 0) continue;
    if (MaxEvents(s.cfg, c) && n >= MaxEvents(s.cfg, c)) {
      TrySend(s);
      return;
    }
    if (MaxDelay(s.cfg, c) < delay) delay = MaxDelay(s.cfg, c);
  }
  if (delay != 0xFFFFFFFF && !tmwtimer_isActive(&s.unsol_timer)) tmwtimer_start(&s.unsol_timer, delay, Fire, &s);
}

void dnp_unsol_confirm(SdnpSession& s, u8 seq) {
  if ((s.unsol != kUnsolWait && s.unsol != kUnsolRetry) || seq != s.unsol_seq) return;
  tmwtimer_cancel(&s.unsol_timer);
  dnp_events_settle(s, kEvUnsolicited, true);
  if (s.unsol_broadcast) s.broadcast = 0;
  s.unsol_null = false;
  s.unsol_seq = (seq + 1) & kAcSeq;
  s.unsol = kUnsolIdle;
  s.unsol_tries = 0;
  dnp_unsol_check(s);
}

void dnp_unsol_master_seen(SdnpSession& s) {
  if (s.unsol == kUnsolRetry || s.unsol == kUnsolHold) tmwtimer_start(&s.unsol_timer, 0, Fire, &s);
}
