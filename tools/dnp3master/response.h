// Responses and unsolicited responses: the header {control, function, IIN1, IIN2} and the objects
// that follow it, decoded into points.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dnp3master/bytes.h"

namespace dnp3m {

// One object of a response: a point of a data group, a time, a delay.
struct Point {
  enum class Kind : u8 { None, Int, Float32, Float64 };
  u32 index = 0;
  Kind kind = Kind::None;
  std::int64_t integer = 0;
  double real = 0;
  std::optional<u8> flags;   // quality flags (the state in bit 7 for binaries)
  std::optional<u8> status;  // command status of analog output command events
  std::optional<u64> time;   // ms since 1970-01-01 UTC (relative times added to their CTO)
  std::optional<u32> interval;
  std::optional<u8> units;
  // Further values of the object, printed in this order as key=value: control block fields,
  // device attribute types, file transfer fields; texts and data as hexadecimal (key "hex", "name",
  // "user", "password", "data", "text").
  std::vector<std::pair<std::string, std::string>> fields;
};

// One object header with its objects. `start` and `stop` are set for the start-stop qualifiers;
// `count` for the others (free format 0x5B included).
struct ObjectBlock {
  u8 group = 0;
  u8 variation = 0;
  u8 qualifier = 0;
  u32 start = 0;
  u32 stop = 0;
  u32 count = 0;
  std::vector<Point> points;
};

struct Response {
  u8 control = 0;
  u8 func = 0;
  u8 iin1 = 0;
  u8 iin2 = 0;
  std::vector<ObjectBlock> objects;
  // Why the fragment could not be decoded to its end (the objects before the fault are kept).
  std::string error;
};

// Decodes one fragment sent by an outstation. Only the groups and variations the master knows are
// decoded; any other object ends the decoding with an error, as its size is unknown.
Response ParseResponse(std::span<const u8> fragment);

// The text lines of a response: "response ..." or "unsolicited ...", "iin ..." when a bit is
// set, then "object ..." and its "point ..." lines.
std::vector<std::string> FormatResponse(const Response& r);

// The file descriptors (g70v7 objects without headers, one after the other) that a directory's
// data holds; sets `error` when the data does not end with a whole descriptor.
std::vector<Point> ParseDescriptors(std::span<const u8> data, std::string& error);

// A point's field by key, if it has it.
const std::string* PointField(const Point& p, std::string_view key);

// Names of the IIN bits set, IIN1.0 to IIN2.7, separated by spaces.
std::string IinNames(u8 iin1, u8 iin2);

}  // namespace dnp3m
