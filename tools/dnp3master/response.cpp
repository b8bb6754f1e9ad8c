/*
 * Decodes the bytes of one outstation fragment into a header and object blocks with their points,
 * and prints them as text lines. ParseResponse takes the four header bytes and hands the rest to
 * ParseObjects, which moves a single cursor from object header to object header. The qualifier
 * gives the count and the index width, then group and variation pick either a row of kLayouts,
 * decoded by DecodeObject, or a decoder function from kVarLayouts. A fault stops the walk, since
 * the next header cannot be found without the size of what precedes it; blocks already finished
 * stay in the response. Block order matters, because a common time applies to the relative times
 * after it.
 */
#include "tools/dnp3master/response.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/dnp3master/request.h"

namespace dnp3m {

namespace {

// What a fixed-size object holds, in wire order: flags or status, the control block's code, count
// and times, the value, a time, an interval, units, a status after the value.
enum class Val : u8 { None, Bit, S16, S32, U16, U32, F32, F64 };
// kStateInFlags and kCto take no bytes of their own: they tell DecodeObject what to do with the
// flags and the time it has read. The two status bits differ in place, kStatus before the value
// and kStatusLast after it.
constexpr u16 kFlags = 0x01, kStatus = 0x02, kTime48 = 0x04, kTime16 = 0x08, kInterval = 0x10, kUnits = 0x20,
              kStateInFlags = 0x40, kCto = 0x80, kCrob = 0x100, kStatusLast = 0x200;

// ObjectSize and DecodeObject both work from `fields` and `value`, so a new bit or value type must
// be handled in both, or the cursor in ParseObjects drifts from the data.
struct Layout {
  u8 group;
  u8 variation;
  Val value;
  u16 fields;
};

// kB includes kFlags because DecodeObject dereferences the flags it has just read to get the
// state.
constexpr u16 kF = kFlags, kB = kFlags | kStateInFlags, kT = kTime48, kS = kStatusLast;

// The objects an outstation sends that the master decodes. Deprecated delta counters are left out.
constexpr Layout kLayouts[] = {
    {1, 1, Val::Bit, 0}, {1, 2, Val::None, kB},
    {2, 1, Val::None, kB}, {2, 2, Val::None, kB | kT}, {2, 3, Val::None, kB | kTime16},
    {10, 1, Val::Bit, 0}, {10, 2, Val::None, kB},
    {12, 1, Val::None, kCrob | kS}, {12, 2, Val::None, kCrob | kS}, {12, 3, Val::Bit, 0},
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
    {41, 1, Val::S32, kS}, {41, 2, Val::S16, kS}, {41, 3, Val::F32, kS}, {41, 4, Val::F64, kS},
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

// A null result ends the decoding in ParseObjects, as an object without a row has no known size to
// skip.
const Layout* FindLayout(u8 group, u8 variation) {
  for (const Layout& l : kLayouts)
    if (l.group == group && l.variation == variation) return &l;
  return nullptr;
}

// Bit gives 0 like None: packed bits share bytes, so ParseObjects measures them itself, eight to a
// byte.
size_t ValueSize(Val v) {
  switch (v) {
    case Val::S16: case Val::U16: return 2;
    case Val::S32: case Val::U32: case Val::F32: return 4;
    case Val::F64: return 8;
    default: return 0;
  }
}

// For example g2v2 is flags and a 48-bit time, 1 + 6 = 7 bytes, and g12v1 is the control block and
// its status, 10 + 1 = 11 bytes.
size_t ObjectSize(const Layout& l) {
  return ((l.fields & (kFlags | kStatus)) ? 1 : 0) + ((l.fields & kCrob) ? 10 : 0) + ValueSize(l.value) +
         ((l.fields & kTime48) ? 6 : 0) + ((l.fields & kTime16) ? 2 : 0) + ((l.fields & kInterval) ? 4 : 0) +
         ((l.fields & kUnits) ? 1 : 0) + ((l.fields & kStatusLast) ? 1 : 0);
}

// The upper 16 bits are widened to 64 before the shift, as shifting a 32-bit value by 32 is
// undefined.
u64 Get48(const u8* p) { return LeGet32(p) | (u64(LeGet16(p + 4)) << 32); }

// A width other than 1 or 2 reads four bytes; the caller must have checked that they are there.
u32 GetLe(const u8* p, int width) {
  return width == 1 ? p[0] : width == 2 ? LeGet16(p) : LeGet32(p);
}

// Decodes one object at `p` (ObjectSize(l) bytes). `cto` is the fragment's common time of
// occurrence, if one came before; false when a relative time has none.
bool DecodeObject(const Layout& l, const u8* p, std::optional<u64>& cto, Point& pt) {
  // Each step moves `p` past what it read, so the order of these tests is the wire order. No
  // bounds are checked here: ParseObjects has compared the size of the whole block with the bytes
  // left.
  if (l.fields & kFlags) pt.flags = *p++;
  if (l.fields & kStatus) pt.status = *p++;
  if (l.fields & kCrob) {
    // One byte each for code and count, then four each for the on and off times, making the 10
    // bytes skipped below. The status that follows is read through kStatusLast.
    pt.fields = {{"code", std::to_string(p[0])}, {"count", std::to_string(p[1])},
                 {"on", std::to_string(LeGet32(p + 2))}, {"off", std::to_string(LeGet32(p + 6))}};
    p += 10;
  }
  if (l.fields & kStateInFlags) {
    pt.kind = Point::Kind::Int;
    // Flags 0x81 give the value 1, while pt.flags keeps the whole byte with the state bit still in
    // it.
    pt.integer = (*pt.flags >> 7) & 1;
  }
  switch (l.value) {
    // The cast to i16 restores the sign before widening: FF FF becomes -1 here but 65535 as U16.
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
    // With a common time of 1000 and a relative time of 250 the point gets 1250, so readers of
    // pt.time see absolute times only.
    pt.time = *cto + LeGet16(p);
    p += 2;
  }
  if (l.fields & kInterval) {
    pt.interval = LeGet32(p);
    p += 4;
  }
  if (l.fields & kUnits) pt.units = *p++;
  if (l.fields & kStatusLast) pt.status = *p;
  // The rows with kCto also have kTime48, so pt.time is set by now. The reference carries it to
  // later objects and blocks of the same fragment, until another common time replaces it.
  if (l.fields & kCto) cto = pt.time;
  return true;
}

// ---- objects whose size depends on their content ----

void Field(Point& pt, const char* key, u64 v) { pt.fields.emplace_back(key, std::to_string(v)); }
void HexField(Point& pt, const char* key, std::span<const u8> b) { pt.fields.emplace_back(key, ToHex(b)); }

// A string at an offset and size given inside the object (counted from the object's start); false
// when it lies outside the object.
bool Inner(std::span<const u8> obj, u16 offset, u16 size, std::span<const u8>& out) {
  // The sum is taken in size_t: offset 65535 and size 2 give 65537, which is compared unwrapped
  // with the object's size.
  if (size_t(offset) + size > obj.size()) return false;
  out = obj.subspan(offset, size);
  return true;
}

// Device attribute (group 0): data type, length, value. Integers of up to 4 bytes and floats of 4
// or 8 give `value`; texts, octet and bit strings `hex`; the attribute list its pairs as
// "list=VAR:PROPERTIES,...".
size_t Attribute(u8, std::span<const u8> d, Point& pt) {
  // The first test must come first, as size() - 2 would wrap around for a shorter span. `d` may
  // run on past this attribute, so only the announced length is used.
  if (d.size() < 2 || d.size() - 2 < d[1]) return 0;
  const u8 type = d[0], len = d[1];
  std::span<const u8> v = d.subspan(2, len);
  Field(pt, "type", type);
  switch (type) {
    case 2:
    case 3: {
      if (len < 1 || len > 4) return 0;
      u32 u = 0;
      // Goes from the last byte to the first because the value is little-endian: 34 12 builds
      // 0x12, then 0x1234.
      for (int i = len - 1; i >= 0; --i) u = u << 8 | v[size_t(i)];
      pt.kind = Point::Kind::Int;
      // For signed values the two shifts extend the sign from the top bit of the shortened
      // integer. A single byte FF becomes FF000000, and the arithmetic shift back by 24 gives -1.
      pt.integer = type == 2 ? std::int64_t(u) : std::int64_t(i32(u << (32 - 8 * len)) >> (32 - 8 * len));
      break;
    }
    case 4:
      if (len != 4 && len != 8) return 0;
      pt.kind = len == 4 ? Point::Kind::Float32 : Point::Kind::Float64;
      pt.real = len == 4 ? double(std::bit_cast<float>(LeGet32(v.data()))) : std::bit_cast<double>(LeGet64(v.data()));
      break;
    case 254:
    case 255: {
      // The loop reads bytes in pairs, so an odd length would take v[i + 1] past the end. The
      // bytes 01 00 05 01 give "1:0,5:1".
      if (len % 2) return 0;
      std::string list;
      for (size_t i = 0; i < len; i += 2)
        list += (i ? "," : "") + std::to_string(v[i]) + ":" + std::to_string(v[i + 1]);
      pt.fields.emplace_back("list", list);
      break;
    }
    default:
      HexField(pt, "hex", v);
  }
  // Counts the type and length bytes too, so an attribute with an empty value returns 2 and is not
  // mistaken for the 0 that marks a failure.
  return 2 + size_t(len);
}

// Octet strings (groups 110 and 111): as many bytes as the variation says.
size_t OctetString(u8 variation, std::span<const u8> d, Point& pt) {
  // The variation is the length, and kVarLayouts starts it at 1, so a return of 0 can only mean
  // too few bytes.
  if (d.size() < variation) return 0;
  HexField(pt, "hex", d.first(variation));
  return variation;
}

// File transfer objects (group 70), each exactly its free-format object.
size_t FileObject(u8 variation, std::span<const u8> d, Point& pt) {
  // Trailing texts and data run to the end of `d`, so the caller has to pass exactly one object.
  // Each successful case returns the full size, which ParseObjects compares with the announced
  // one.
  std::span<const u8> s1, s2;
  switch (variation) {
    case 2:  // authentication: user name and password (offsets and sizes), key
      // The size test stands before the Inner calls so that the offsets and sizes are read only
      // when all 12 fixed bytes exist.
      if (d.size() < 12 || !Inner(d, LeGet16(&d[0]), LeGet16(&d[2]), s1) || !Inner(d, LeGet16(&d[4]), LeGet16(&d[6]), s2))
        return 0;
      Field(pt, "key", LeGet32(&d[8]));
      HexField(pt, "user", s1);
      HexField(pt, "password", s2);
      return d.size();
    case 3:  // file command: name, time created, permissions, key, size, mode, block size, request
      if (d.size() < 26 || !Inner(d, LeGet16(&d[0]), LeGet16(&d[2]), s1)) return 0;
      pt.time = Get48(&d[4]);
      Field(pt, "permissions", LeGet16(&d[10]));
      Field(pt, "key", LeGet32(&d[12]));
      Field(pt, "size", LeGet32(&d[16]));
      Field(pt, "mode", LeGet16(&d[20]));
      Field(pt, "block", LeGet16(&d[22]));
      Field(pt, "request", LeGet16(&d[24]));
      HexField(pt, "name", s1);
      return d.size();
    case 4:  // file command status: handle, size, block size, request, status, text
      if (d.size() < 13) return 0;
      pt.status = d[12];
      Field(pt, "handle", LeGet32(&d[0]));
      Field(pt, "size", LeGet32(&d[4]));
      Field(pt, "block", LeGet16(&d[8]));
      Field(pt, "request", LeGet16(&d[10]));
      HexField(pt, "text", d.subspan(13));
      return d.size();
    case 5:  // file transport: handle, block number with the last-block bit, data
    case 6:  // file transport status: handle, block number, status, text
      // The status byte of variation 6 makes its fixed part 9 bytes instead of 8; whatever follows
      // is data or text and may be empty.
      if (d.size() < (variation == 5 ? 8u : 9u)) return 0;
      Field(pt, "handle", LeGet32(&d[0]));
      // The top bit is the last-block mark and is split off: 0x80000002 gives block 2 with last 1.
      Field(pt, "block", LeGet32(&d[4]) & 0x7FFFFFFF);
      Field(pt, "last", LeGet32(&d[4]) >> 31);
      if (variation == 6) pt.status = d[8];
      HexField(pt, variation == 5 ? "data" : "text", d.subspan(variation == 5 ? 8 : 9));
      return d.size();
    case 7:  // file descriptor: name, type, size, time created, permissions, request
      if (d.size() < 20 || !Inner(d, LeGet16(&d[0]), LeGet16(&d[2]), s1)) return 0;
      pt.time = Get48(&d[10]);
      Field(pt, "type", LeGet16(&d[4]));
      Field(pt, "size", LeGet32(&d[6]));
      Field(pt, "permissions", LeGet16(&d[16]));
      Field(pt, "request", LeGet16(&d[18]));
      HexField(pt, "name", s1);
      return d.size();
    default:
      return 0;
  }
}

// Objects of the groups whose size depends on their content: bytes taken from `d`, 0 when they
// do not decode.
struct VarLayout {
  u8 group;
  u8 first, last;  // variations
  size_t (*decode)(u8 variation, std::span<const u8> d, Point& pt);
};
// Variation 0 is left out for the octet strings because a zero length would return 0, which
// ParseObjects takes for a fault.
constexpr VarLayout kVarLayouts[] = {
    {0, 1, 255, Attribute}, {70, 2, 7, FileObject}, {110, 1, 255, OctetString}, {111, 1, 255, OctetString},
};

// Both ends of the variation range are included. ParseObjects uses this twice, to admit free
// format and to choose the decoder, and asks it before FindLayout.
const VarLayout* FindVarLayout(u8 group, u8 variation) {
  for (const VarLayout& l : kVarLayouts)
    if (l.group == group && variation >= l.first && variation <= l.last) return &l;
  return nullptr;
}

std::string Hex8(u8 v) {
  char t[8];
  snprintf(t, sizeof t, "0x%02X", v);
  return t;
}

// Gives the fewest digits that read back as the same T, so the type matters: 0.1 held as a float
// prints "0.1", but widened to double it would print its rounding error too. to_chars writes no
// terminator, hence the explicit end.
template <class T>
std::string Shortest(T v) {
  char t[40];
  auto [end, ec] = std::to_chars(t, t + sizeof t, v);
  return std::string(t, end);
}

// Decodes the objects after the response header into `r`; the text of the first fault, or empty.
std::string ParseObjects(std::span<const u8> d, Response& r) {
  // Lives for one call, so a common time does not reach the next fragment.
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
    // Bits 4-6 are the prefix code and bits 0-3 the range code. Qualifier 0x28 splits into prefix
    // 2 and range 8, which gives a two-byte count and a two-byte index before each object.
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
      // Both ends are included, so 3 to 5 is three objects. The 64-bit sum matters for 0 to
      // 0xFFFFFFFF, whose count of 4294967296 does not fit in 32 bits.
      count = u64(b.stop) - b.start + 1;
    } else if (range >= 7 && range <= 9) {
      int w = kWidth[range - 7];
      // Codes 1 to 3 stand for indexes of 1, 2 and 4 bytes and 0 for none; a higher code would
      // index past kWidth.
      if (prefix > 3) return std::string(name) + ": prefix code not supported";
      prefixWidth = prefix ? kWidth[prefix - 1] : 0;
      if (d.size() - at < size_t(w)) return std::string(name) + ": count truncated";
      count = GetLe(&d[at], w);
      at += w;
    } else if (b.qualifier == 0x5B && FindVarLayout(b.group, b.variation)) {
      // Free format: a count, each object behind its 16-bit size.
      if (d.size() - at < 1) return std::string(name) + ": count truncated";
      count = d[at++];
    } else {
      return std::string(name) + ": range code not supported in a response";
    }
    // Filled for start-stop headers as well. The size checks below use the 64-bit `count`, not
    // this narrowed copy.
    b.count = u32(count);
    // The total size cannot be computed in advance here, so each object is checked as it is
    // reached. A fault drops the whole block, including points already decoded, because the block
    // is added only after the loop.
    if (const VarLayout* v = FindVarLayout(b.group, b.variation)) {
      for (u32 i = 0; i < count; ++i) {
        Point pt;
        // b.start stays 0 for the count qualifiers, so objects without a prefix are numbered from
        // 0.
        pt.index = b.start + i;
        if (prefixWidth) {
          if (d.size() - at < size_t(prefixWidth)) return std::string(name) + ": index truncated";
          pt.index = GetLe(&d[at], prefixWidth);
          at += prefixWidth;
        }
        std::span<const u8> obj = std::span(d).subspan(at);
        if (b.qualifier == 0x5B) {
          if (obj.size() < 2 || obj.size() - 2 < LeGet16(obj.data())) return std::string(name) + ": object truncated";
          // Narrows the span to the announced size, so a decoder cannot read into the next object.
          obj = obj.subspan(2, LeGet16(obj.data()));
          at += 2;
        }
        const size_t used = v->decode(b.variation, obj, pt);
        // In free format the decoder must use up the announced size exactly; leftover bytes count
        // as malformed rather than being skipped.
        if (used == 0 || (b.qualifier == 0x5B && used != obj.size())) return std::string(name) + ": object malformed";
        at += used;
        b.points.push_back(std::move(pt));
      }
      r.objects.push_back(std::move(b));
      continue;
    }
    const Layout* l = FindLayout(b.group, b.variation);
    if (!l) return std::string(name) + ": object not known to the master";
    size_t left = d.size() - at;
    if (l->value == Val::Bit) {
      if (prefixWidth) return std::string(name) + ": packed bits with index prefixes";
      // Rounds up to whole bytes: 10 bits need (10 + 7) / 8 = 2. The comparison with the bytes
      // left comes before the loop, so a huge count fails before any point is created.
      u64 need = (count + 7) / 8;
      if (need > left) return std::string(name) + ": " + std::to_string(count) + " bits need " + std::to_string(need) +
                              " bytes, " + std::to_string(left) + " left";
      for (u32 i = 0; i < count; ++i) {
        Point pt;
        pt.index = b.start + i;
        pt.kind = Point::Kind::Int;
        // The first point is in the lowest bit of the first byte; the tenth (i = 9) is bit 1 of
        // the second.
        pt.integer = (d[at + i / 8] >> (i % 8)) & 1;
        b.points.push_back(pt);
      }
      at += need;
    } else {
      // The index prefix is repeated for each object: g2v3 with a two-byte index takes 2 + 3 = 5
      // bytes, so four of them need 20. The product is 64-bit and cannot wrap for a 32-bit count.
      u64 each = prefixWidth + ObjectSize(*l);
      u64 need = count * each;
      if (need > left) return std::string(name) + ": " + std::to_string(count) + " objects need " +
                              std::to_string(need) + " bytes, " + std::to_string(left) + " left";
      for (u32 i = 0; i < count; ++i) {
        Point pt;
        pt.index = prefixWidth ? GetLe(&d[at], prefixWidth) : b.start + i;
        at += prefixWidth;
        // `cto` is shared by all blocks of the fragment, so a group 51 block must come before the
        // relative times that need it.
        if (!DecodeObject(*l, &d[at], cto, pt)) return std::string(name) + ": relative time without a common time";
        at += ObjectSize(*l);
        b.points.push_back(pt);
      }
    }
    r.objects.push_back(std::move(b));
  }
  // The empty text becomes Response::error and means that the objects were decoded to the last
  // byte.
  return {};
}

}  // namespace

