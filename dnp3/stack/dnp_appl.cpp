#include "dnp3/stack/dnp_appl.h"

#include <cstring>

#include "dnp3/stack/dnp_chnl.h"
#include "dnp3/stack/dnp_event.h"
#include "dnp3/stack/dnp_profile.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

constexpr u8 kRestartBit = 7;  // IIN1.7 as a point of group 80

// ---- time ----

void TimeExpired(void* p) {
  SdnpSession& s = *static_cast<SdnpSession*>(p);
  s.time_valid = false;
  if (s.cfg.respondNeedTime) s.iin |= kIinNeedTime;
}

void SetTime(SdnpSession& s, u64 ms) {
  DnpTime t;
  dnp_time_from_ms(ms, t);
  sdnpdata_setTime(s.db, &t);
  s.time_valid = true;
  s.iin &= u16(~kIinNeedTime);
  if (s.cfg.clockValidPeriod)
    tmwtimer_start(&s.time_timer, s.cfg.clockValidPeriod, TimeExpired, &s);
  else
    tmwtimer_cancel(&s.time_timer);
}

// ---- write ----

int WriteSize(u8 group, u8 variation) {
  if (group == 0) return kDnpStack.attributes ? 0 : kDnpObjUnknown;  // attributes: each value's size is in it (dnp_attr_write)
  if (group == 110) return variation ? variation : kDnpObjUnknown;  // strings: the variation is the length
  switch (group * 256 + variation) {
    case 50 * 256 + 1:
    case 50 * 256 + 3:
      return 6;
    case 80 * 256 + 1:
    case 10 * 256 + 1:
      return kDnpObjBits;
    case 34 * 256 + 1:
      return 2;
    case 34 * 256 + 2:
    case 34 * 256 + 3:
      return 4;
    default:
      return kDnpObjUnknown;
  }
}

bool Bit(const DnpObjHeader& h, u32 i) { return (h.data[i / 8] >> (i % 8)) & 1; }

// Index of object i of a header with a range, a count (from 0) or index prefixes.
u32 IndexOf(const DnpObjHeader& h, u32 i) { return h.prefix ? h.index(i) : h.start + i; }

u16 WriteTime(SdnpSession& s, const DnpObjHeader& h) {
  if ((h.qualifier != kQualCount8 && h.qualifier != kQualCount16) || h.count != 1) return kIinParamError;
  const u64 value = DnpGet48(h.data);
  if (h.variation == 1) {
    SetTime(s, value);
    return 0;
  }
  // Last recorded time: the master's time at the moment of the recording request, plus the time
  // that has passed here since.
  if (!s.recorded) return kIinParamError;
  SetTime(s, value + (tmwtarg_getMSTime() - s.recorded_at));
  s.recorded = false;
  return 0;
}

u16 WriteIin(SdnpSession& s, const DnpObjHeader& h) {
  if (!h.ranged) return kIinParamError;
  for (u32 i = 0; i < h.count; ++i) {
    if (h.start + i != kRestartBit || Bit(h, i)) return kIinParamError;  // only clearing IIN1.7
    s.iin &= u16(~kIinRestart);
  }
  return 0;
}

// Calls `fn(point, i)` for object i of the header and its point; a parameter error at the first
// point that does not exist (of the `n` that `get` knows) or that `fn` refuses.
template <class Get, class Fn>
u16 EachPoint(const DnpObjHeader& h, u32 count, u16 n, Get get, Fn fn) {
  for (u32 i = 0; i < count; ++i) {
    const u32 idx = h.all ? i : IndexOf(h, i);
    void* point = idx < n ? get(u16(idx)) : nullptr;
    if (!point || !fn(point, i)) return kIinParamError;
  }
  return 0;
}

u16 WriteBinOut(SdnpSession& s, const DnpObjHeader& h) {
  return EachPoint(
      h, h.count, sdnpdata_binOutQuantity(s.db), [&](u16 n) { return sdnpdata_binOutGetPoint(s.db, n); },
      [&](void* point, u32 i) { return sdnpdata_binOutWrite(point, Bit(h, i)); });
}

