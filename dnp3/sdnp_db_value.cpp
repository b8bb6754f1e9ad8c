// Point values from the register space: reads, and the change scans with their deadbands.
#include <cmath>
#include <cstring>

#include "common/regspace.h"
#include "dnp3/sdnp_db.h"
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/sdnpdata.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

enum : u8 { kType16 = 3, kType32 = 4, kTypeFloat = 5 };

// The pointer must be the address of an SdnpPoint; the cast cannot check it.
const SdnpPoint& P(void* point) { return *static_cast<SdnpPoint*>(point); }

// Any nonzero register gives 0x81 (state bit 0x80 with the on-line bit 0x01) and zero gives 0x01,
// so a register holding 2 reads as on.
u8 BinaryFlags(const SdnpPoint& p) { return read_reg_n(sdnp_reg(p)) ? 0x81 : 0x01; }

// The analog value of the point's registers; false for a data type that names none.
bool Analog(const SdnpPoint& p, DnpAnalogValue* v) {
  switch (p.cfg.data_type) {
    case kType16:
      v->type = kDnpAnlgShort;
      v->value.sval = i16(read_reg_n(sdnp_reg(p)));
      return true;
    case kType32:
      v->type = kDnpAnlgLong;
      v->value.lval = i32(read_reg_ln(sdnp_reg(p), p.cfg.swap_type));
      return true;
    case kTypeFloat:
      v->type = kDnpAnlgSFloat;
      v->value.fval = read_reg_f(sdnp_reg(p), p.cfg.swap_type);
      return true;
    default:  // unknown data type: value 0, off-line
      v->type = kDnpAnlgLong;
      v->value.lval = 0;
      return false;
  }
}

// A float is kept in old_data as its raw 32 bits. Copying the bytes, where a conversion would drop
// the fraction, brings the same value back through BitsFloat.
u32 FloatBits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}
float BitsFloat(u32 b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// A change beyond the deadband: the values differ and their distance exceeds it. Distances are
// taken in 64 bits, so no pair of 16- or 32-bit values wraps.
bool Beyond(i64 now, i64 last, i64 deadband) {
  // The smaller is taken from the larger: 32767 against -32768 gives 65535. The test for zero
  // matters with a negative deadband, where an unchanged value would otherwise pass as a change.
  const i64 d = now > last ? now - last : last - now;
  return d != 0 && d > deadband;
}

}  // namespace

void sdnpdata_binInRead(void* point, u8* flags) { *flags = BinaryFlags(P(point)); }

void sdnpdata_binOutRead(void* point, u8* flags) {
  *flags = u8(BinaryFlags(P(point)) | (sdnp_is_local(P(point)) ? kDnpFlagLocalForced : 0));
}

void sdnpdata_binCntrRead(void* point, u32* value, u8* flags) {
  const SdnpPoint& p = P(point);
  *flags = kDnpFlagOnline;
  if (p.cfg.data_type == kType16) {
    *value = read_reg_n(sdnp_reg(p));
  } else if (p.cfg.data_type == kType32) {
    *value = read_reg_ln(sdnp_reg(p), p.cfg.swap_type);
  } else {
    *value = 0;
    *flags = 0;
  }
}

void sdnpdata_anlgInRead(void* point, DnpAnalogValue* value, u8* flags) {
  *flags = Analog(P(point), value) ? kDnpFlagOnline : 0;
}

void sdnpdata_anlgOutRead(void* point, DnpAnalogValue* value, u8* flags) {
  const SdnpPoint& p = P(point);
  *flags = Analog(p, value) ? u8(kDnpFlagOnline | (sdnp_is_local(p) ? kDnpFlagLocalForced : 0)) : 0;
}

void sdnpdata_frznCntrRead(void* point, u32* value, u8* flags, DnpTime* t) {
  const SdnpPoint& p = P(point);
  // The data type comes from the copy made at open, the frozen value from the live point record of
  // the same number. Without the records the point reads as 0 with no flags.
  const SdnpDbCfg* rec = sdnp_db_cfg() ? &sdnp_db_cfg()[p.rec] : nullptr;
  *value = 0;
  *flags = 0;
  if (rec && p.cfg.data_type == kType16) *value = LeGet16(rec->frozen_value);
  if (rec && p.cfg.data_type == kType32) *value = LeGet32(rec->frozen_value);
  if (rec && (p.cfg.data_type == kType16 || p.cfg.data_type == kType32)) *flags = kDnpFlagOnline;
  const SdnpDbCfgFrzPt& f = freeze_time[p.rec];
  *t = DnpTime{};
  t->hour = f.hour;
  t->minutes = f.minutes;
  // Seconds are carried as milliseconds within the minute: 59 becomes 59000, which still fits 16
  // bits.
  t->mSecsAndSecs = u16(f.secs * 1000);
  t->year = u16(f.year + 2000);
  t->month = f.month ? f.month : 1;  // never frozen: 2000-01-01
  t->dayOfMonth = f.day ? f.day : 1;
  t->dayOfWeek = f.week;
}

