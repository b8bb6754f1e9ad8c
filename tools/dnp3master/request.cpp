/*
 * Builds the object bytes that follow the function code in a request. ParseRequestObject and
 * ParseControl split a text argument at its colons, check the fields and pick the narrowest
 * qualifier that holds the numbers; PutObjectHeader then writes group, variation, qualifier and
 * range. The file functions pack fixed little-endian fields, append their names or data, and wrap
 * the result with FreeFormat. The parsers return false with a message in `error`, and clear it on
 * success.
 */
#include "tools/dnp3master/request.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>

#include "lzs/mem/lzs_byteorder.h"

namespace dnp3m {

namespace {
constexpr u8 kGroupClass = 60, kGroupTime = 50, kGroupIin = 80;
constexpr u8 kIinDeviceRestart = 7;

// Width in bytes of the range fields (start/stop or count) of a request qualifier, 0 for 0x06.
int RangeWidth(u8 q) {
  switch (q) {
    case 0x00: case 0x07: case 0x17: return 1;
    case 0x01: case 0x08: case 0x28: return 2;
    case 0x02: case 0x09: case 0x39: return 4;
    // Covers 0x06 and unsupported qualifiers alike; RangeKind tells them apart by testing 0x06
    // first.
    default: return 0;
  }
}

// What a qualifier's range fields are: 0 none (all objects), 1 start and stop, 2 a count, 3 a count
// with index prefixes; -1 for a qualifier the master does not send.
int RangeKind(u8 q) {
  if (q == 0x06) return 0;
  int w = RangeWidth(q);
  return w == 0 ? -1 : q <= 0x02 ? 1 : q <= 0x09 ? 2 : 3;
}

// Width 4 is tested first because shifting a 32-bit 1 by 32 bits is undefined. Width 1 accepts up
// to 255, width 2 up to 65535.
bool Fits(u32 v, int width) { return width == 4 || v < (1u << (8 * width)); }

void PutLe(Bytes& out, u32 v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(u8(v >> (8 * i)));
}

// Takes the whole string as a decimal number or fails: "12x", a sign, an empty string and a value
// beyond 32 bits are all refused.
bool Number(std::string_view s, u32& v) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

// The fields of an argument separated by colons.
std::vector<std::string_view> Fields(std::string_view text) {
  // Empty fields are kept, so "a::b" gives three and an empty text gives one; element 0 therefore
  // exists for any input. The views point into `text`, which has to outlive them.
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    size_t colon = text.find(':', at);
    out.push_back(text.substr(at, colon == text.npos ? text.npos : colon - at));
    if (colon == text.npos) return out;
    at = colon + 1;
  }
}

// The qualifier of the range's kind whose fields are the smallest that hold `largest`; `q1` is the
// one with 1-byte fields.
u8 Smallest(u8 q1, u32 largest) {
  // The prefixed qualifiers are not consecutive and need their own list. The others are, so a
  // wider one is q1 + 1 or q1 + 2: 300 with 0x07 gives 0x08.
  if (q1 == 0x17) return largest <= 0xFF ? 0x17 : largest <= 0xFFFF ? 0x28 : 0x39;
  return largest <= 0xFF ? q1 : largest <= 0xFFFF ? u8(q1 + 1) : u8(q1 + 2);
}
}  // namespace

