// What a DNP3 master does to the register space on the earlier board: simpler controls without
// local control. A control relay output block acts by its operation type alone (the low 4 bits of
// its code; trip and close are ignored): pulse on and latch on write 1, nul, pulse off and latch
// off write 0; a type this outstation does not know writes nothing and is refused as not supported
// (the master would otherwise take it for done). Selects always succeed, pattern controls are not
// supported, and an analog output block writes only a value of the point's own type: a 16-bit
// value to a 16-bit point, a 32-bit value to a 32-bit point, a float to a float point. There are
// no counters to freeze.
#include "common/regspace.h"
#include "dnp3/sdnp_db.h"
#include "dnp3/stack/sdnpdata.h"

namespace {

enum : u8 { kType16 = 3, kType32 = 4, kTypeFloat = 5 };
enum : u8 { kOpNul = 0, kOpPulseOn = 1, kOpPulseOff = 2, kOpLatchOn = 3, kOpLatchOff = 4 };

const SdnpPoint& P(void* point) { return *static_cast<SdnpPoint*>(point); }

}  // namespace

u8 sdnpdata_binOutSelect(void*, u8, u8, u32, u32) { return kDnpCtlSuccess; }

u8 sdnpdata_binOutOperate(void* point, u8 controlCode, u8, u32, u32) {
  switch (controlCode & 0x0F) {
    case kOpPulseOn:
    case kOpLatchOn:
      write_reg_n(sdnp_reg(P(point)), 1);
      return kDnpCtlSuccess;
    case kOpNul:
    case kOpPulseOff:
    case kOpLatchOff:
      write_reg_n(sdnp_reg(P(point)), 0);
      return kDnpCtlSuccess;
    default:
      return kDnpCtlNotSupported;
  }
}

u8 sdnpdata_binOutSelPatternMask(void*, u8, u8, u32, u32, u16, u16, const u8*) { return kDnpCtlNotSupported; }
u8 sdnpdata_binOutOpPatternMask(void*, u8, u8, u32, u32, u16, u16, const u8*) { return kDnpCtlNotSupported; }

u8 sdnpdata_anlgOutSelect(void*, const DnpAnalogValue*) { return kDnpCtlSuccess; }

u8 sdnpdata_anlgOutOperate(void* point, const DnpAnalogValue* value) {
  const SdnpPoint& p = P(point);
  const u16 reg = sdnp_reg(p);
  if (value->type == kDnpAnlgShort && p.cfg.data_type == kType16) {
    write_reg_n(reg, u16(value->value.sval));
  } else if (value->type == kDnpAnlgLong && p.cfg.data_type == kType32) {
    write_reg_ln(reg, u32(value->value.lval), p.cfg.swap_type);
  } else if (value->type == kDnpAnlgSFloat && p.cfg.data_type == kTypeFloat) {
    write_reg_f(reg, value->value.fval, p.cfg.swap_type);
  } else {
    return kDnpCtlNotSupported;
  }
  return kDnpCtlSuccess;
}

bool sdnpdata_binCntrFreeze(SdnpSession*, u16, void*, bool) { return false; }