u16 WriteDeadband(SdnpSession& s, const DnpObjHeader& h) {
  auto write = [&](void* point, u32 i) {
    const u8* obj = h.data + i * (h.prefix + h.size) + h.prefix;
    DnpAnalogValue v;
    if (h.variation == 1) {
      v.type = kDnpAnlgLong;
      v.value.lval = tmwtarg_get16(obj);
    } else if (h.variation == 2) {
      v.type = kDnpAnlgLong;
      v.value.lval = i32(tmwtarg_get32(obj));
    } else {
      v.type = kDnpAnlgSFloat;
      v.value.fval = tmwtarg_getSFloat(obj);
    }
    return sdnpdata_anlgInDBandWrite(point, &v);
  };
  return EachPoint(
      h, h.count, sdnpdata_anlgInDBandQuantity(s.db), [&](u16 n) { return sdnpdata_anlgInDBandGetPoint(s.db, n); },
      write);
}

u16 WriteString(SdnpSession& s, const DnpObjHeader& h) {
  return EachPoint(
      h, h.count, sdnpdata_strQuantity(s.db), [&](u16 n) { return sdnpdata_strGetPoint(s.db, n); },
      [&](void* point, u32 i) {
        return sdnpdata_strWrite(point, h.data + i * (h.prefix + h.size) + h.prefix, h.variation);
      });
}

u16 Write(SdnpSession& s, DnpRequestParser& ps) {
  DnpObjHeader h;
  for (;;) {
    const DnpParse r = dnp_request_next(ps, WriteSize, h);
    if (r == kParseEnd) return 0;
    if (r == kParseParamError) return kIinParamError;
    if (r == kParseUnknown) return kIinObjUnknown;
    u16 bits = kIinParamError;
    if (h.group == 0)
      bits = dnp_attr_write(s, h, ps);
    else if (h.group == 50)
      bits = WriteTime(s, h);
    else if (h.group == 80)
      bits = WriteIin(s, h);
    else if (h.group == 10)
      bits = WriteBinOut(s, h);
    else if (h.group == 34)
      bits = WriteDeadband(s, h);
    else if (h.group == 110)
      bits = WriteString(s, h);
    if (bits) return bits;
  }
}

// ---- unsolicited enable and disable, class assignment ----

u16 ClassesOf(DnpRequestParser& ps, u8& mask) {
  DnpObjHeader h;
  mask = 0;
  for (DnpParse r; (r = dnp_request_next(ps, nullptr, h)) != kParseEnd;) {
    if (r != kParseOk) return kIinParamError;
    if (h.group != 60) return kIinObjUnknown;
    if (!h.all || h.variation < 2 || h.variation > 4) return kIinParamError;
    mask |= u8(1 << (h.variation - 2));
  }
  return 0;
}

u16 Unsol(SdnpSession& s, DnpRequestParser& ps, bool enable) {
  u8 mask;
  if (const u16 bits = ClassesOf(ps, mask)) return bits;
  if (!s.cfg.unsolAllowed) return kIinFuncUnknown;
  const u8 before = s.unsol_enabled;
  s.unsol_enabled = enable ? u8(s.unsol_enabled | mask) : u8(s.unsol_enabled & ~mask);
  if (s.unsol_enabled != before) sdnpdata_unsolEventMask(s.db, s.unsol_enabled);
  return 0;
}

u16 AssignClass(SdnpSession& s, DnpRequestParser& ps) {
  DnpObjHeader h;
  bool have_class = false;
  u8 cls = 0;
  for (DnpParse r; (r = dnp_request_next(ps, nullptr, h)) != kParseEnd;) {
    if (r != kParseOk) return kIinParamError;
    if (h.group == 60) {
      if (!h.all || h.variation < 1 || h.variation > 4) return kIinParamError;
      cls = h.variation == 1 ? 0 : u8(1 << (h.variation - 2));
      have_class = true;
      continue;
    }
    if (h.group == 70 && kDnpStack.files) {  // the class of file-transfer events
      if (!have_class || !h.all || !sdnpdata_fileAssignClass(s.db, cls)) return kIinParamError;
      continue;
    }
    DnpKind k;
    if (!dnp_kind_of_static(h.group, k)) return kIinObjUnknown;
    const DnpKindDesc& d = dnp_kind(k);
    if (!have_class || !d.assign_class) return kIinParamError;
    const u16 n = d.quantity(s.db);
    if (const u16 bits = EachPoint(
            h, h.all ? n : h.count, n, [&](u16 i) { return d.get_point(s.db, i); },
            [&](void* point, u32) { return d.assign_class(point, cls); }))
      return bits;
  }
  return 0;
}

// ---- confirms ----