bool sdnpdata_frznCntrChanged(void* point, u32* value, u8* flags) {
  const SdnpPoint& p = P(point);
  SdnpDbCfg* rec = sdnp_db_cfg() ? &sdnp_db_cfg()[p.rec] : nullptr;
  if (!rec || !rec->frz_val_changed || (p.cfg.data_type != kType16 && p.cfg.data_type != kType32)) return false;
  *value = p.cfg.data_type == kType16 ? LeGet16(rec->frozen_value) : LeGet32(rec->frozen_value);
  *flags = kDnpFlagOnline;
  // Reporting uses up the mark, so the next scan returns false until frz_val_changed is set again.
  rec->frz_val_changed = 0;
  return true;
}

bool sdnpdata_binInChanged(SdnpSession* s, u16, void* point, u8* flags) {
  const SdnpPoint& p = P(point);
  const u16 v = read_reg_n(sdnp_reg(p));
  *flags = v ? 0x81 : 0x01;
  u8* old = sdnp_old_data(s, p);
  // The whole register is compared, not the flag: going from 1 to 2 is a change although the flags
  // are 0x81 both times.
  if (!old || v == LeGet16(old)) return false;
  LeSet16(old, v);
  return true;
}

bool sdnpdata_binCntrChanged(SdnpSession* s, u16, void* point, u32* value, u8* flags) {
  const SdnpPoint& p = P(point);
  u8* old = sdnp_old_data(s, p);
  if (!old) return false;
  bool changed;
  if (p.cfg.data_type == kType16) {
    const u16 v = read_reg_n(sdnp_reg(p));
    // Unsigned subtraction in the counter's own width carries the count through a roll-over: from
    // 65530 to 4 is a step of 10, a change when the deadband is below 10. A count that went down
    // is a very large step: from 100 to 99 gives 65535.
    changed = u16(v - LeGet16(old)) > LeGet16(p.cfg.event_data);
    if (changed) LeSet16(old, v);
    *value = v;
  } else if (p.cfg.data_type == kType32) {
    const u32 v = read_reg_ln(sdnp_reg(p), p.cfg.swap_type);
    changed = u32(v - LeGet32(old)) > LeGet32(p.cfg.event_data);
    if (changed) LeSet32(old, v);
    *value = v;
  } else {
    return false;
  }
  *flags = kDnpFlagOnline;
  return changed;
}

// old_data moves only when a change is reported, so small steps add up against the last reported
// value. With 100 reported and a deadband of 10, 105 and 110 stay quiet, while 111 is reported and
// becomes the new base. The value and flags are filled in even when the result is false.
bool sdnpdata_anlgInChanged(SdnpSession* s, u16, void* point, DnpAnalogValue* value, u8* flags) {
  const SdnpPoint& p = P(point);
  *flags = Analog(p, value) ? kDnpFlagOnline : 0;
  u8* old = sdnp_old_data(s, p);
  if (!old || !*flags) return false;
  switch (p.cfg.data_type) {
    case kType16:
      if (!Beyond(value->value.sval, i16(LeGet16(old)), i16(LeGet16(p.cfg.event_data)))) return false;
      LeSet16(old, u16(value->value.sval));
      return true;
    case kType32:
      if (!Beyond(value->value.lval, i32(LeGet32(old)), i32(LeGet32(p.cfg.event_data)))) return false;
      LeSet32(old, u32(value->value.lval));
      return true;
    default: {
      // Only kTypeFloat gets here, because Analog has already turned away the unknown types.
      const float now = value->value.fval, last = BitsFloat(LeGet32(old));
      const double d = std::fabs(double(now) - double(last));
      // To or from NaN is a change; otherwise the distance must be beyond the deadband.
      const bool changed = std::isnan(now) || std::isnan(last)
                               ? std::isnan(now) != std::isnan(last)
                               : d != 0 && d > double(BitsFloat(LeGet32(p.cfg.event_data)));
      if (changed) LeSet32(old, FloatBits(now));
      return changed;
    }
  }
}
