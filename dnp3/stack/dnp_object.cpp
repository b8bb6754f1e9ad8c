/*
 * Maps point kinds to their object groups and database callbacks, reads a point's present value,
 * and encodes values as response objects. dnp_point_read fills a DnpPointValue, dnp_object_size
 * gives the length of a variation, and dnp_object_put writes it, converting analog values on the
 * way. Size and put must agree on each layout, since the size tells a caller how much room put
 * needs.
 */
#include "dnp3/stack/dnp_object.h"

#include <array>
#include <cmath>
#include <limits>

#include "dnp3/stack/dnp_profile.h"
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

// Indexed by DnpKind, so the rows must stay in that enum's order. The two output kinds have event
// group 0 and null event callbacks.
const DnpKindDesc kKinds[kKindCount] = {
    {1, 2, sdnpdata_binInQuantity, sdnpdata_binInGetPoint, sdnpdata_binInDefVariation, sdnpdata_binInIsClass0,
     &SdnpSesnConfig::obj01DefaultVariation, &SdnpSesnConfig::obj02DefaultVariation,
     sdnpdata_binInEventDefVariation, sdnpdata_binInEventMode, sdnpdata_binInEventClass, sdnpdata_binInAssignClass},
    {20, 22, sdnpdata_binCntrQuantity, sdnpdata_binCntrGetPoint, sdnpdata_binCntrDefVariation,
     sdnpdata_binCntrIsClass0, &SdnpSesnConfig::obj20DefaultVariation, &SdnpSesnConfig::obj22DefaultVariation,
     sdnpdata_binCntrEventDefVariation, sdnpdata_binCntrEventMode, sdnpdata_binCntrEventClass,
     sdnpdata_binCntrAssignClass},
    {21, 23, sdnpdata_frznCntrQuantity, sdnpdata_frznCntrGetPoint, sdnpdata_frznCntrDefVariation,
     sdnpdata_frznCntrIsClass0, &SdnpSesnConfig::obj21DefaultVariation, &SdnpSesnConfig::obj23DefaultVariation,
     sdnpdata_frznCntrEventDefVariation, sdnpdata_frznCntrEventMode, sdnpdata_frznCntrEventClass,
     sdnpdata_frznCntrAssignClass},
    {30, 32, sdnpdata_anlgInQuantity, sdnpdata_anlgInGetPoint, sdnpdata_anlgInDefVariation, sdnpdata_anlgInIsClass0,
     &SdnpSesnConfig::obj30DefaultVariation, &SdnpSesnConfig::obj32DefaultVariation,
     sdnpdata_anlgInEventDefVariation, sdnpdata_anlgInEventMode, sdnpdata_anlgInEventClass,
     sdnpdata_anlgInAssignClass},
    {110, 111, sdnpdata_strQuantity, sdnpdata_strGetPoint, nullptr, sdnpdata_strIsClass0, nullptr, nullptr, nullptr,
     sdnpdata_strEventMode, sdnpdata_strEventClass, sdnpdata_strAssignClass},
    {10, 0, sdnpdata_binOutQuantity, sdnpdata_binOutGetPoint, sdnpdata_binOutDefVariation, sdnpdata_binOutIsClass0,
     &SdnpSesnConfig::obj10DefaultVariation, nullptr, nullptr, nullptr, nullptr, nullptr},
    {40, 0, sdnpdata_anlgOutQuantity, sdnpdata_anlgOutGetPoint, sdnpdata_anlgOutDefVariation,
     sdnpdata_anlgOutIsClass0, &SdnpSesnConfig::obj40DefaultVariation, nullptr, nullptr, nullptr, nullptr, nullptr},
};

void Put48(u64 v, u8* out) {
  tmwtarg_store32(u32(v), out);
  tmwtarg_store16(u16(v >> 32), out + 4);
}

// Counter objects: [flags] value [time], the value in 32 or 16 bits.
void PutCount(u32 value, bool wide, const DnpPointValue& v, bool flags, bool time, u8* out) {
  if (flags) *out++ = v.flags;
  if (wide) {
    tmwtarg_store32(value, out);
    out += 4;
  } else {
    // Keeps the low 16 bits only: a count of 70000 goes out as 4464.
    tmwtarg_store16(u16(value), out);
    out += 2;
  }
  if (time) Put48(v.time, out);
}