void SolicitedTimeout(void* p) {
  SdnpSession& s = *static_cast<SdnpSession*>(p);
  s.sol.wait = s.sol.more = false;
  dnp_events_settle(s, kEvSolicited, false);
  dnp_unsol_check(s);
}

void OnConfirm(SdnpSession& s, u8 ac) {
  const u8 seq = ac & kAcSeq;
  if (ac & kAcUns) {
    dnp_unsol_confirm(s, seq);
    return;
  }
  if (!s.sol.wait || seq != s.sol.seq) return;
  tmwtimer_cancel(&s.sol_timer);
  s.sol.wait = false;
  dnp_events_settle(s, kEvSolicited, true);
  if (s.sol.broadcast) s.broadcast = 0;
  if (s.sol.more) {
    s.sol.seq = (s.sol.seq + 1) & kAcSeq;
    dnp_read_continue(s);
  } else {
    dnp_unsol_check(s);
  }
}

// A new request ends the response still in progress; its events wait for the next one.
void Abandon(SdnpSession& s) {
  if (s.sol.wait) {
    tmwtimer_cancel(&s.sol_timer);
    dnp_events_settle(s, kEvSolicited, false);
  }
  s.sol.wait = s.sol.more = false;
}

bool NoResponse(u8 fc) {
  return fc == kFcDirectOperateNoAck || fc == kFcFreezeNoAck || fc == kFcFreezeClearNoAck;
}

// Every function but read: carried out, answered with one fragment (none for a broadcast or a
// function without acknowledgement).
void Execute(SdnpSession& s, u8 seq, u8 fc, DnpRequestParser& ps, bool broadcast) {
  DnpWriter w = dnp_appl_begin(s, s.rsp, u8(kAcFir | kAcFin | seq), kFcResponse);
  u16 iin2 = 0;
  switch (fc) {
    case kFcRead:  // a file block (other reads go to dnp_read_start)
      if (!broadcast) iin2 = dnp_file(s, fc, ps, w);
      break;
    case kFcWrite:
      if (!dnp_file_request(s.req, s.req_len))
        iin2 = Write(s, ps);
      else if (!broadcast)
        iin2 = dnp_file(s, fc, ps, w);
      break;
    case kFcOpenFile:
    case kFcCloseFile:
    case kFcDeleteFile:
    case kFcGetFileInfo:
    case kFcAuthenticateFile:
    case kFcAbortFile:
      if (!kDnpStack.files)
        iin2 = kIinObjUnknown;  // their objects are of group 70
      else if (!broadcast)
        iin2 = dnp_file(s, fc, ps, w);  // files belong to one master's session
      break;
    case kFcSelect:
    case kFcOperate:
      if (broadcast) break;  // a select belongs to one master's session
      [[fallthrough]];
    case kFcDirectOperate:
    case kFcDirectOperateNoAck:
      iin2 = dnp_control(s, fc, seq, ps, w);
      break;
    case kFcFreeze:
    case kFcFreezeNoAck:
    case kFcFreezeClear:
    case kFcFreezeClearNoAck:
      iin2 = dnp_freeze(s, ps, fc >= kFcFreezeClear);
      break;
    case kFcEnableUnsol:
    case kFcDisableUnsol:
      iin2 = Unsol(s, ps, fc == kFcEnableUnsol);
      break;
    case kFcAssignClass:
      iin2 = AssignClass(s, ps);
      break;
    case kFcDelayMeasure: {
      // The time this outstation took to answer, in ms.
      const u32 took = tmwtarg_getMSTime() - s.rx_at;
      w.put8(52);
      w.put8(2);
      w.put8(kQualCount8);
      w.put8(1);
      tmwtarg_store16(u16(took > 0xFFFF ? 0xFFFF : took), w.take(2));
      break;
    }
    case kFcRecordTime:
      s.recorded = true;
      s.recorded_at = s.rx_at;
      break;
    default:  // restarts included: the controller does not restart on a request
      iin2 = kIinFuncUnknown;
      break;
  }
  if (broadcast || NoResponse(fc)) return;
  bool confirm;
  const int len = dnp_appl_finish(s, w, iin2, confirm);
  s.sol.wait = confirm;
  s.sol.events = false;
  s.sol.broadcast = confirm;
  s.sol.seq = seq;
  if (confirm) tmwtimer_start(&s.sol_timer, s.cfg.applConfirmTimeout, SolicitedTimeout, &s);
  s.rsp_len = u16(len);
  dnp_appl_send(s, s.rsp, len);
}

}  // namespace

