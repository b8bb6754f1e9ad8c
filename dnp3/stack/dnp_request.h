// Application requests: the header (control byte and function code) and the object headers that
// follow it, each with its qualifier, range or count and the objects it carries. The parser checks
// every field against the bytes received before it reads it: a count or range that would run
// past the fragment, a start above the stop or a qualifier this outstation does not know ends the
// parse with a parameter error, never with a read past the data.
#pragma once
#include "dnp3/stack/dnp_types.h"

// Application control byte.
enum : u8 { kAcFir = 0x80, kAcFin = 0x40, kAcCon = 0x20, kAcUns = 0x10, kAcSeq = 0x0F };

// Qualifiers: object prefix code in bits 6-4, range code in bits 3-0.
enum : u8 {
  kQualStartStop8 = 0x00,
  kQualStartStop16 = 0x01,
  kQualAll = 0x06,
  kQualCount8 = 0x07,
  kQualCount16 = 0x08,
  kQualIndex8 = 0x17,
  kQualIndex16 = 0x28,
  kQualFreeFormat = 0x5B,  // a 1-byte count of objects, each behind its 2-byte size
};

struct DnpObjHeader {
  u8 group = 0, variation = 0, qualifier = 0;
  bool all = false;     // qualifier 0x06: no range
  bool ranged = false;  // start/stop qualifiers
  u32 start = 0, stop = 0;
  u32 count = 0;        // objects in the header (0 for 0x06)
  u8 prefix = 0;        // index bytes in front of each object: 0, 1 or 2
  u16 size = 0;         // bytes per object without its prefix; 0 for packed bits or no data;
                        // free format: the size of its one object
  bool packed = false;  // objects are single bits, packed from bit 0
  const u8* data = nullptr;  // the objects with their prefixes
  u32 data_len = 0;
  // Index of object i of an index-prefixed header.
  u16 index(u32 i) const {
    const u8* p = data + i * (prefix + size);
    return prefix == 1 ? p[0] : DnpGet16(p);
  }
};

enum DnpParse : u8 {
  kParseOk,
  kParseEnd,         // no more headers
  kParseParamError,  // bad qualifier, range or count, or objects past the end
  kParseUnknown,     // object data of unknown size: nothing after it can be read
};

// Size of one object of (group, variation) carried in a request: bytes, or kDnpObjBits for a
// packed bit, or kDnpObjUnknown.
constexpr int kDnpObjBits = -1;
constexpr int kDnpObjUnknown = -2;
using DnpObjSize = int (*)(u8 group, u8 variation);

struct DnpRequestParser {
  const u8* p = nullptr;
  u32 left = 0;
};

// Starts after the request header; false when the fragment is shorter than the header.
bool dnp_request_begin(const u8* frag, u32 len, u8& ac, u8& fc, DnpRequestParser& ps);
// Reads the next object header. With `size_of` null the headers carry no objects (a read): an
// index qualifier carries just the indices. Otherwise `size_of` gives the size of the objects.
DnpParse dnp_request_next(DnpRequestParser& ps, DnpObjSize size_of, DnpObjHeader& h);
