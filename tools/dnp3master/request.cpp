#include "tools/dnp3master/request.h"

#include <algorithm>
#include <charconv>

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

bool Fits(u32 v, int width) { return width == 4 || v < (1u << (8 * width)); }

void PutLe(Bytes& out, u32 v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(u8(v >> (8 * i)));
}

bool Number(std::string_view s, u32& v) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

// The qualifier of the range's kind whose fields are the smallest that hold `largest`; `q1` is the
// one with 1-byte fields.
u8 Smallest(u8 q1, u32 largest) {
  if (q1 == 0x17) return largest <= 0xFF ? 0x17 : largest <= 0xFFFF ? 0x28 : 0x39;
  return largest <= 0xFF ? q1 : largest <= 0xFFFF ? u8(q1 + 1) : u8(q1 + 2);
}
}  // namespace

bool ExpectsResponse(u8 func) {
  switch (func) {
    case kFcConfirm: case 6: case 8: case 10: case 12: return false;
    default: return true;
  }
}

bool PutObjectHeader(Bytes& out, const RequestObject& s) {
  u8 q = s.qualifier;
  int w = RangeWidth(q);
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
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    size_t colon = text.find(':', at);
    parts.push_back(text.substr(at, colon == text.npos ? text.npos : colon - at));
    if (colon == text.npos) break;
    at = colon + 1;
  }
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
      if (!Number(range.substr(at, comma == range.npos ? range.npos : comma - at), i)) return false;
      obj.indexes.push_back(i);
      largest = std::max(largest, i);
      if (comma == range.npos) break;
      at = comma + 1;
    }
    obj.qualifier = Smallest(0x17, std::max(largest, u32(obj.indexes.size())));
  } else if (dash != range.npos) {
    if (!Number(range.substr(0, dash), obj.start) || !Number(range.substr(dash + 1), obj.stop) ||
        obj.start > obj.stop)
      return false;
    obj.qualifier = Smallest(0x00, obj.stop);
  } else {
    return false;
  }
  if (parts.size() == 4) {
    u32 q = 0;
    std::string_view qt = parts[3];
    if (qt.starts_with("0x")) qt.remove_prefix(2);
    auto [end, ec] = std::from_chars(qt.data(), qt.data() + qt.size(), q, 16);
    if (ec != std::errc() || end != qt.data() + qt.size() || q > 0xFF || RangeKind(u8(q)) != RangeKind(obj.qualifier)) {
      error = "qualifier '" + std::string(parts[3]) + "' does not suit the range of '" + std::string(text) + "'";
      return false;
    }
    obj.qualifier = u8(q);
  }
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
  for (int c : classes) out.insert(out.end(), {kGroupClass, u8(c + 1), 0x06});
  return out;
}

Bytes TimeObject(u8 variation, u64 ms) {
  Bytes out{kGroupTime, variation, 0x07, 1, 0, 0, 0, 0, 0, 0};
  LeSet32(&out[4], u32(ms));
  LeSet16(&out[8], u16(ms >> 32));
  return out;
}

Bytes ClearRestartObject() { return {kGroupIin, 1, 0x00, kIinDeviceRestart, kIinDeviceRestart, 0x00}; }

}  // namespace dnp3m
