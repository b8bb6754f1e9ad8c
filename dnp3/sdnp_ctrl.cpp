// What a DNP3 master does to the register space: binary outputs by control relay output blocks and
// pattern controls, analog outputs by analog output blocks, and counter freezes. An output under
// local control refuses every select and operate of its own with status 7.
#include <cmath>
#include <cstring>
#include <mutex>

#include "common/regspace.h"
#include "dnp3/sdnp_db.h"
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

enum : u8 { kType16 = 3, kType32 = 4, kTypeFloat = 5 };

SdnpPoint& P(void* point) { return *static_cast<SdnpPoint*>(point); }

// The level a control relay output block sets: its trip or close code, else its operation type
// (pulse on and latch on 1, pulse off and latch off 0). Nothing switches a pulse back: a pulse is
// a level. False for a code this outstation does not carry out.
bool LevelOf(u8 code, u16& level) {
  switch (code & 0xC0) {
    case 0x40:
      level = 1;
      return true;
    case 0x80:
      level = 0;
      return true;
    case 0xC0:
      return false;
  }
  switch (code & 0x0F) {
    case 1:
    case 3:
      level = 1;
      return true;
    case 2:
    case 4:
      level = 0;
      return true;
    default:
      return false;
  }
}

u8 Operate(const SdnpPoint& p, u8 code) {
  if (sdnp_is_local(p)) return kDnpCtlLocal;
  u16 level;
  if (!LevelOf(code, level)) return kDnpCtlNotSupported;
  write_reg_n(sdnp_reg(p), level);
  return kDnpCtlSuccess;
}

// The binary outputs first..last of the session; a status when the range is not one.
u8 PatternRange(void* handle, u16 first, u16 last) {
  if (last < first) return kDnpCtlFormatError;
  if (last >= sdnpdata_binOutQuantity(handle)) return kDnpCtlNotSupported;
  return kDnpCtlSuccess;
}

bool Masked(const u8* mask, u32 k) { return (mask[k / 8] >> (k % 8)) & 1; }

// An analog output command in the point's form: a 16-bit or 32-bit integer (negative values in
// two's complement) or a float. Integers take whole values of their signed range, fractions cut
// towards zero; a float takes any finite value of single-precision range.
struct Converted {
  u8 status;
  u32 bits;  // the register value(s), or the float's bits
};

Converted Convert(const SdnpPoint& p, const DnpAnalogValue& v) {
  double x;
  switch (v.type) {
    case kDnpAnlgShort:
      x = v.value.sval;
      break;
    case kDnpAnlgLong:
      x = v.value.lval;
      break;
    case kDnpAnlgSFloat:
      x = v.value.fval;
      break;
    case kDnpAnlgDouble:
      x = v.value.dval;
      break;
    default:
      return {kDnpCtlFormatError, 0};
  }
  if (!std::isfinite(x)) return {kDnpCtlOutOfRange, 0};
  switch (p.cfg.data_type) {
    case kType16:
    case kType32: {
      const double whole = std::trunc(x);
      const double lo = p.cfg.data_type == kType16 ? -32768.0 : -2147483648.0;
      const double hi = p.cfg.data_type == kType16 ? 32767.0 : 2147483647.0;
      if (whole < lo || whole > hi) return {kDnpCtlOutOfRange, 0};
      return {kDnpCtlSuccess, u32(i32(whole))};
    }
    case kTypeFloat: {
      if (std::fabs(x) > 3.4028234663852886e38) return {kDnpCtlOutOfRange, 0};
      const float f = v.type == kDnpAnlgSFloat ? v.value.fval : float(x);
      u32 bits;
      std::memcpy(&bits, &f, 4);
      return {kDnpCtlSuccess, bits};
    }
    default:
      return {kDnpCtlNotSupported, 0};
  }
}

u8 AnalogCheck(const SdnpPoint& p, const DnpAnalogValue& v, Converted& c) {
  if (sdnp_is_local(p)) return kDnpCtlLocal;
  c = Convert(p, v);
  return c.status;
}

}  // namespace