std::vector<Point> ParseDescriptors(std::span<const u8> data, std::string& error) {
  std::vector<Point> out;
  // Clears what an earlier call may have left, so an empty `error` afterwards means success. On a
  // fault the descriptors decoded before it are still returned.
  error.clear();
  for (size_t at = 0; at < data.size();) {
    std::span<const u8> rest = data.subspan(at);
    if (rest.size() < 20) {
      error = "file descriptor truncated";
      break;
    }
    // A descriptor carries no total size, so its end is taken from the name: offset 20 and size 5
    // give 25 bytes. The minimum of 20 covers the fixed part and keeps the loop advancing when
    // offset and size are both 0.
    const size_t len = std::max<size_t>(20, size_t(LeGet16(&rest[0])) + LeGet16(&rest[2]));
    Point pt;
    // The length is tested first because rest.first(len) requires that many bytes.
    if (len > rest.size() || FileObject(7, rest.first(len), pt) == 0) {
      error = "file descriptor malformed";
      break;
    }
    out.push_back(std::move(pt));
    at += len;
  }
  return out;
}

// Returns the first match, or null. The pointer refers into `p`, so it is valid only while the
// point exists and its fields are unchanged.
const std::string* PointField(const Point& p, std::string_view key) {
  for (const auto& [k, v] : p.fields)
    if (k == key) return &v;
  return nullptr;
}

