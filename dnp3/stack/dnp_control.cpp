// Controls: select, operate and direct operate of control relay output blocks (g12v1), pattern
// control blocks with their masks (g12v2 + g12v3) and analog output blocks (g41v1 to v4); and the
// counter freezes. A request is checked whole before anything is carried out: an object this
// outstation does not know, or one in the wrong form, leaves every output as it was.
#include <cstring>

#include "dnp3/stack/dnp_appl.h"
#include "dnp3/stack/dnp_event.h"
#include "dnp3/stack/dnp_profile.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

constexpr int kCrobSize = 11;  // code, count, on-time, off-time, status

int ControlSize(u8 group, u8 variation) {
  if (group == 12 && (variation == 1 || variation == 2)) return kCrobSize;
  if (group == 12 && variation == 3) return kDnpObjBits;
  if (group == 41) {
    static constexpr int kAo[] = {0, 5, 3, 5, 9};
    if (variation >= 1 && variation <= 4) return kAo[variation];
  }
  return kDnpObjUnknown;
}

bool Indexed(const DnpObjHeader& h) { return h.prefix != 0; }
bool CountOfOne(const DnpObjHeader& h) {
  return (h.qualifier == kQualCount8 || h.qualifier == kQualCount16) && h.count == 1;
}

// The request's objects in the forms controls come in: blocks and analog outputs behind their
// indexes, a pattern block (count of one) followed by its mask (a range).
u16 Check(DnpRequestParser ps) {
  DnpObjHeader h;
  bool mask_due = false;
  for (DnpParse r; (r = dnp_request_next(ps, ControlSize, h)) != kParseEnd;) {
    if (r == kParseUnknown) return kIinObjUnknown;
    if (r != kParseOk || h.all) return kIinParamError;
    const bool pattern = h.group == 12 && h.variation == 2, mask = h.group == 12 && h.variation == 3;
    if (mask_due != mask) return kIinParamError;
    mask_due = pattern;
    if (pattern ? !CountOfOne(h) : mask ? !h.ranged : !Indexed(h) || h.count == 0) return kIinParamError;
  }
  return mask_due ? kIinParamError : 0;
}

// Offset of the status byte within one object.
int StatusAt(const DnpObjHeader& h) { return h.size - 1; }

DnpAnalogValue AnalogOf(u8 variation, const u8* obj) {
  DnpAnalogValue v;
  switch (variation) {
    case 1:
      v.type = kDnpAnlgLong;
      v.value.lval = i32(tmwtarg_get32(obj));
      break;
    case 2:
      v.type = kDnpAnlgShort;
      v.value.sval = i16(tmwtarg_get16(obj));
      break;
    case 3:
      v.type = kDnpAnlgSFloat;
      v.value.fval = tmwtarg_getSFloat(obj);
      break;
    default: {
      v.type = kDnpAnlgDouble;
      const u64 bits = tmwtarg_get64(obj);
      std::memcpy(&v.value.dval, &bits, 8);
      break;
    }
  }
  return v;
}

struct Pcb {
  u8 code, count;
  u32 on, off;
};
Pcb PcbOf(const u8* obj) { return {obj[0], obj[1], tmwtarg_get32(obj + 2), tmwtarg_get32(obj + 6)}; }

// Checks (select) or carries out (operate) one control; its status.
u8 One(SdnpSession& s, bool operate, const DnpObjHeader& h, u32 i, const DnpObjHeader* mask, u16& iin2) {
  const u8* obj = h.data + i * (h.prefix + h.size) + h.prefix;
  if (h.group == 12 && h.variation == 2) {
    const Pcb p = PcbOf(obj);
    const u16 first = u16(mask->start), last = u16(mask->stop);
    return operate ? sdnpdata_binOutOpPatternMask(s.db, p.code, p.count, p.on, p.off, first, last, mask->data)
                   : sdnpdata_binOutSelPatternMask(s.db, p.code, p.count, p.on, p.off, first, last, mask->data);
  }
  const u16 idx = h.index(i);
  if (h.group == 12) {
    void* point = idx < sdnpdata_binOutQuantity(s.db) ? sdnpdata_binOutGetPoint(s.db, idx) : nullptr;
    if (!point) {
      iin2 |= kIinParamError;
      return kDnpCtlNotSupported;
    }
    const Pcb p = PcbOf(obj);
    return operate ? sdnpdata_binOutOperate(point, p.code, p.count, p.on, p.off)
                   : sdnpdata_binOutSelect(point, p.code, p.count, p.on, p.off);
  }
  void* point = idx < sdnpdata_anlgOutQuantity(s.db) ? sdnpdata_anlgOutGetPoint(s.db, idx) : nullptr;
  if (!point) {
    iin2 |= kIinParamError;
    return kDnpCtlNotSupported;
  }
  const DnpAnalogValue v = AnalogOf(h.variation, obj);
  return operate ? sdnpdata_anlgOutOperate(point, &v) : sdnpdata_anlgOutSelect(point, &v);
}

