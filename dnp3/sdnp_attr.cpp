/*
 * Builds and serves one table of device attributes that the sessions share.
 * _createDeviceAttributes clears it, then appends the fixed entries, the identity texts, the
 * serial text and the tail in ascending order of variation. Lookups return a pointer into the
 * table, which the read and write callbacks take back. Point counts are read from the session
 * database that built the entry, and some other variations are answered with constants whatever is
 * stored. The first entry with variation 0 ends the table, so entries must be filled without gaps.
 */
#include "dnp3/sdnp_attr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dnp3/sdnp_db.h"
#include "init/param_map.h"

TMWSIM_ATTRIBUTE m_Attrib[kSdnpAttrNum];

namespace {

constexpr u8 kRo = 0;
constexpr u8 kRw = kDnpAttrWritable;

// The entries of fixed value, in table order; counts and point numbers are worked out at read
// time, the identity texts are copied from the channel record.
struct FixedAttr {
  u8 variation;
  u8 type;
  // For a text this is the number of bytes copied from `text`, so it must match the literal:
  // "hardware " has 9 with its trailing space.
  u8 length;
  double value;
  const char* text;  // text attributes
  u8 property;
};
// The maximum transmit fragment size (240) is reported but not taken from a master: the stack
// sends fragments of up to 2048 bytes whatever is written, so a write answered as done (and read
// back) would tell the master a smaller size is in force while larger fragments still come.
constexpr FixedAttr kFixed[] = {
    {211, kDnpAttrUint, 1, 1, nullptr, kRo}, {212, kDnpAttrUint, 1, 1, nullptr, kRo},
    {213, kDnpAttrUint, 1, 1, nullptr, kRo}, {214, kDnpAttrUint, 1, 1, nullptr, kRo},
    {215, kDnpAttrUint, 1, 1, nullptr, kRo}, {216, kDnpAttrUint, 1, 10, nullptr, kRo},
    {217, kDnpAttrUint, 4, 100, nullptr, kRo}, {218, kDnpAttrUint, 4, 100, nullptr, kRo},
    {219, kDnpAttrInt, 1, 1, nullptr, kRo}, {220, kDnpAttrUint, 4, 0, nullptr, kRo},
    {221, kDnpAttrUint, 4, 0, nullptr, kRo}, {222, kDnpAttrInt, 1, 1, nullptr, kRo},
    {223, kDnpAttrUint, 4, 0, nullptr, kRo}, {224, kDnpAttrUint, 4, 0, nullptr, kRo},
    {225, kDnpAttrInt, 1, 1, nullptr, kRo}, {226, kDnpAttrInt, 1, 1, nullptr, kRo},
    {227, kDnpAttrInt, 1, 1, nullptr, kRo}, {228, kDnpAttrUint, 4, 0, nullptr, kRo},
    {229, kDnpAttrUint, 4, 0, nullptr, kRo}, {230, kDnpAttrInt, 1, 0, nullptr, kRo},
    {231, kDnpAttrInt, 1, 1, nullptr, kRo}, {232, kDnpAttrUint, 4, 0, nullptr, kRo},
    {233, kDnpAttrUint, 4, 0, nullptr, kRo}, {234, kDnpAttrInt, 1, 1, nullptr, kRo},
    {235, kDnpAttrUint, 4, 0, nullptr, kRo}, {236, kDnpAttrUint, 4, 0, nullptr, kRo},
    {237, kDnpAttrInt, 1, 1, nullptr, kRo}, {238, kDnpAttrUint, 4, 0, nullptr, kRo},
    {239, kDnpAttrUint, 4, 0, nullptr, kRo}, {240, kDnpAttrUint, 4, 2048, nullptr, kRo},
    {241, kDnpAttrUint, 4, 2048, nullptr, kRo}, {242, kDnpAttrVstr, 8, 0, "software", kRo},
    {243, kDnpAttrVstr, 9, 0, "hardware ", kRo},
};
// Kept apart from kFixed because variations 245 to 248 are filled in between at run time, and
// sdnpdata_deviceAttrNext reports variations in table order.
constexpr FixedAttr kFixedTail[] = {
    {249, kDnpAttrVstr, 6, 0, "2:2005", kRo},
    {250, kDnpAttrVstr, 13, 0, "Quarnell 6392", kRo},
    {252, kDnpAttrVstr, 19, 0, "Halvetta Automation", kRo},
};

// The variations read from the owning session's point counts: {highest point number, count} per
// kind.
struct CountAttr {
  u8 highest, count;
  SdnpKindIdx kind;
};
constexpr CountAttr kCountAttrs[] = {
    {220, 221, kSdnpAo}, {223, 224, kSdnpDo}, {228, 229, kSdnpPi}, {232, 233, kSdnpAi}, {238, 239, kSdnpDi},
};

TMWSIM_ATTRIBUTE* Attr(void* a) { return static_cast<TMWSIM_ATTRIBUTE*>(a); }

// A text of a fixed-size field: up to its first zero byte, never past the field.
template <std::size_t N>
DnpAttrValue FieldText(const char (&field)[N]) {
  DnpAttrValue v;
  v.type = kDnpAttrVstr;
  v.length = u8(strnlen(field, N));
  std::memcpy(v.text, field, v.length);
  return v;
}

DnpAttrValue Fixed(const FixedAttr& f) {
  DnpAttrValue v;
  v.type = f.type;
  v.length = f.length;
  v.num = f.value;
  // Copies the characters without a terminating zero; the length travels with the value, and
  // sdnpsim_addDeviceAttribute adds the zero in the table.
  if (f.text) std::memcpy(v.text, f.text, f.length);
  return v;
}

// The number of points of a kind in the database that built the entry.
u16 Count(void* db, SdnpKindIdx k) {
  const auto* d = static_cast<const SdnpDbSesn*>(db);
  return d ? d->num[k] : 0;
}

}  // namespace

