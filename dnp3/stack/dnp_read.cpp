// Read responses: static data by range, by index list and by class 0, events by group and class,
// internal indications and deadbands, cut into fragments that each wait for their confirm.
#include <limits>

#include "dnp3/stack/dnp_appl.h"
#include "dnp3/stack/dnp_event.h"
#include "dnp3/stack/dnp_profile.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

struct ReadCtx {
  SdnpSession& s;
  DnpWriter& w;
  u16 iin2 = 0;
  bool events = false;  // this fragment carries events
};

bool CountQualifier(const DnpObjHeader& h) { return h.qualifier == kQualCount8 || h.qualifier == kQualCount16; }

// The points first..last of `n` that an all-points or start-stop header asks for; a stop past the
// last point sets a parameter error and is cut. False when no point is asked for.
bool PointRange(ReadCtx& c, const DnpObjHeader& h, u16 n, u32& first, u32& last) {
  first = 0;
  last = n ? n - 1u : 0;
  if (h.ranged) {
    first = h.start;
    if (h.stop >= n) c.iin2 |= kIinParamError;
    if (h.stop < last) last = h.stop;
  }
  return n > 0 && first <= last;
}

// The variation point `point` goes with: the requested one, else the session's default, else the
// point's own; a string's variation is its length, whatever was asked.
u8 StaticVariation(const SdnpSession& s, DnpKind k, u8 requested, void* point, const DnpPointValue& val) {
  const DnpKindDesc& d = dnp_kind(k);
  if (k == kKindString) return dnp_string_variation(val.str_len);
  u8 v = requested ? requested : s.cfg.*d.sesn_variation;
  if (!v) v = d.def_variation(point);
  return dnp_object_size(d.group, v) < 0 ? 1 : v;
}

// Points first + off .. last of kind k as start-stop headers, one header per run of points with
// the same variation. False when the fragment filled (`off` is then the next point's offset).
bool StaticRange(ReadCtx& c, DnpKind k, u8 requested, u32 first, u32 last, u32& off, bool class0) {
  const DnpKindDesc& d = dnp_kind(k);
  DnpWriter& w = c.w;
  const bool wide = last > 0xFF;
  u8* stop_at = nullptr;  // the open header's stop field
  u32 start = 0, count = 0;
  u8 var = 0;
  int size = 0;
  auto close = [&] {
    if (!stop_at) return;
    const u32 stop = start + count - 1;
    if (wide)
      DnpPut16(stop_at, u16(stop));
    else
      *stop_at = u8(stop);
    stop_at = nullptr;
  };
  for (; first + off <= last; ++off) {
    const u32 n = first + off;
    void* point = d.get_point(c.s.db, u16(n));
    if (!point || (class0 && !d.is_class0(point))) {
      close();
      continue;
    }
    DnpPointValue val;
    dnp_point_read(k, point, val);
    const u8 v = StaticVariation(c.s, k, requested, point, val);
    if (stop_at && v != var) close();
    const int sz = dnp_object_size(d.group, v);
    if (!stop_at) {
      if (!w.fits(3 + (wide ? 4 : 2) + (sz ? sz : 1))) return false;
      w.put8(d.group);
      w.put8(v);
      w.put8(wide ? kQualStartStop16 : kQualStartStop8);
      if (wide) {
        w.put16(u16(n));
        stop_at = w.take(2);
      } else {
        w.put8(u8(n));
        stop_at = w.take(1);
      }
      start = n;
      count = 0;
      var = v;
      size = sz;
    }
    if (size == 0) {  // packed bits, from bit 0 of each byte
      if (count % 8 == 0) {
        if (!w.fits(1)) break;
        w.put8(0);
      }
      if (val.flags & kDnpFlagState) w.buf[w.pos - 1] |= u8(1 << (count % 8));
    } else {
      if (!w.fits(size)) break;
      dnp_object_put(d.group, v, val, w.take(size), 0);
    }
    ++count;
  }
  close();
  return first + off > last;
}

// The points of an index list, answered with the request's qualifier and each object behind its
// index. Packed variations cannot carry an index: those points go with flags (variation 2).
bool StaticIndexed(ReadCtx& c, DnpKind k, const DnpObjHeader& h, u32& at) {
  const DnpKindDesc& d = dnp_kind(k);
  DnpWriter& w = c.w;
  const u16 n = d.quantity(c.s.db);
  const int pw = h.prefix;
  u8* count_at = nullptr;
  u32 count = 0;
  u8 var = 0;
  auto close = [&] {
    if (!count_at) return;
    if (pw == 1)
      *count_at = u8(count);
    else
      DnpPut16(count_at, u16(count));
    count_at = nullptr;
  };
  for (; at < h.count; ++at) {
    const u16 idx = h.index(at);
    void* point = idx < n ? d.get_point(c.s.db, idx) : nullptr;
    if (!point) {
      c.iin2 |= kIinParamError;
      continue;
    }
    DnpPointValue val;
    dnp_point_read(k, point, val);
    u8 v = StaticVariation(c.s, k, h.variation, point, val);
    if (dnp_object_size(d.group, v) == 0) v = 2;
    const int size = dnp_object_size(d.group, v);
    if (count_at && v != var) close();
    if (!count_at) {
      if (!w.fits(3 + 2 * pw + size)) return false;
      w.put8(d.group);
      w.put8(v);
      w.put8(h.qualifier);
      count_at = w.take(pw);
      count = 0;
      var = v;
    } else if (!w.fits(pw + size)) {
      close();
      return false;
    }
    if (pw == 1)
      w.put8(u8(idx));
    else
      w.put16(idx);
    dnp_object_put(d.group, v, val, w.take(size), 0);
    ++count;
  }
  close();
  return true;
}