Response ParseResponse(std::span<const u8> fragment) {
  Response r;
  if (fragment.size() < 4) {
    r.error = "response of " + std::to_string(fragment.size()) + " bytes, shorter than its header";
    // Keeps control and function when they arrived, so the caller can still tell what the short
    // fragment was.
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
  // IIN1 fills bits 0-7 and IIN2 bits 8-15, matching the order of kNames: 0x80 and 0x02 give
  // "DEVICE_RESTART OBJECT_UNKNOWN".
  unsigned bits = iin1 | (iin2 << 8);
  for (int i = 0; i < 16; ++i)
    if (bits & (1u << i)) s += (s.empty() ? "" : " ") + std::string(kNames[i]);
  return s;
}

// Prints only what was decoded; r.error is not among the lines, so the caller has to report it.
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
    // Only the low four bits decide, as in ParseObjects; 0x5B ends in 0xB and so prints its count.
    if ((b.qualifier & 0x0F) <= 2)
      head += " start=" + std::to_string(b.start) + " stop=" + std::to_string(b.stop);
    else
      head += " count=" + std::to_string(b.count);
    lines.push_back(head);
    for (const Point& p : b.points) {
      std::string s = "point group=" + std::to_string(b.group) + " var=" + std::to_string(b.variation) +
                      " index=" + std::to_string(p.index);
      if (p.kind == Point::Kind::Int) s += " value=" + std::to_string(p.integer);
      // `real` holds a widened float, and casting it back lets Shortest print the digits of the
      // float.
      if (p.kind == Point::Kind::Float32) s += " value=" + Shortest(float(p.real));
      if (p.kind == Point::Kind::Float64) s += " value=" + Shortest(p.real);
      // These tests ask whether the optional is set, not whether it is nonzero, so flags of 0x00
      // or a time of 0 are still printed.
      if (p.flags) s += " flags=" + Hex8(*p.flags);
      if (p.status) s += " status=" + std::to_string(*p.status);
      if (p.time) s += " time=" + std::to_string(*p.time);
      if (p.interval) s += " interval=" + std::to_string(*p.interval);
      if (p.units) s += " units=" + std::to_string(*p.units);
      for (const auto& [key, value] : p.fields) s += " " + key + "=" + value;
      lines.push_back(s);
    }
  }
  return lines;
}

}  // namespace dnp3m