void sdnpsim_addDeviceAttribute(void* dbHandle, int entry, u16 point, u32 variation, u8 property,
                                const DnpAttrValue& value) {
  if (entry < 0 || entry >= kSdnpAttrNum - 1) return;  // the last entry ends the table
  TMWSIM_ATTRIBUTE& a = m_Attrib[entry];
  a = TMWSIM_ATTRIBUTE{};
  u8 length = value.length;
  if (value.type == kDnpAttrVstr || value.type == kDnpAttrOstr || value.type == kDnpAttrBstr) {
    // 64 bytes at most, which leaves the last of the 65 bytes of pBuf for the terminating zero.
    length = std::min(length, kSdnpAttrTextMax);
    std::memcpy(a.pBuf, value.text, length);
    a.pBuf[length] = 0;
  } else if (value.type == kDnpAttrFlt && value.length == 4) {
    // Rounds to single precision first, so that a 4-byte float reads back as the value its length
    // can carry.
    a.value = double(float(value.num));
  } else {
    a.value = value.num;
  }
  a.property = property;
  a.length = length;
  a.type = value.type;
  a.point = point;
  a.pDbHandle = dbHandle;
  a.variation = variation;
}

void _createDeviceAttributes(void* dbHandle) {
  // Clears every entry first: a shorter table than the last one must not end in old entries, and
  // the entry after the last one filled must have variation 0.
  for (TMWSIM_ATTRIBUTE& a : m_Attrib) a = TMWSIM_ATTRIBUTE{};
  // With a channel record the entries number 33 + 3 + 1 + 3 = 40, which fills indexes 0 to 39 and
  // leaves index 40 as the end mark. Without one the serial text follows directly at index 33 and
  // the table ends at 37.
  int e = 0;
  for (const FixedAttr& f : kFixed) sdnpsim_addDeviceAttribute(dbHandle, e++, 0, f.variation, f.property, Fixed(f));
  const SdnpChnlCfg* c = sdnp_chnl_cfg();
  if (c) {
    // The configuration service edits the identity block under this lock, so the three texts are
    // copied from one complete state.
    std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
    sdnpsim_addDeviceAttribute(dbHandle, e++, 0, 245, kRw, FieldText(c->OTHER.LocationName));
    sdnpsim_addDeviceAttribute(dbHandle, e++, 0, 246, kRw, FieldText(c->OTHER.OutStationID));
    sdnpsim_addDeviceAttribute(dbHandle, e++, 0, 247, kRw, FieldText(c->OTHER.OutStationName));
  }
  DnpAttrValue serial;
  serial.type = kDnpAttrVstr;
  serial.length = 8;
  // The entry is added with length 8 even when there is no hardware record to copy from.
  if (HARD_INFO_ADDR) std::memcpy(serial.text, HARD_INFO_ADDR, 8);
  sdnpsim_addDeviceAttribute(dbHandle, e++, 0, 248, kRo, serial);
  for (const FixedAttr& f : kFixedTail) sdnpsim_addDeviceAttribute(dbHandle, e++, 0, f.variation, f.property, Fixed(f));
}