bool StaticHeader(ReadCtx& c, DnpKind k, const DnpObjHeader& h, u32& cursor) {
  const DnpKindDesc& d = dnp_kind(k);
  if (h.variation && dnp_object_size(d.group, h.variation) < 0) {
    c.iin2 |= kIinObjUnknown;
    return true;
  }
  if (h.prefix) return StaticIndexed(c, k, h, cursor);
  if (CountQualifier(h)) {
    c.iin2 |= kIinParamError;
    return true;
  }
  u32 first, last;
  if (!PointRange(c, h, d.quantity(c.s.db), first, last)) return true;
  return StaticRange(c, k, h.variation, first, last, cursor, false);
}

bool Class0(ReadCtx& c, const DnpObjHeader& h) {
  if (!h.all) {
    c.iin2 |= kIinParamError;
    return true;
  }
  SdnpSession& s = c.s;
  for (; s.sol.sub < kDnpMaxStaticGroups && s.cfg.staticGroups[s.sol.sub]; ++s.sol.sub, s.sol.cursor = 0) {
    DnpKind k;
    if (!dnp_kind_of_static(s.cfg.staticGroups[s.sol.sub], k)) continue;
    const u16 n = dnp_kind(k).quantity(s.db);
    if (n && !StaticRange(c, k, 0, 0, n - 1u, s.sol.cursor, true)) return false;
  }
  return true;
}

// Events of kind k (every kind for kKindCount) and classes `cls` in `variation` (0: the default);
// a count qualifier limits how many the whole response reports, `cursor` counting those sent.
bool EventHeader(ReadCtx& c, DnpKind k, u8 cls, u8 variation, const DnpObjHeader& h, u32& cursor) {
  if (!h.all && !CountQualifier(h)) {
    c.iin2 |= kIinParamError;
    return true;
  }
  u32 limit = h.all ? std::numeric_limits<u32>::max() : (h.count > cursor ? h.count - cursor : 0);
  const u32 before = limit;
  const bool done = dnp_events_write(c.s, c.w, k, cls, variation, limit, kEvSolicited);
  if (limit != before) c.events = true;
  cursor += before - limit;
  return done;
}

// The points a read of group 80 or 34 asks for: all of them or a range (in variations 0 to
// `max_variation`) of the `quantity` the database has. False, with the indication for a variation
// it does not know or another qualifier, when there is nothing to report.
bool RangedPoints(ReadCtx& c, const DnpObjHeader& h, u8 max_variation, u16 (*quantity)(void*), u32& first, u32& last) {
  if (h.variation > max_variation) {
    c.iin2 |= kIinObjUnknown;
    return false;
  }
  if (!h.all && !h.ranged) {
    c.iin2 |= kIinParamError;
    return false;
  }
  return PointRange(c, h, quantity(c.s.db), first, last);
}

// Group 80: the indications as points, IIN1.0 first.
bool IinHeader(ReadCtx& c, const DnpObjHeader& h) {
  u32 first, last;
  if (!RangedPoints(c, h, 1, sdnpdata_IINQuantity, first, last)) return true;
  const u32 count = last - first + 1;
  const bool wide = last > 0xFF;
  DnpWriter& w = c.w;
  if (!w.fits(3 + (wide ? 4 : 2) + int((count + 7) / 8))) return false;
  w.put8(80);
  w.put8(1);
  w.put8(wide ? kQualStartStop16 : kQualStartStop8);
  if (wide) {
    w.put16(u16(first));
    w.put16(u16(last));
  } else {
    w.put8(u8(first));
    w.put8(u8(last));
  }
  const u16 iin = dnp_appl_iin(c.s);
  u8* bits = w.take(int((count + 7) / 8));
  for (u32 i = 0; i < count; ++i) bits[i / 8] = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 p = first + i;
    const bool own = p < 16 && ((iin >> (p < 8 ? p + 8 : p - 8)) & 1);
    if (own || sdnpdata_IINRead(c.s.db, u16(p))) bits[i / 8] |= u8(1 << (i % 8));
  }
  return true;
}

