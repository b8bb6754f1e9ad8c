// The data objects: point kinds, their groups and variations, and the encoding of static and
// event objects into a response.
#pragma once
#include "dnp3/stack/dnp_types.h"

struct SdnpSesnConfig;

// Point kinds, in the order their events are reported.
enum DnpKind : u8 {
  kKindBinIn,
  kKindCntr,
  kKindFrzCntr,
  kKindAnlgIn,
  kKindString,
  kKindBinOut,
  kKindAnlgOut,
  kKindCount
};
constexpr int kEventKinds = 5;  // the kinds before kKindBinOut report events

// One point's value as reported.
struct DnpPointValue {
  u8 flags = 0;
  u32 count = 0;          // counters
  DnpAnalogValue analog;  // analog points
  u64 time = 0;           // ms since 1970: event time, time of freeze
  const u8* str = nullptr;  // octet strings: the bytes (held by whoever filled the value)
  u8 str_len = 0;
};
// Octet strings: at most this many bytes; the variation on the wire is the length, and an empty
// string goes as one zero byte (variation 0 exists only in requests).
constexpr int kDnpMaxString = 255;
inline u8 dnp_string_variation(u8 len) { return len ? len : 1; }

struct DnpKindDesc {
  u8 group;        // static group
  u8 event_group;  // event group, 0 for none
  u16 (*quantity)(void* db);
  void* (*get_point)(void* db, u16 n);
  u8 (*def_variation)(void* point);  // null for strings (their variation is their length)
  bool (*is_class0)(void* point);
  u8 SdnpSesnConfig::*sesn_variation;        // the session's default static variation (0: per point); null: none
  u8 SdnpSesnConfig::*sesn_event_variation;  // the session's default event variation (0: per point); null: none
  u8 (*event_def_variation)(void* point, u8 cls);
  u8 (*event_mode)(void* point);
  u8 (*event_class)(void* point);
  bool (*assign_class)(void* point, u8 cls);
};
const DnpKindDesc& dnp_kind(DnpKind k);
// The kind whose static or event group this is; false for other groups.
bool dnp_kind_of_static(u8 group, DnpKind& k);
bool dnp_kind_of_event(u8 group, DnpKind& k);

// The point's current value through the database callbacks. A string's bytes stay valid until the
// next read of a string.
void dnp_point_read(DnpKind k, void* point, DnpPointValue& v);

// Bytes of one object of (group, variation) in a response: > 0 bytes, 0 a packed bit, -1 when
// this outstation does not send that variation. Octet strings (110, 111) are their variation long.
int dnp_object_size(u8 group, u8 variation);
// Writes one object of (group, variation) for `v`; relative-time variations are relative to `cto`.
void dnp_object_put(u8 group, u8 variation, const DnpPointValue& v, u8* out, u64 cto);

// Value conversions for the narrower variations; each sets kDnpFlagOverRange when the value
// does not fit and then sends the nearest value that does.
i32 dnp_analog_i32(const DnpAnalogValue& a, u8& flags);
i16 dnp_analog_i16(const DnpAnalogValue& a, u8& flags);
float dnp_analog_float(const DnpAnalogValue& a);