void UpdataObject0(SdnpSensCfg* sesn) {
  if (void* db = sdnp_db_of(sesn)) _createDeviceAttributes(db);
}

// Attributes exist for point 0 only, and only once the table has been built. The lookups by
// variation ignore the handle and search m_Attrib themselves.
void* sdnpdata_deviceAttrGetPoint(void*, u16 point) {
  return point == 0 && m_Attrib[0].variation ? m_Attrib : nullptr;
}

// Variation 0 asks for the first entry, another one for the entry after it: 250 gives 252, and 252
// gives false because the end mark follows. A variation that is not in the table also gives false.
bool sdnpdata_deviceAttrNext(void*, u8 variation, u8* nextVariation, u8* property) {
  int i = 0;
  if (variation) {
    while (i < kSdnpAttrNum && m_Attrib[i].variation && m_Attrib[i].variation != variation) ++i;
    if (i == kSdnpAttrNum || !m_Attrib[i].variation) return false;
    ++i;
  }
  if (i >= kSdnpAttrNum || !m_Attrib[i].variation) return false;
  *nextVariation = u8(m_Attrib[i].variation);
  *property = m_Attrib[i].property;
  return true;
}

void* sdnpdata_deviceAttrGetVar(void*, u8 variation) {
  for (TMWSIM_ATTRIBUTE& a : m_Attrib) {
    // Stopping at the end mark also means that a request for variation 0 finds nothing.
    if (!a.variation) break;
    if (a.variation == variation) return &a;
  }
  return nullptr;
}

bool sdnpdata_deviceAttrRead(void* attribute, DnpAttrValue* value) {
  const TMWSIM_ATTRIBUTE& a = *Attr(attribute);
  *value = DnpAttrValue{};
  // Counts come before the stored values, which are only placeholders for these variations. With 5
  // points the count reads 5 and the highest point number 4; with none both read 0, so the highest
  // number alone does not tell no points from one.
  for (const CountAttr& k : kCountAttrs) {
    if (a.variation != k.highest && a.variation != k.count) continue;
    const u16 n = Count(a.pDbHandle, k.kind);
    value->type = kDnpAttrUint;
    value->length = 4;
    value->num = a.variation == k.count ? n : n ? n - 1 : 0;
    return true;
  }
  value->type = a.type;
  value->length = a.length;
  // These variations are answered with fixed type, length and value, so the number stored in their
  // table entry has no effect here.
  switch (a.variation) {
    case 219: case 222: case 225: case 226: case 227: case 231: case 234: case 237:
      value->type = kDnpAttrInt;
      value->length = 1;
      value->num = 1;
      return true;
    case 230:
      value->type = kDnpAttrInt;
      value->length = 1;
      value->num = 0;
      return true;
    case 235: case 236:
      value->type = kDnpAttrUint;
      value->length = 4;
      value->num = 0;
      return true;
    default:
      break;
  }
  if (a.type == kDnpAttrVstr || a.type == kDnpAttrOstr || a.type == kDnpAttrBstr) {
    std::memcpy(value->text, a.pBuf, a.length);
  } else if (a.type == kDnpAttrInt) {
    // Converting a double outside the target's range to an integer is undefined in C++, hence the
    // clamp before the cast; infinities and NaN, which a clamp would not settle, become 0. The
    // cast cuts fractions towards zero.
    value->num = std::isfinite(a.value) ? double(i32(std::clamp(a.value, -2147483648.0, 2147483647.0))) : 0;
  } else if (a.type == kDnpAttrUint) {
    value->num = std::isfinite(a.value) ? double(u32(std::clamp(a.value, 0.0, 4294967295.0))) : 0;
  } else {
    value->num = a.value;
    value->length = a.length == 4 ? 4 : 8;
  }
  return true;
}

// Replaces value, type and length in the table entry but not in the channel record, so the next
// rebuild fills the entry from that record again. Among the entries built here only the three
// identity texts are writable.
bool sdnpdata_deviceAttrWrite(void* attribute, const DnpAttrValue* value) {
  TMWSIM_ATTRIBUTE& a = *Attr(attribute);
  if (!(a.property & kDnpAttrWritable)) return false;
  // The index comes from the address, so `attribute` must point into m_Attrib, as the pointers
  // from sdnpdata_deviceAttrGetVar do.
  const int entry = int(&a - m_Attrib);
  // The entry's own fields are passed by value, so they survive the reset of that same entry
  // inside the call.
  sdnpsim_addDeviceAttribute(a.pDbHandle, entry, a.point, a.variation, a.property, *value);
  return true;
}