bool ParseControl(std::string_view text, Bytes& out, std::string& error) {
  const std::vector<std::string_view> p = Fields(text);
  // Set in advance so that each early return below carries the message. `out` is appended to only
  // after the checks of a branch, so a refused argument leaves it unchanged.
  error = "bad control '" + std::string(text) + "'";
  auto hex8 = [](std::string_view s, u32& v) {
    // Base 16 in from_chars takes no prefix: "41" is read as 65, while "0x41" stops at the x and
    // is refused.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && v <= 0xFF;
  };
  // Code, count, on-time, off-time and status 0 from p[from] on.
  auto block = [&](size_t from, Bytes& b) {
    // Trailing fields may be left out and keep these defaults; a field beyond the fourth is an
    // error.
    u32 code = 0, count = 1, on = 0, off = 0;
    if (p.size() <= from || p.size() > from + 4 || !hex8(p[from], code)) return false;
    if (p.size() > from + 1 && (!Number(p[from + 1], count) || count > 0xFF)) return false;
    if (p.size() > from + 2 && !Number(p[from + 2], on)) return false;
    if (p.size() > from + 3 && !Number(p[from + 3], off)) return false;
    b.push_back(u8(code));
    b.push_back(u8(count));
    PutLe(b, on, 4);
    PutLe(b, off, 4);
    b.push_back(0);
    return true;
  };
  u32 index = 0;
  if (p[0] == "crob") {
    Bytes b;
    if (p.size() < 3 || !Number(p[1], index) || index > 0xFFFF || !block(2, b)) return false;
    // The header ends with the index prefix, so the control block can follow it directly. Index
    // 300 gives qualifier 0x28, with both the count 1 and the index in 2 bytes.
    RequestObject o{12, 1, Smallest(0x17, index), 0, 0, 0, {index}};
    PutObjectHeader(out, o);
    out.insert(out.end(), b.begin(), b.end());
  } else if (p[0] == "pattern") {
    u32 first = 0, last = 0;
    const size_t dash = p.size() > 1 ? p[1].find('-') : std::string_view::npos;
    std::optional<Bytes> mask = p.size() > 2 ? ParseHex(p[2]) : std::nullopt;
    Bytes b;
    // The mask has one bit for each point: 3 to 12 needs (12 - 3) / 8 + 1 = 2 bytes. first > last
    // is ruled out before the subtraction, which would otherwise wrap.
    if (dash == std::string_view::npos || !Number(p[1].substr(0, dash), first) ||
        !Number(p[1].substr(dash + 1), last) || first > last || last > 0xFFFF || !mask ||
        mask->size() != (last - first) / 8 + 1 || !block(3, b))
      return false;
    // Two objects go out in this order: the single control block, then the mask that says which
    // points of the range it applies to.
    out.insert(out.end(), {12, 2, 0x07, 1});
    out.insert(out.end(), b.begin(), b.end());
    RequestObject m{12, 3, Smallest(0x00, last), first, last, 0, {}};
    PutObjectHeader(out, m);
    out.insert(out.end(), mask->begin(), mask->end());
  } else if (p[0] == "ao") {
    u32 var = 0;
    if (p.size() != 4 || !Number(p[1], var) || var < 1 || var > 4 || !Number(p[2], index) || index > 0xFFFF)
      return false;
    const std::string value(p[3]);
    char* end = nullptr;
    const double v = strtod(value.c_str(), &end);
    // strtod stops at the first character it can't use, so anything left over makes the value
    // invalid.
    if (value.empty() || *end) return false;
    RequestObject o{12, 1, Smallest(0x17, index), 0, 0, 0, {index}};
    o.group = 41;
    o.variation = u8(var);
    PutObjectHeader(out, o);
    // The variation sets the form of the value: 32-bit integer, 16-bit integer, float or double.
    // The integer forms drop the fraction, so 2.9 is sent as 2.
    if (var == 1) PutLe(out, u32(i32(v)), 4);
    if (var == 2) PutLe(out, u32(u16(i16(v))), 2);
    if (var == 3) PutLe(out, std::bit_cast<u32>(float(v)), 4);
    if (var == 4) {
      // PutLe takes 32 bits at a time; low half before high half gives the 8 bytes in
      // little-endian order.
      const u64 bits = std::bit_cast<u64>(v);
      PutLe(out, u32(bits), 4);
      PutLe(out, u32(bits >> 32), 4);
    }
    out.push_back(0);
  } else {
    return false;
  }
  error.clear();
  return true;
}

Bytes AttributeRead(u8 variation) { return {0, variation, 0x00, 0, 0}; }

