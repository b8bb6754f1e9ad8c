#include "tools/dnp3master/response.h"

#include <bit>
#include <charconv>
#include <cstdio>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/dnp3master/request.h"

namespace dnp3m {

namespace {

// What an object holds, in wire order: flags or status, the value, a time, an interval, units.
enum class Val : u8 { None, Bit, S16, S32, U16, U32, F32, F64 };
constexpr u8 kFlags = 0x01, kStatus = 0x02, kTime48 = 0x04, kTime16 = 0x08, kInterval = 0x10, kUnits = 0x20,
             kStateInFlags = 0x40, kCto = 0x80;

struct Layout {
  u8 group;
  u8 variation;
  Val value;
  u8 fields;
};

constexpr u8 kF = kFlags, kB = kFlags | kStateInFlags, kT = kTime48;

// The objects an outstation sends that the master decodes. Deprecated delta counters are left out.
constexpr Layout kLayouts[] = {
    {1, 1, Val::Bit, 0}, {1, 2, Val::None, kB},
    {2, 1, Val::None, kB}, {2, 2, Val::None, kB | kT}, {2, 3, Val::None, kB | kTime16},
    {10, 1, Val::Bit, 0}, {10, 2, Val::None, kB},
    {20, 1, Val::U32, kF}, {20, 2, Val::U16, kF}, {20, 5, Val::U32, 0}, {20, 6, Val::U16, 0},
    {21, 1, Val::U32, kF}, {21, 2, Val::U16, kF}, {21, 5, Val::U32, kF | kT}, {21, 6, Val::U16, kF | kT},
    {21, 9, Val::U32, 0}, {21, 10, Val::U16, 0},
    {22, 1, Val::U32, kF}, {22, 2, Val::U16, kF}, {22, 5, Val::U32, kF | kT}, {22, 6, Val::U16, kF | kT},
    {23, 1, Val::U32, kF}, {23, 2, Val::U16, kF}, {23, 5, Val::U32, kF | kT}, {23, 6, Val::U16, kF | kT},
    {30, 1, Val::S32, kF}, {30, 2, Val::S16, kF}, {30, 3, Val::S32, 0}, {30, 4, Val::S16, 0},
    {30, 5, Val::F32, kF}, {30, 6, Val::F64, kF},
    {32, 1, Val::S32, kF}, {32, 2, Val::S16, kF}, {32, 3, Val::S32, kF | kT}, {32, 4, Val::S16, kF | kT},
    {32, 5, Val::F32, kF}, {32, 6, Val::F64, kF}, {32, 7, Val::F32, kF | kT}, {32, 8, Val::F64, kF | kT},
    {34, 1, Val::U16, 0}, {34, 2, Val::U32, 0}, {34, 3, Val::F32, 0},
    {40, 1, Val::S32, kF}, {40, 2, Val::S16, kF}, {40, 3, Val::F32, kF}, {40, 4, Val::F64, kF},
    {42, 1, Val::S32, kF}, {42, 2, Val::S16, kF}, {42, 3, Val::S32, kF | kT}, {42, 4, Val::S16, kF | kT},
    {42, 5, Val::F32, kF}, {42, 6, Val::F64, kF}, {42, 7, Val::F32, kF | kT}, {42, 8, Val::F64, kF | kT},
    {43, 1, Val::S32, kStatus}, {43, 2, Val::S16, kStatus}, {43, 3, Val::S32, kStatus | kT},
    {43, 4, Val::S16, kStatus | kT}, {43, 5, Val::F32, kStatus}, {43, 6, Val::F64, kStatus},
    {43, 7, Val::F32, kStatus | kT}, {43, 8, Val::F64, kStatus | kT},
    {50, 1, Val::None, kT}, {50, 2, Val::None, kT | kInterval}, {50, 3, Val::None, kT},
    {50, 4, Val::None, kT | kInterval | kUnits},
    {51, 1, Val::None, kT | kCto}, {51, 2, Val::None, kT | kCto},
    {52, 1, Val::U16, 0}, {52, 2, Val::U16, 0},
    {80, 1, Val::Bit, 0},
};

const Layout* FindLayout(u8 group, u8 variation) {
  for (const Layout& l : kLayouts)
    if (l.group == group && l.variation == variation) return &l;
  return nullptr;
}

size_t ValueSize(Val v) {
  switch (v) {
    case Val::S16: case Val::U16: return 2;
    case Val::S32: case Val::U32: case Val::F32: return 4;
    case Val::F64: return 8;
    default: return 0;
  }
}

size_t ObjectSize(const Layout& l) {
  return ((l.fields & (kFlags | kStatus)) ? 1 : 0) + ValueSize(l.value) + ((l.fields & kTime48) ? 6 : 0) +
         ((l.fields & kTime16) ? 2 : 0) + ((l.fields & kInterval) ? 4 : 0) + ((l.fields & kUnits) ? 1 : 0);
}

u64 Get48(const u8* p) { return LeGet32(p) | (u64(LeGet16(p + 4)) << 32); }

u32 GetLe(const u8* p, int width) {
  return width == 1 ? p[0] : width == 2 ? LeGet16(p) : LeGet32(p);
}

// Decodes one object at `p` (ObjectSize(l) bytes). `cto` is the fragment's common time of
// occurrence, if one came before; false when a relative time has none.
bool DecodeObject(const Layout& l, const u8* p, std::optional<u64>& cto, Point& pt) {
  if (l.fields & kFlags) pt.flags = *p++;
  if (l.fields & kStatus) pt.status = *p++;
  if (l.fields & kStateInFlags) {
    pt.kind = Point::Kind::Int;
    pt.integer = (*pt.flags >> 7) & 1;
  }
  switch (l.value) {
    case Val::S16: pt.kind = Point::Kind::Int; pt.integer = i16(LeGet16(p)); break;
    case Val::U16: pt.kind = Point::Kind::Int; pt.integer = LeGet16(p); break;
    case Val::S32: pt.kind = Point::Kind::Int; pt.integer = i32(LeGet32(p)); break;
    case Val::U32: pt.kind = Point::Kind::Int; pt.integer = LeGet32(p); break;
    case Val::F32: pt.kind = Point::Kind::Float32; pt.real = std::bit_cast<float>(LeGet32(p)); break;
    case Val::F64: pt.kind = Point::Kind::Float64; pt.real = std::bit_cast<double>(LeGet64(p)); break;
    default: break;
  }
  p += ValueSize(l.value);
  if (l.fields & kTime48) {
    pt.time = Get48(p);
    p += 6;
  }
  if (l.fields & kTime16) {
    if (!cto) return false;
    pt.time = *cto + LeGet16(p);
    p += 2;
  }
  if (l.fields & kInterval) {
    pt.interval = LeGet32(p);
    p += 4;
  }
  if (l.fields & kUnits) pt.units = *p;
  if (l.fields & kCto) cto = pt.time;
  return true;
}

std::string Hex8(u8 v) {
  char t[8];
  snprintf(t, sizeof t, "0x%02X", v);
  return t;
}

template <class T>
std::string Shortest(T v) {
  char t[40];
  auto [end, ec] = std::to_chars(t, t + sizeof t, v);
  return std::string(t, end);
}

// Decodes the objects after the response header into `r`; the text of the first fault, or empty.
std::string ParseObjects(std::span<const u8> d, Response& r) {
  std::optional<u64> cto;
  size_t at = 0;
  while (at < d.size()) {
    if (d.size() - at < 3) return "object header truncated";
    ObjectBlock b;
    b.group = d[at];
    b.variation = d[at + 1];
    b.qualifier = d[at + 2];
    at += 3;
    char name[40];
    snprintf(name, sizeof name, "g%uv%u qualifier %s", b.group, b.variation, Hex8(b.qualifier).c_str());
    u8 prefix = (b.qualifier >> 4) & 0x07, range = b.qualifier & 0x0F;
    if (b.qualifier & 0x80) return std::string(name) + ": reserved qualifier bit set";
    static constexpr int kWidth[] = {1, 2, 4};
    u64 count = 0;
    int prefixWidth = 0;
    if (range <= 2) {
      int w = kWidth[range];
      if (prefix != 0) return std::string(name) + ": start-stop range with a prefix";
      if (d.size() - at < size_t(2 * w)) return std::string(name) + ": range truncated";
      b.start = GetLe(&d[at], w);
      b.stop = GetLe(&d[at + w], w);
      at += 2 * w;
      if (b.start > b.stop) return std::string(name) + ": start above stop";
      count = u64(b.stop) - b.start + 1;
    } else if (range >= 7 && range <= 9) {
      int w = kWidth[range - 7];
      if (prefix > 3) return std::string(name) + ": prefix code not supported";
      prefixWidth = prefix ? kWidth[prefix - 1] : 0;
      if (d.size() - at < size_t(w)) return std::string(name) + ": count truncated";
      count = GetLe(&d[at], w);
      at += w;
    } else {
      return std::string(name) + ": range code not supported in a response";
    }
    const Layout* l = FindLayout(b.group, b.variation);
    if (!l) return std::string(name) + ": object not known to the master";
    b.count = u32(count);
    size_t left = d.size() - at;
    if (l->value == Val::Bit) {
      if (prefixWidth) return std::string(name) + ": packed bits with index prefixes";
      u64 need = (count + 7) / 8;
      if (need > left) return std::string(name) + ": " + std::to_string(count) + " bits need " + std::to_string(need) +
                              " bytes, " + std::to_string(left) + " left";
      for (u32 i = 0; i < count; ++i) {
        Point pt;
        pt.index = b.start + i;
        pt.kind = Point::Kind::Int;
        pt.integer = (d[at + i / 8] >> (i % 8)) & 1;
        b.points.push_back(pt);
      }
      at += need;
    } else {
      u64 each = prefixWidth + ObjectSize(*l);
      u64 need = count * each;
      if (need > left) return std::string(name) + ": " + std::to_string(count) + " objects need " +
                              std::to_string(need) + " bytes, " + std::to_string(left) + " left";
      for (u32 i = 0; i < count; ++i) {
        Point pt;
        pt.index = prefixWidth ? GetLe(&d[at], prefixWidth) : b.start + i;
        at += prefixWidth;
        if (!DecodeObject(*l, &d[at], cto, pt)) return std::string(name) + ": relative time without a common time";
        at += ObjectSize(*l);
        b.points.push_back(pt);
      }
    }
    r.objects.push_back(std::move(b));
  }
  return {};
}

}  // namespace

Response ParseResponse(std::span<const u8> fragment) {
  Response r;
  if (fragment.size() < 4) {
    r.error = "response of " + std::to_string(fragment.size()) + " bytes, shorter than its header";
    if (fragment.size() >= 2) {
      r.control = fragment[0];
      r.func = fragment[1];
    }
    return r;
  }
  r.control = fragment[0];
  r.func = fragment[1];
  r.iin1 = fragment[2];
  r.iin2 = fragment[3];
  r.error = ParseObjects(fragment.subspan(4), r);
  return r;
}

std::string IinNames(u8 iin1, u8 iin2) {
  static constexpr const char* kNames[16] = {
      "BROADCAST",         "CLASS_1_EVENTS",    "CLASS_2_EVENTS",  "CLASS_3_EVENTS",
      "NEED_TIME",         "LOCAL_CONTROL",     "DEVICE_TROUBLE",  "DEVICE_RESTART",
      "NO_FUNC_CODE_SUPPORT", "OBJECT_UNKNOWN", "PARAMETER_ERROR", "EVENT_BUFFER_OVERFLOW",
      "ALREADY_EXECUTING", "CONFIG_CORRUPT",    "RESERVED_2",      "RESERVED_1"};
  std::string s;
  unsigned bits = iin1 | (iin2 << 8);
  for (int i = 0; i < 16; ++i)
    if (bits & (1u << i)) s += (s.empty() ? "" : " ") + std::string(kNames[i]);
  return s;
}

std::vector<std::string> FormatResponse(const Response& r) {
  std::vector<std::string> lines;
  char t[160];
  snprintf(t, sizeof t, "%s func=%u seq=%u fir=%d fin=%d con=%d uns=%d iin1=%s iin2=%s",
           r.func == kFcUnsolicitedResponse ? "unsolicited" : "response", r.func, r.control & kAppSeqMask,
           !!(r.control & kAppFir), !!(r.control & kAppFin), !!(r.control & kAppCon), !!(r.control & kAppUns),
           Hex8(r.iin1).c_str(), Hex8(r.iin2).c_str());
  lines.push_back(t);
  if (r.iin1 || r.iin2) lines.push_back("iin " + IinNames(r.iin1, r.iin2));
  for (const ObjectBlock& b : r.objects) {
    std::string head = "object group=" + std::to_string(b.group) + " var=" + std::to_string(b.variation) +
                       " qual=" + Hex8(b.qualifier);
    if ((b.qualifier & 0x0F) <= 2)
      head += " start=" + std::to_string(b.start) + " stop=" + std::to_string(b.stop);
    else
      head += " count=" + std::to_string(b.count);
    lines.push_back(head);
    for (const Point& p : b.points) {
      std::string s = "point group=" + std::to_string(b.group) + " var=" + std::to_string(b.variation) +
                      " index=" + std::to_string(p.index);
      if (p.kind == Point::Kind::Int) s += " value=" + std::to_string(p.integer);
      if (p.kind == Point::Kind::Float32) s += " value=" + Shortest(float(p.real));
      if (p.kind == Point::Kind::Float64) s += " value=" + Shortest(p.real);
      if (p.flags) s += " flags=" + Hex8(*p.flags);
      if (p.status) s += " status=" + std::to_string(*p.status);
      if (p.time) s += " time=" + std::to_string(*p.time);
      if (p.interval) s += " interval=" + std::to_string(*p.interval);
      if (p.units) s += " units=" + std::to_string(*p.units);
      lines.push_back(s);
    }
  }
  return lines;
}

}  // namespace dnp3m