// Group 34: the analog input deadbands the database has.
bool DeadbandHeader(ReadCtx& c, const DnpObjHeader& h) {
  u32 first, last;
  if (!RangedPoints(c, h, 3, sdnpdata_anlgInDBandQuantity, first, last)) return true;
  DnpWriter& w = c.w;
  void* p0 = sdnpdata_anlgInDBandGetPoint(c.s.db, u16(first));
  const u8 v = h.variation ? h.variation : p0 ? sdnpdata_anlgInDBandDefVariation(p0) : 2;
  const int size = v == 1 ? 2 : 4;
  if (!w.fits(3 + 4 + int(last - first + 1) * size)) return false;
  w.put8(34);
  w.put8(v);
  w.put8(kQualStartStop16);
  w.put16(u16(first));
  w.put16(u16(last));
  for (u32 p = first; p <= last; ++p) {
    DnpAnalogValue a;
    if (void* point = sdnpdata_anlgInDBandGetPoint(c.s.db, u16(p))) sdnpdata_anlgInDBandRead(point, &a);
    u8 flags = 0;
    u8* out = w.take(size);
    if (v == 1)
      tmwtarg_store16(u16(dnp_analog_i16(a, flags)), out);
    else if (v == 2)
      tmwtarg_store32(u32(dnp_analog_i32(a, flags)), out);
    else
      tmwtarg_storeSFloat(dnp_analog_float(a), out);
  }
  return true;
}

bool ReadHeader(ReadCtx& c, const DnpObjHeader& h) {
  u32& cursor = c.s.sol.cursor;
  switch (h.group) {
    case 60:
      if (h.variation == 1) return Class0(c, h);
      if (h.variation >= 2 && h.variation <= 4) return EventHeader(c, kKindCount, u8(1 << (h.variation - 2)), 0, h, cursor);
      c.iin2 |= kIinObjUnknown;
      return true;
    case 0:
      if (!kDnpStack.attributes) break;  // an unknown object below
      return dnp_attr_read(c.s, c.w, h, cursor, c.iin2);
    case 80:
      return IinHeader(c, h);
    case 34:
      return DeadbandHeader(c, h);
    case 11:
    case 13:
    case 42:
    case 43:  // output and command events: this outstation reports none
      if (!h.all && !CountQualifier(h)) c.iin2 |= kIinParamError;
      return true;
    default:
      break;
  }
  DnpKind k;
  if (dnp_kind_of_static(h.group, k)) return StaticHeader(c, k, h, cursor);
  if (dnp_kind_of_event(h.group, k)) {
    if (h.variation && dnp_object_size(h.group, h.variation) <= 0) {
      c.iin2 |= kIinObjUnknown;
      return true;
    }
    return EventHeader(c, k, kDnpClassAny, h.variation, h, cursor);
  }
  c.iin2 |= kIinObjUnknown;
  return true;
}

void Build(SdnpSession& s, bool first) {
  DnpWriter w = dnp_appl_begin(s, s.rsp, 0, kFcResponse);
  ReadCtx c{s, w};
  c.iin2 = s.sol.iin2;
  u8 ac, fc;
  DnpRequestParser ps;
  dnp_request_begin(s.req, s.req_len, ac, fc, ps);
  bool done = true;
  DnpObjHeader h;
  for (u16 i = 0;; ++i) {
    const DnpParse r = dnp_request_next(ps, nullptr, h);
    if (r == kParseEnd) break;
    if (r != kParseOk) {
      c.iin2 |= kIinParamError;
      break;
    }
    if (i < s.sol.at) continue;
    if (i > s.sol.at) {
      s.sol.at = i;
      s.sol.sub = 0;
      s.sol.cursor = 0;
    }
    if (!ReadHeader(c, h)) {
      done = false;
      break;
    }
  }
  if (!done && w.pos == 4) {  // not even one object fits a fragment
    c.iin2 |= kIinParamError;
    done = true;
  }
  w.buf[0] = u8((first ? kAcFir : 0) | (done ? kAcFin : 0) | (!done || c.events ? kAcCon : 0) | s.sol.seq);
  bool broadcast;
  const int len = dnp_appl_finish(s, w, c.iin2, broadcast);
  s.sol.iin2 = c.iin2;
  s.sol.more = !done;
  s.sol.events = c.events;
  s.sol.broadcast = broadcast;
  s.sol.wait = w.buf[0] & kAcCon;
  if (s.sol.wait) dnp_sol_wait_confirm(s);
  dnp_appl_send(s, s.rsp, len);
}

}  // namespace

void dnp_read_start(SdnpSession& s, u8 seq) {
  s.sol = {};
  s.sol.seq = seq;
  // Tell the database when one request asks for static data and events together.
  u8 ac, fc;
  DnpRequestParser ps;
  dnp_request_begin(s.req, s.req_len, ac, fc, ps);
  bool statics = false, events = false;
  DnpObjHeader h;
  DnpKind k;
  while (dnp_request_next(ps, nullptr, h) == kParseOk) {
    statics |= (h.group == 60 && h.variation == 1) || dnp_kind_of_static(h.group, k);
    events |= (h.group == 60 && h.variation > 1) || dnp_kind_of_event(h.group, k);
  }
  if (statics && events) sdnpdata_eventAndStaticRead(s.db, true);
  Build(s, true);
}

void dnp_read_continue(SdnpSession& s) { Build(s, false); }
