// Device attributes (group 0): reads of one attribute, of all of a point's attributes and of their
// list, and writes of the attributes the database lets the master change. Each attribute goes as
// {data type, length, value} behind a start-stop header naming its attribute point.
#include <cmath>
#include <cstring>

#include "dnp3/stack/dnp_appl.h"
#include "dnp3/stack/sdnpdata.h"

namespace {

// Integers go in `length` bytes (1 to 4), little-endian, two's complement for signed ones.
u8 IntLength(u8 length) { return length >= 1 && length <= 4 ? length : 4; }

// Bytes the value takes on the wire, without type and length.
int ValueSize(const DnpAttrValue& v) {
  switch (v.type) {
    case kDnpAttrUint:
    case kDnpAttrInt:
      return IntLength(v.length);
    case kDnpAttrFlt:
      return v.length == 4 ? 4 : 8;
    default:
      return v.length;
  }
}

void PutValue(const DnpAttrValue& v, u8* out) {
  switch (v.type) {
    case kDnpAttrUint:
    case kDnpAttrInt: {
      const double d = std::isfinite(v.num) ? v.num : 0;
      const i64 n = d >= 4294967295.0 ? 4294967295LL : d <= -2147483648.0 ? -2147483648LL : i64(d);
      const u32 bits = u32(n);
      for (int i = 0; i < IntLength(v.length); ++i) out[i] = u8(bits >> (8 * i));
      break;
    }
    case kDnpAttrFlt:
      if (v.length == 4) {
        const float f = float(v.num);
        u32 bits;
        std::memcpy(&bits, &f, 4);
        DnpPut32(out, bits);
      } else {
        u64 bits;
        std::memcpy(&bits, &v.num, 8);
        DnpPut32(out, u32(bits));
        DnpPut32(out + 4, u32(bits >> 32));
      }
      break;
    default:
      std::memcpy(out, v.text, v.length);
  }
}

void PutHeader(DnpWriter& w, u8 variation, u16 point) {
  w.put8(0);
  w.put8(variation);
  if (point > 0xFF) {
    w.put8(kQualStartStop16);
    w.put16(point);
    w.put16(point);
  } else {
    w.put8(kQualStartStop8);
    w.put8(u8(point));
    w.put8(u8(point));
  }
}

int HeaderSize(u16 point) { return point > 0xFF ? 7 : 5; }

// One attribute with its header; false when it does not fit.
bool PutAttribute(DnpWriter& w, u16 point, u8 variation, void* attr) {
  DnpAttrValue v;
  if (!sdnpdata_deviceAttrRead(attr, &v)) return true;  // nothing to send for it
  const int size = ValueSize(v);
  if (!w.fits(HeaderSize(point) + 2 + size)) return false;
  PutHeader(w, variation, point);
  w.put8(v.type);
  w.put8(u8(size));
  PutValue(v, w.take(size));
  return true;
}

// The list of the point's variations with their properties (type 254, two bytes per entry).
bool PutList(DnpWriter& w, u16 point, void* set) {
  u8 pairs[254];
  int n = 0;
  u8 var = 0, prop = 0;
  while (n + 2 <= int(sizeof pairs) && sdnpdata_deviceAttrNext(set, var, &var, &prop)) {
    pairs[n++] = var;
    pairs[n++] = prop;
  }
  if (!w.fits(HeaderSize(point) + 2 + n)) return false;
  PutHeader(w, kDnpAttrList, point);
  w.put8(kDnpAttrListType);
  w.put8(u8(n));
  std::memcpy(w.take(n), pairs, std::size_t(n));
  return true;
}

// Every attribute of the set from number `cursor` on (counting in the set's order).
bool PutAll(DnpWriter& w, u16 point, void* set, u32& cursor) {
  u8 var = 0, prop = 0;
  for (u32 i = 0; sdnpdata_deviceAttrNext(set, var, &var, &prop); ++i) {
    if (i < cursor) continue;
    void* attr = sdnpdata_deviceAttrGetVar(set, var);
    if (attr && !PutAttribute(w, point, var, attr)) return false;
    cursor = i + 1;
  }
  return true;
}

// A value the master sent: {type, length, value}; false when it is malformed.
bool TakeValue(DnpRequestParser& ps, DnpAttrValue& v) {
  if (ps.left < 2) return false;
  v.type = ps.p[0];
  v.length = ps.p[1];
  if (ps.left - 2 < v.length) return false;
  const u8* d = ps.p + 2;
  ps.p += 2 + v.length;
  ps.left -= 2u + v.length;
  switch (v.type) {
    case kDnpAttrUint:
    case kDnpAttrInt: {
      if (v.length < 1 || v.length > 4) return false;
      u32 u = 0;
      for (int i = v.length - 1; i >= 0; --i) u = u << 8 | d[i];
      const int shift = 32 - 8 * v.length;
      v.num = v.type == kDnpAttrUint ? double(u) : double(i32(u << shift) >> shift);
      return true;
    }
    case kDnpAttrFlt:
      if (v.length == 4) {
        float f;
        const u32 bits = DnpGet32(d);
        std::memcpy(&f, &bits, 4);
        v.num = f;
      } else if (v.length == 8) {
        const u64 bits = DnpGet32(d) | u64(DnpGet32(d + 4)) << 32;
        std::memcpy(&v.num, &bits, 8);
      } else {
        return false;
      }
      return true;
    case kDnpAttrVstr:
    case kDnpAttrOstr:
    case kDnpAttrBstr:
      std::memcpy(v.text, d, v.length);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool dnp_attr_read(SdnpSession& s, DnpWriter& w, const DnpObjHeader& h, u32& cursor, u16& iin2) {
  if (!h.all && !h.ranged && !h.prefix) {
    iin2 |= kIinParamError;
    return true;
  }
  const u32 n = h.all ? 1 : h.count;
  // One point at a time: `cursor` counts the attributes of the point in progress, the points
  // before it are done (kept in the high half).
  for (u32 i = cursor >> 16; i < n; ++i, cursor = i << 16) {
    const u32 p = h.all ? 0 : h.prefix ? h.index(i) : h.start + i;
    void* set = p <= 0xFFFF ? sdnpdata_deviceAttrGetPoint(s.db, u16(p)) : nullptr;
    if (!set) {
      iin2 |= kIinParamError;
      continue;
    }
    if (h.variation == kDnpAttrList) {
      if (!PutList(w, u16(p), set)) return false;
    } else if (h.variation == kDnpAttrAll || h.variation == 0) {
      u32 at = cursor & 0xFFFF;
      const bool done = PutAll(w, u16(p), set, at);
      cursor = (i << 16) | at;
      if (!done) return false;
    } else if (void* attr = sdnpdata_deviceAttrGetVar(set, h.variation)) {
      if (!PutAttribute(w, u16(p), h.variation, attr)) return false;
    } else {
      iin2 |= kIinObjUnknown;
    }
  }
  return true;
}

u16 dnp_attr_write(SdnpSession& s, const DnpObjHeader& h, DnpRequestParser& ps) {
  // Start-stop headers only: behind an index prefix each value's size is its own.
  if (!h.ranged || h.variation == kDnpAttrAll || h.variation == kDnpAttrList) return kIinParamError;
  for (u32 i = 0; i < h.count; ++i) {
    const u32 p = h.start + i;
    DnpAttrValue v;
    if (!TakeValue(ps, v)) return kIinParamError;
    void* set = sdnpdata_deviceAttrGetPoint(s.db, u16(p));
    if (!set) return kIinParamError;
    void* attr = sdnpdata_deviceAttrGetVar(set, h.variation);
    if (!attr) return kIinObjUnknown;
    if (!sdnpdata_deviceAttrWrite(attr, &v)) return kIinParamError;
  }
  return 0;
}