// Whether an operate may carry out its controls: the status every control then gets instead.
u8 OperateAllowed(SdnpSession& s, u8 seq, const u8* objects, u16 len) {
  const bool match = s.sel.armed && seq == ((s.sel.seq + 1) & kAcSeq) && len == s.sel.len &&
                     std::memcmp(objects, s.sel.objects, len) == 0;
  if (!match) return kDnpCtlNoSelect;
  if (tmwtarg_getMSTime() - s.sel.at > s.cfg.selectTimeout) return kDnpCtlTimeout;
  return kDnpCtlSuccess;
}

}  // namespace

u16 dnp_control(SdnpSession& s, u8 fc, u8 seq, DnpRequestParser& ps, DnpWriter& w) {
  if (const u16 bits = Check(ps)) return bits;
  const u8* objects = ps.p;
  const u16 len = u16(ps.left);
  if (!w.fits(len)) return kIinParamError;  // the echo would not fit a response
  u8* echo = w.take(len);
  std::memcpy(echo, objects, len);

  const bool select = fc == kFcSelect;
  const u8 refused = fc == kFcOperate ? OperateAllowed(s, seq, objects, len) : u8(kDnpCtlSuccess);
  s.sel.armed = false;
  u16 iin2 = 0;
  bool all_ok = true;
  u32 done = 0;
  DnpObjHeader h, mask;
  for (DnpParse r; (r = dnp_request_next(ps, ControlSize, h)) == kParseOk;) {
    if (h.group == 12 && h.variation == 2) dnp_request_next(ps, ControlSize, mask);
    for (u32 i = 0; i < h.count; ++i) {
      u8 status = refused;
      if (status == kDnpCtlSuccess)
        status = ++done > s.cfg.maxControlsPerRequest ? u8(kDnpCtlTooManyObjs) : u8(One(s, !select, h, i, &mask, iin2));
      echo[(h.data - objects) + i * (h.prefix + h.size) + h.prefix + StatusAt(h)] = status;
      all_ok &= status == kDnpCtlSuccess;
    }
  }
  if (select && all_ok) {
    s.sel.armed = true;
    s.sel.seq = seq;
    s.sel.at = tmwtarg_getMSTime();
    s.sel.len = len;
    std::memcpy(s.sel.objects, objects, len);
  }
  return iin2;
}

u16 dnp_freeze(SdnpSession& s, DnpRequestParser& ps, bool clear) {
  DnpObjHeader h;
  DnpRequestParser check = ps;
  for (DnpParse r; (r = dnp_request_next(check, nullptr, h)) != kParseEnd;) {
    if (r != kParseOk) return kIinParamError;
    if (h.group != 20 || !kDnpStack.kinds[kKindCntr]) return kIinObjUnknown;
  }
  const u16 n = sdnpdata_binCntrQuantity(s.db);
  u16 iin2 = 0;
  auto freeze = [&](u32 idx) {
    void* point = idx < n ? sdnpdata_binCntrGetPoint(s.db, u16(idx)) : nullptr;
    if (!point || !sdnpdata_binCntrFreeze(&s, u16(idx), point, clear)) iin2 |= kIinParamError;
  };
  while (dnp_request_next(ps, nullptr, h) == kParseOk) {
    // Every counter, a range, the first `count` counters, or a list of them.
    const u32 first = h.ranged ? h.start : 0, count = h.all ? n : h.count;
    for (u32 i = 0; i < count; ++i) freeze(h.prefix ? h.index(i) : first + i);
  }
  dnp_events_scan(s, kKindFrzCntr);  // the frozen values are reported as events at once
  return iin2;
}
