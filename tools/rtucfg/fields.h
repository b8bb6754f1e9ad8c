// Fields of the parameter areas: where each lies, how it is stored and how a user reads and types
// it. A field's offset counts from the start of its area.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/rtucfg/link.h"

namespace rtucfg {

enum class Kind {
  kU8, kU16, kU16Be, kU32,  // numbers, little-endian but for kU16Be
  kIp,                      // four octets, first first: 192.168.100.75
  kMac,                     // six octets: 02:4B:58:00:00:4B
  kFloat,                   // IEEE single, little-endian
  kReg,                     // a 16-bit register reference, "none" for 0
  kLine,                    // a serial port's data bits, parity and stop bits codes: 8N1
  kCounts,                  // `count` 16-bit point counts of a DNP3 session
};

struct Choice {
  unsigned value;
  const char* name;
};

struct Field {
  std::string name;
  unsigned at;
  Kind kind;
  std::vector<Choice> choices = {};  // named values; another stored value shows as its number
  unsigned scale = 1;                // shown and typed as the stored value times `scale` (10 ms units in ms)
  bool settable = true;
  unsigned count = 0;                // kCounts: how many kinds
  unsigned Size() const;
};

// A copy of the bytes [first, first + bytes.size()) of an area.
struct Span {
  unsigned first = 0;
  Bytes bytes;
  uint8_t* At(const Field& f);
  const uint8_t* At(const Field& f) const;
};

// The field's value as text.
std::string Show(const Field& f, const Span& s);
// Stores the value typed as `text`; a value the field cannot hold throws Usage saying what it takes.
void Put(const Field& f, Span& s, const std::string& text);

// A field of the list by name, or nullptr.
const Field* Find(const std::vector<Field>& fields, const std::string& name);

}  // namespace rtucfg