Bytes AttributeWrite(u8 variation, u8 type, std::span<const u8> value) {
  // The value's size has one byte here, so a value may have at most 255 bytes.
  Bytes out{0, variation, 0x00, 0, 0, type, u8(value.size())};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes OctetStringWrite(u16 index, std::span<const u8> text) {
  Bytes out;
  // The variation carries the text's length, so 5 bytes of text become group 110 variation 5, and
  // the length has to fit one byte.
  RequestObject o{110, u8(text.size()), Smallest(0x17, index), 0, 0, 0, {index}};
  PutObjectHeader(out, o);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

namespace {
// One free-format object of group 70: {70, variation, 0x5B, count 1, size, object}.
Bytes FreeFormat(u8 variation, const Bytes& obj) {
  Bytes out{70, variation, 0x5B, 1};
  // Counts the object alone, without this header, in 2 bytes.
  PutLe(out, u32(obj.size()), 2);
  out.insert(out.end(), obj.begin(), obj.end());
  return out;
}

void Append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
}  // namespace

Bytes FileAuthentication(std::string_view user, std::string_view password) {
  // Size of the fields ahead of the strings (four of 2 bytes and one of 4), and so the offset of
  // the user name. The password's offset follows from it: a 5-byte user name puts it at 17. Adding
  // a field means changing this number.
  constexpr u16 kFixed = 12;
  Bytes obj;
  PutLe(obj, kFixed, 2);
  PutLe(obj, u32(user.size()), 2);
  PutLe(obj, u32(kFixed + user.size()), 2);
  PutLe(obj, u32(password.size()), 2);
  PutLe(obj, 0, 4);  // the key comes back in the response
  Append(obj, user);
  Append(obj, password);
  return FreeFormat(2, obj);
}

Bytes FileCommand(std::string_view name, u16 mode, u16 block_size, u16 request, u32 key, u16 permissions) {
  // The fields before the name add up to this, and it is also the name's offset; both have to
  // change together.
  constexpr u16 kFixed = 26;
  Bytes obj;
  PutLe(obj, kFixed, 2);
  PutLe(obj, u32(name.size()), 2);
  // The time takes 6 bytes, written as 4 and 2 because PutLe handles at most 32 bits.
  PutLe(obj, 0, 4);  // time of creation: none
  PutLe(obj, 0, 2);
  PutLe(obj, permissions, 2);
  PutLe(obj, key, 4);
  PutLe(obj, 0, 4);  // file size: not known before writing
  PutLe(obj, mode, 2);
  PutLe(obj, block_size, 2);
  PutLe(obj, request, 2);
  Append(obj, name);
  return FreeFormat(3, obj);
}

Bytes FileCommandStatus(u32 handle, u16 request) {
  Bytes obj;
  PutLe(obj, handle, 4);
  PutLe(obj, 0, 4);  // size
  PutLe(obj, 0, 2);  // block size
  PutLe(obj, request, 2);
  obj.push_back(0);  // status
  return FreeFormat(4, obj);
}

Bytes FileTransport(u32 handle, u32 block, bool last, std::span<const u8> data) {
  Bytes obj;
  PutLe(obj, handle, 4);
  // The top bit marks the last block and leaves 31 bits for the number: block 2 sent as the last
  // is 0x80000002.
  PutLe(obj, block | (last ? 0x80000000u : 0), 4);
  obj.insert(obj.end(), data.begin(), data.end());
  return FreeFormat(5, obj);
}

Bytes FileDescriptor(std::string_view name, u16 request) {
  // Again both the length of the fields before the name and the name's offset.
  constexpr u16 kFixed = 20;
  Bytes obj;
  PutLe(obj, kFixed, 2);
  PutLe(obj, u32(name.size()), 2);
  PutLe(obj, 0, 2);  // type
  PutLe(obj, 0, 4);  // size
  PutLe(obj, 0, 4);  // time of creation
  PutLe(obj, 0, 2);
  PutLe(obj, 0, 2);  // permissions
  PutLe(obj, request, 2);
  Append(obj, name);
  return FreeFormat(7, obj);
}

bool ExpectsResponse(u8 func) {
  switch (func) {
    case kFcConfirm: case 6: case 8: case 10: case 12: return false;
    // Unlisted codes count as expecting an answer, so Exchange waits for one and reports a timeout
    // if none comes.
    default: return true;
  }
}

bool PutObjectHeader(Bytes& out, const RequestObject& s) {
  u8 q = s.qualifier;
  int w = RangeWidth(q);
  // Collected apart from `out`, so that a value that doesn't fit returns false without leaving
  // half a header behind.
  Bytes h{s.group, s.variation, q};
  switch (q) {
    case 0x06:
      break;
    case 0x00: case 0x01: case 0x02:
      if (!Fits(s.start, w) || !Fits(s.stop, w)) return false;
      PutLe(h, s.start, w);
      PutLe(h, s.stop, w);
      break;
    case 0x07: case 0x08: case 0x09:
      if (!Fits(s.count, w)) return false;
      PutLe(h, s.count, w);
      break;
    case 0x17: case 0x28: case 0x39:
      // Count and prefixes share one width, so 300 indexes fail under 0x17 even if each index is
      // below 256.
      if (!Fits(u32(s.indexes.size()), w)) return false;
      PutLe(h, u32(s.indexes.size()), w);
      for (u32 i : s.indexes) {
        if (!Fits(i, w)) return false;
        PutLe(h, i, w);
      }
      break;
    default:
      return false;
  }
  out.insert(out.end(), h.begin(), h.end());
  return true;
}

bool ParseRequestObject(std::string_view text, RequestObject& obj, std::string& error) {
  const std::vector<std::string_view> parts = Fields(text);
  // Clears what an earlier call left, above all the indexes, which are appended to below.
  obj = RequestObject{};
  u32 g = 0, v = 0;
  if (parts.size() < 2 || parts.size() > 4 || !Number(parts[0], g) || !Number(parts[1], v) || g > 255 || v > 255) {
    error = "object '" + std::string(text) + "' is not GROUP:VAR[:RANGE[:QUALIFIER]]";
    return false;
  }
  obj.group = u8(g);
  obj.variation = u8(v);
  std::string_view range = parts.size() > 2 ? parts[2] : "all";
  error = "bad range '" + std::string(range) + "' in '" + std::string(text) + "'";
  size_t dash = range.find('-');
  if (range.empty()) {
    return false;
  } else if (range == "all") {
    obj.qualifier = 0x06;
  } else if (range[0] == 'c') {
    if (!Number(range.substr(1), obj.count)) return false;
    obj.qualifier = Smallest(0x07, obj.count);
  } else if (range[0] == 'i') {
    u32 largest = 0;
    for (size_t at = 1;;) {
      size_t comma = range.find(',', at);
      u32 i = 0;
      // A doubled or trailing comma gives an empty number and is refused here.
      if (!Number(range.substr(at, comma == range.npos ? range.npos : comma - at), i)) return false;
      obj.indexes.push_back(i);
      largest = std::max(largest, i);
      if (comma == range.npos) break;
      at = comma + 1;
    }
    // The count needs room as well as the largest index: 300 indexes that are all below 256 still
    // take 2-byte fields.
    obj.qualifier = Smallest(0x17, std::max(largest, u32(obj.indexes.size())));
  } else if (dash != range.npos) {
    if (!Number(range.substr(0, dash), obj.start) || !Number(range.substr(dash + 1), obj.stop) ||
        obj.start > obj.stop)
      return false;
    // start is not above stop, so stop alone decides the width.
    obj.qualifier = Smallest(0x00, obj.stop);
  } else {
    return false;
  }
  if (parts.size() == 4) {
    u32 q = 0;
    std::string_view qt = parts[3];
    if (qt.starts_with("0x")) qt.remove_prefix(2);
    auto [end, ec] = std::from_chars(qt.data(), qt.data() + qt.size(), q, 16);
    // A given qualifier may change the width but not the kind: 0-5 goes with 0x01 but not with
    // 0x07, which is a count. Unsupported ones give -1, which no chosen qualifier has.
    if (ec != std::errc() || end != qt.data() + qt.size() || q > 0xFF || RangeKind(u8(q)) != RangeKind(obj.qualifier)) {
      error = "qualifier '" + std::string(parts[3]) + "' does not suit the range of '" + std::string(text) + "'";
      return false;
    }
    obj.qualifier = u8(q);
  }
  // A trial run, needed because a given qualifier can be too narrow, as 0x00 is for 0-300.
  Bytes probe;
  if (!PutObjectHeader(probe, obj)) {
    error = "a value of '" + std::string(text) + "' does not fit qualifier " + ToHex(std::span(&obj.qualifier, 1));
    return false;
  }
  error.clear();
  return true;
}

Bytes ClassObjects(std::span<const int> classes) {
  Bytes out;
  // Variations are one above the class number: class 0 is variation 1, class 3 is variation 4.
  for (int c : classes) out.insert(out.end(), {kGroupClass, u8(c + 1), 0x06});
  return out;
}

Bytes TimeObject(u8 variation, u64 ms) {
  Bytes out{kGroupTime, variation, 0x07, 1, 0, 0, 0, 0, 0, 0};
  // The time is 48 bits, little-endian: the low 32 bits at offset 4, the next 16 at offset 8.
  // Higher bits of `ms` are dropped.
  LeSet32(&out[4], u32(ms));
  LeSet16(&out[8], u16(ms >> 32));
  return out;
}

// Start and stop are the same index, so just one bit is written, and the last byte holds its new
// value 0.
Bytes ClearRestartObject() { return {kGroupIin, 1, 0x00, kIinDeviceRestart, kIinDeviceRestart, 0x00}; }

}  // namespace dnp3m