// Analog objects: [flags] value [time], the value as a 32-bit or 16-bit integer or a float.
enum Width : u8 { kW32, kW16, kWFloat };
void PutAnalog(Width w, const DnpPointValue& v, bool flags, bool time, u8* out) {
  // A copy, since `v` is const and the integer conversions may add the over-range flag. The value
  // is converted into a buffer first because the flags byte goes out ahead of it and must already
  // carry that result.
  u8 f = v.flags;
  u8 value[4];
  int n = 4;
  if (w == kW32) {
    tmwtarg_store32(u32(dnp_analog_i32(v.analog, f)), value);
  } else if (w == kW16) {
    tmwtarg_store16(u16(dnp_analog_i16(v.analog, f)), value);
    n = 2;
  } else {
    tmwtarg_storeSFloat(dnp_analog_float(v.analog), value);
  }
  if (flags) *out++ = f;
  for (int i = 0; i < n; ++i) *out++ = value[i];
  if (time) Put48(v.time, out);
}

// A kind the stack does not offer: no points, no group.
u16 NoPoints(void*) { return 0; }
void* NoPoint(void*, u16) { return nullptr; }
// Quantity and point lookup stay callable, so a loop over the points runs zero times; the other
// callbacks are null.
const DnpKindDesc kAbsent{0, 0, NoPoints, NoPoint, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

const DnpKindDesc& dnp_kind(DnpKind k) { return kDnpStack.kinds[k] ? kKinds[k] : kAbsent; }

bool dnp_kind_of_static(u8 group, DnpKind& k) {
  for (int i = 0; i < kKindCount; ++i)
    if (kDnpStack.kinds[i] && kKinds[i].group == group) {
      k = DnpKind(i);
      return true;
    }
  return false;
}

// Stops at kEventKinds: the output kinds beyond it carry event group 0, which a lookup of group 0
// would otherwise match.
bool dnp_kind_of_event(u8 group, DnpKind& k) {
  for (int i = 0; i < kEventKinds; ++i)
    if (kDnpStack.kinds[i] && kKinds[i].event_group == group) {
      k = DnpKind(i);
      return true;
    }
  return false;
}

void dnp_point_read(DnpKind k, void* point, DnpPointValue& v) {
  // Clears what an earlier read left, such as a freeze time, since each case fills only its own
  // fields.
  v = DnpPointValue{};
  switch (k) {
    case kKindBinIn:
      sdnpdata_binInRead(point, &v.flags);
      break;
    case kKindBinOut:
      sdnpdata_binOutRead(point, &v.flags);
      break;
    case kKindCntr:
      sdnpdata_binCntrRead(point, &v.count, &v.flags);
      break;
    case kKindFrzCntr: {
      DnpTime t;
      sdnpdata_frznCntrRead(point, &v.count, &v.flags, &t);
      v.time = dnp_time_to_ms(t);
      break;
    }
    case kKindAnlgIn:
      sdnpdata_anlgInRead(point, &v.analog, &v.flags);
      break;
    case kKindAnlgOut:
      sdnpdata_anlgOutRead(point, &v.analog, &v.flags);
      break;
    case kKindString: {
      // One buffer serves all strings: reading a second one changes the bytes an earlier
      // DnpPointValue still points to.
      static u8 text[kDnpMaxString];
      u8 len = 0;
      sdnpdata_strRead(point, kDnpMaxString, text, &len);
      v.str = text;
      v.str_len = len;
      break;
    }
    default:
      break;
  }
}

namespace {

struct Size {
  u8 group, variation;
  i8 size;
};
// Sizes count flags, value and time together: group 21 variation 5 is 1 + 4 + 6 = 11 bytes, while
// variation 9, the bare value, is 4.
constexpr Size kSizes[] = {
    {1, 1, 0},   {1, 2, 1},   {2, 1, 1},   {2, 2, 7},   {2, 3, 3},   {10, 1, 0},  {10, 2, 1},
    {20, 1, 5},  {20, 2, 3},  {20, 5, 4},  {20, 6, 2},  {21, 1, 5},  {21, 2, 3},  {21, 5, 11},
    {21, 6, 9},  {21, 9, 4},  {21, 10, 2}, {22, 1, 5},  {22, 2, 3},  {22, 5, 11}, {22, 6, 9},
    {23, 1, 5},  {23, 2, 3},  {23, 5, 11}, {23, 6, 9},  {30, 1, 5},  {30, 2, 3},  {30, 3, 4},
    {30, 4, 2},  {30, 5, 5},  {32, 1, 5},  {32, 2, 3},  {32, 3, 11}, {32, 4, 9},  {32, 5, 5},
    {32, 7, 11}, {40, 1, 5},  {40, 2, 3},  {40, 3, 5},  {50, 1, 6},  {51, 1, 6},  {51, 2, 6},
    {52, 2, 2},
};
constexpr int kMaxSizedVariation = 16;
// kSizes by group and variation, -1 where a pair is not sent.
constexpr auto kSizeOf = [] {
  std::array<std::array<i8, kMaxSizedVariation>, 256> t{};
  // Zero already means a packed bit, so unlisted pairs need -1.
  for (auto& g : t) g.fill(-1);
  for (const Size& s : kSizes) t[s.group][s.variation] = s.size;
  return t;
}();

}  // namespace

int dnp_object_size(u8 group, u8 variation) {
  if (group == 110 || group == 111) return variation ? variation : -1;
  return variation < kMaxSizedVariation ? kSizeOf[group][variation] : -1;
}

void dnp_object_put(u8 group, u8 variation, const DnpPointValue& v, u8* out, u64 cto) {
  switch (group) {
    case 1:
    case 10:
      out[0] = v.flags;
      return;
    case 2:
      out[0] = v.flags;
      if (variation == 2) Put48(v.time, out + 1);
      // The difference must lie in 0 to 65535 ms: with `cto` 1000000 and a time of 1002500, 2500
      // is sent. Outside that range it wraps.
      if (variation == 3) tmwtarg_store16(u16(v.time - cto), out + 1);
      return;
    case 20:
      PutCount(v.count, variation == 1 || variation == 5, v, variation <= 2, false, out);
      return;
    case 21:
    case 22:
    case 23:
      // Variations 9 and 10 are the bare value; below them flags are always present, and from 5 on
      // the time follows.
      if (variation >= 9)
        PutCount(v.count, variation == 9, v, false, false, out);
      else
        PutCount(v.count, variation == 1 || variation == 5, v, true, variation >= 5, out);
      return;
    case 30:
      if (variation == 5)
        PutAnalog(kWFloat, v, true, false, out);
      else
        PutAnalog(variation == 1 || variation == 3 ? kW32 : kW16, v, variation <= 2, false, out);
      return;
    case 32:
      // The floats, 5 and 7, are split off first because the integer rule below would make them 16
      // bits wide. Variations 3, 4 and 7 end with the event time.
      if (variation >= 5)
        PutAnalog(kWFloat, v, true, variation == 7, out);
      else
        PutAnalog(variation == 1 || variation == 3 ? kW32 : kW16, v, true, variation >= 3, out);
      return;
    case 40:
      PutAnalog(variation == 1 ? kW32 : variation == 2 ? kW16 : kWFloat, v, true, false, out);
      return;
    case 110:
    case 111:  // `variation` bytes: the string, or one zero byte for an empty one
      for (int i = 0; i < variation; ++i) out[i] = i < v.str_len && v.str ? v.str[i] : 0;
      return;
    // Groups 50, 51 and 52 have sizes in kSizes but also land here, so nothing is written for
    // them.
    default:
      return;
  }
}

i32 dnp_analog_i32(const DnpAnalogValue& a, u8& flags) {
  if (a.type == kDnpAnlgShort) return a.value.sval;
  if (a.type == kDnpAnlgLong) return a.value.lval;
  const double f = a.type == kDnpAnlgDouble ? a.value.dval : a.value.fval;
  // NaN fails both range tests below, so it must be caught before lround, which has no meaningful
  // result for it.
  if (std::isnan(f)) {
    flags |= kDnpFlagOverRange;
    return 0;
  }
  if (f >= 2147483647.0) {
    if (f > 2147483647.0) flags |= kDnpFlagOverRange;
    return std::numeric_limits<i32>::max();
  }
  if (f <= -2147483648.0) {
    if (f < -2147483648.0) flags |= kDnpFlagOverRange;
    return std::numeric_limits<i32>::min();
  }
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The range tests above keep the
  // rounded result within 32 bits.
  return i32(std::lround(f));
}

i16 dnp_analog_i16(const DnpAnalogValue& a, u8& flags) {
  // Rounds before clamping: 32767.4 becomes 32767 unflagged, while 32767.6 becomes 32768 and is
  // sent as 32767 with over-range. A flag set by the 32-bit step stays, as for NaN, which gives 0.
  const i32 v = dnp_analog_i32(a, flags);
  if (v > 32767 || v < -32768) {
    flags |= kDnpFlagOverRange;
    return v > 0 ? i16(32767) : i16(-32768);
  }
  return i16(v);
}

float dnp_analog_float(const DnpAnalogValue& a) {
  if (a.type == kDnpAnlgShort) return float(a.value.sval);
  // A float holds 24 significant bits, so large integers lose precision: 16777217 becomes
  // 16777216.
  if (a.type == kDnpAnlgLong) return float(a.value.lval);
  if (a.type == kDnpAnlgDouble) return float(a.value.dval);
  return a.value.fval;
}