u8 sdnpdata_binOutSelect(void* point, u8, u8, u32, u32) {
  return sdnp_is_local(P(point)) ? u8(kDnpCtlLocal) : u8(kDnpCtlSuccess);
}

u8 sdnpdata_binOutOperate(void* point, u8 controlCode, u8, u32, u32) { return Operate(P(point), controlCode); }

// A pattern select checks the range only.
u8 sdnpdata_binOutSelPatternMask(void* handle, u8, u8, u32, u32, u16 first, u16 last, const u8*) {
  return PatternRange(handle, first, last);
}

// Every masked point is operated; the result is the first status that was not success, so that a
// point refused (under local control, or a code this outstation does not carry out) is never
// reported as done.
u8 sdnpdata_binOutOpPatternMask(void* handle, u8 control, u8, u32, u32, u16 first, u16 last, const u8* mask) {
  if (const u8 st = PatternRange(handle, first, last)) return st;
  u8 result = kDnpCtlSuccess;
  for (u32 k = 0; k <= u32(last - first); ++k) {
    if (!Masked(mask, k)) continue;
    const u8 st = Operate(*sdnp_db_point(handle, kSdnpDo, u16(first + k)), control);
    if (result == kDnpCtlSuccess) result = st;
  }
  return result;
}

u8 sdnpdata_anlgOutSelect(void* point, const DnpAnalogValue* value) {
  Converted c;
  return AnalogCheck(P(point), *value, c);
}

u8 sdnpdata_anlgOutOperate(void* point, const DnpAnalogValue* value) {
  const SdnpPoint& p = P(point);
  Converted c;
  if (const u8 st = AnalogCheck(p, *value, c)) return st;
  if (p.cfg.data_type == kType16) write_reg_n(sdnp_reg(p), u16(c.bits));
  if (p.cfg.data_type == kType32) write_reg_ln(sdnp_reg(p), c.bits, p.cfg.swap_type);
  if (p.cfg.data_type == kTypeFloat) {
    float f;
    std::memcpy(&f, &c.bits, 4);
    write_reg_f(sdnp_reg(p), f, p.cfg.swap_type);
  }
  return kDnpCtlSuccess;
}

// A freeze keeps the value last reported to the master (the session's last scanned value), with
// the time of the freeze. A freeze and clear keeps the register as it is now instead: the clear
// then zeroes the counter's own register(s) and its last reported value, and the counts since the
// last scan would otherwise be lost with the clear; the change scan sees no jump.
bool sdnpdata_binCntrFreeze(SdnpSession* session, u16, void* point, bool clearAfterFreeze) {
  const SdnpPoint& p = P(point);
  const u16 reg = sdnp_reg(p);
  SdnpDbCfg* rec = sdnp_db_cfg() ? &sdnp_db_cfg()[p.rec] : nullptr;
  if (!rec || (p.cfg.data_type != kType16 && p.cfg.data_type != kType32)) return false;
  u8* old = sdnp_old_data(session, p);
  u32 value;
  if (old && !clearAfterFreeze)
    value = p.cfg.data_type == kType16 ? LeGet16(old) : LeGet32(old);
  else
    value = p.cfg.data_type == kType16 ? read_reg_n(reg) : read_reg_ln(reg, p.cfg.swap_type);
  if (clearAfterFreeze) {
    if (p.cfg.data_type == kType16)
      write_reg_n(reg, 0);
    else
      write_reg_ln(reg, 0, 0);
    if (old) LeSet32(old, 0);
  }
  DnpTime t;
  tmwtarg_getDateTime(&t);
  freeze_time[p.rec] = SdnpDbCfgFrzPt{u8(t.mSecsAndSecs / 1000), t.minutes, t.hour, t.dayOfWeek,
                                      t.dayOfMonth, t.month, u8(t.year - 2000)};
  std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
  if (p.cfg.data_type == kType16)
    LeSet16(rec->frozen_value, u16(value));
  else
    LeSet32(rec->frozen_value, value);
  rec->frz_val_changed = 1;
  return true;
}