void dnp_appl_open(SdnpSession& s) {
  s.iin = kIinRestart;
  if (s.cfg.respondNeedTime) s.iin |= kIinNeedTime;
  s.broadcast = 0;
  s.time_valid = s.recorded = false;
  s.req_len = s.rsp_len = 0;
  s.sol = {};
  s.sel.armed = false;
  dnp_unsol_open(s);
}

void dnp_appl_close(SdnpSession& s) {
  dnp_file_close(s);
  tmwtimer_cancel(&s.sol_timer);
  tmwtimer_cancel(&s.time_timer);
  dnp_unsol_close(s);
}

DnpWriter dnp_appl_begin(SdnpSession& s, u8* buf, u8 ac, u8 fc) {
  DnpWriter w{buf, 0, s.chnl->tprt.txFragmentSize < kDnpMaxFragment ? s.chnl->tprt.txFragmentSize : kDnpMaxFragment};
  w.put8(ac);
  w.put8(fc);
  w.take(2);
  return w;
}

u16 dnp_appl_iin(SdnpSession& s) {
  u16 iin = s.iin;
  static constexpr u16 kClassIin[3] = {kIinClass1, kIinClass2, kIinClass3};
  for (int c = 0; c < 3; ++c)
    if (dnp_events_queued(s, u8(1 << c))) iin |= kClassIin[c];
  if (s.broadcast) iin |= kIinAllStations;
  sdnpdata_getIIN(&s, &iin);
  return iin;
}

int dnp_appl_finish(SdnpSession& s, DnpWriter& w, u16 iin2, bool& broadcast_confirm) {
  const u16 iin = u16(dnp_appl_iin(s) | (iin2 & 0x00FF));
  broadcast_confirm = false;
  if (s.broadcast == kDnpBroadcastConfirm) {
    broadcast_confirm = true;  // IIN1.0 stays until this response is confirmed
    w.buf[0] |= kAcCon;
  } else {
    s.broadcast = 0;  // reported once
  }
  w.buf[2] = u8(iin >> 8);
  w.buf[3] = u8(iin);
  return w.pos;
}

void dnp_appl_send(SdnpSession& s, const u8* frag, int len) { dnp_tprt_send(s.tx, s.link, frag, len); }

void dnp_appl_rx(SdnpSession& s, const u8* frag, int len, u16 dest) {
  s.rx_at = tmwtarg_getMSTime();
  u8 ac, fc;
  DnpRequestParser ps;
  if (!dnp_request_begin(frag, u32(len), ac, fc, ps)) return;
  if ((ac & (kAcFir | kAcFin)) != (kAcFir | kAcFin)) return;  // a request is one fragment
  const u8 seq = ac & kAcSeq;
  if (fc == kFcConfirm) {
    OnConfirm(s, ac);
    return;
  }
  if (ac & kAcUns) return;
  const bool broadcast = dnp_is_broadcast(dest);
  if (broadcast) {
    if (fc == kFcRead) return;  // nothing to answer it with
    s.broadcast = dest;
    std::memcpy(s.req, frag, std::size_t(len));  // for the look at its first object only
    s.req_len = u16(len);
    s.rsp_len = 0;
    s.sel.armed = false;
    sdnpdata_funcCode(s.db, fc);
    Execute(s, seq, fc, ps, true);
    return;
  }
  // A repeat of the last request other than a read is answered again, not carried out again.
  if (fc != kFcRead && s.rsp_len && len == s.req_len && std::memcmp(frag, s.req, std::size_t(len)) == 0) {
    dnp_appl_send(s, s.rsp, s.rsp_len);
    return;
  }
  Abandon(s);
  if (fc != kFcOperate) s.sel.armed = false;  // only the operate right after a select may use it
  std::memcpy(s.req, frag, std::size_t(len));
  s.req_len = u16(len);
  s.rsp_len = 0;
  sdnpdata_funcCode(s.db, fc);
  if (fc == kFcRead && !dnp_file_request(frag, u32(len)))
    dnp_read_start(s, seq);
  else
    Execute(s, seq, fc, ps, false);
  dnp_unsol_master_seen(s);
  if (!s.sol.wait) dnp_unsol_check(s);
}

void dnp_sol_wait_confirm(SdnpSession& s) {
  tmwtimer_start(&s.sol_timer, s.cfg.applConfirmTimeout, SolicitedTimeout, &s);
}
