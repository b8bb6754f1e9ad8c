// Opening a session's database, point lookups, and the callbacks whose answer is fixed by kind.
#include "dnp3/sdnp_db.h"

#include <cstring>

#include "common/regspace.h"
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

// One database per session slot, indexed by sens_num. The handle given to the stack is the address
// of its element, so it stays the same when a slot is reopened.
SdnpDbSesn sesn_l[kSdnpSlots];
// One flag for all sessions: a single output under local control sets it when its session opens,
// and closing that session does not clear it.
bool _localMode = false;

SdnpDbSesn& Db(void* handle) { return *static_cast<SdnpDbSesn*>(handle); }

// The point counts of a session record, in point-list order.
constexpr u8 (SdnpSensCfg::*kCounts[kSdnpKinds])[2] = {&SdnpSensCfg::di_num, &SdnpSensCfg::do_num,
                                                        &SdnpSensCfg::ai_num, &SdnpSensCfg::ao_num,
                                                        &SdnpSensCfg::pi_num, &SdnpSensCfg::str_num};

// The last values at open: registers of binary inputs, analog inputs and counters.
void InitialValues(SdnpDbSesn& d) {
  // Visits the points of one kind, each with its last-value field. Both arrays use the same
  // position, first[k] + n: with 3 binary inputs and 2 binary outputs, analog input 0 is at
  // position 5.
  auto each = [&](SdnpKindIdx k, auto fn) {
    for (u16 n = 0; n < d.num[k]; ++n) fn(d.points[d.first[k] + n], d.live->old_data[d.first[k] + n]);
  };
  each(kSdnpDi, [](const SdnpPoint& p, u8* old) { LeSet16(old, read_reg_n(LeGet16(p.cfg.modbus_reg))); });
  // Outputs get no last value here; they are visited only to find one under local control.
  auto local = [](const SdnpPoint& p, u8*) {
    if (sdnp_is_local(p)) _localMode = true;
  };
  each(kSdnpDo, local);
  each(kSdnpAo, local);
  // Makes the reader for analog inputs and counters, which store in the width the point's
  // data_type names. Floats are taken for analog inputs only; a counter of type 5 leaves its field
  // as it was.
  auto number = [](bool with_float) {
    return [with_float](const SdnpPoint& p, u8* old) {
      const u16 reg = LeGet16(p.cfg.modbus_reg);
      if (p.cfg.data_type == 3) LeSet16(old, read_reg_n(reg));
      if (p.cfg.data_type == 4) LeSet32(old, read_reg_ln(reg, p.cfg.swap_type));
      if (p.cfg.data_type == 5 && with_float) {
        const float f = read_reg_f(reg, p.cfg.swap_type);
        u32 bits;
        std::memcpy(&bits, &f, 4);
        LeSet32(old, bits);
      }
    };
  };
  each(kSdnpAi, number(true));
  each(kSdnpPi, number(false));
  // A text does not fit the 4-byte field, so its checksum stands in for the last value.
  each(kSdnpStr, [](const SdnpPoint& p, u8* old) { LeSet16(old, sdnp_str_crc(p)); });
}

}  // namespace

bool sdnp_sens_valid(const SdnpSensCfg& rec) {
  // 32 bits wide because the counts come unchecked from the record: six of up to 65535 would
  // overflow a 16-bit sum and could pass the limit.
  u32 total = 0;
  for (int k = 0; k < kSdnpKindsUsed; ++k) total += LeGet16(rec.*kCounts[k]);
  // Must come before the loop, which would otherwise read past the 200 entries of io_point.
  // Exactly 200 points are accepted.
  if (total > kSdnpPointsPerSession) return false;
  for (u32 i = 0; i < total; ++i)
    if (LeGet16(rec.io_point[i]) >= kSdnpDbNum) return false;
  return true;
}

// Points into the record in the shared map, not into a copy, so what is stored through it lands in
// the map. Null for a missing session, a slot number beyond the four, or no map.
u8* sdnp_old_data(SdnpSession* s, const SdnpPoint& p) {
  SdnpChnlCfg* c = sdnp_chnl_cfg();
  if (!s || s->sens_num >= kSdnpSlots || !c) return nullptr;
  return c->sesn_para[s->sens_num].old_data[p.pos];
}

// `n` counts within the kind, not within the whole point list; a number at or beyond the kind's
// count gives null.
SdnpPoint* sdnp_db_point(void* handle, SdnpKindIdx k, u16 n) {
  SdnpDbSesn& d = Db(handle);
  return n < d.num[k] ? &d.points[d.first[k] + n] : nullptr;
}

// A closed slot keeps its old `live` pointer, so `open` has to be tested as well.
void* sdnp_db_of(const SdnpSensCfg* rec) {
  for (SdnpDbSesn& d : sesn_l)
    if (d.open && d.live == rec) return &d;
  return nullptr;
}

bool sdnp_local_mode() { return _localMode; }

// The one place that clears the local mode flag; sessions opened afterwards set it again if they
// still have an output under local control.
void sdnp_db_reset() {
  for (SdnpDbSesn& d : sesn_l) d.open = false;
  _localMode = false;
}

// Opens the slot of this session on the record `userHandle`. Null, with the slot left untouched,
// when the session, slot number, record or map is unusable or the record fails its check.
void* sdnpdata_init(SdnpSession* session, void* userHandle) {
  auto* rec = static_cast<SdnpSensCfg*>(userHandle);
  if (!session || session->sens_num >= kSdnpSlots || !rec || !sdnp_db_cfg()) return nullptr;
  SdnpDbSesn& d = sesn_l[session->sens_num];
  {
    // Held over both the check and the copying, so that the counts and point numbers used are the
    // ones that were checked.
    std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
    if (!sdnp_sens_valid(*rec)) return nullptr;
    u16 at = 0;
    for (int k = 0; k < kSdnpKinds; ++k) {
      d.first[k] = at;
      // Kinds this program does not use get a count of 0, so their lookups find nothing and they
      // take no positions.
      d.num[k] = k < kSdnpKindsUsed ? LeGet16(rec->*kCounts[k]) : 0;
      at = u16(at + d.num[k]);
    }
    for (u16 pos = 0; pos < at; ++pos) {
      const u16 no = LeGet16(rec->io_point[pos]);
      // The point record is copied, so a later edit in the map does not reach this copy until the
      // session is opened again. `rec` keeps the number for those who need the live record, as the
      // counter freeze does.
      d.points[pos].cfg = sdnp_db_cfg()[no];
      d.points[pos].rec = no;
      d.points[pos].pos = pos;
    }
  }
  // Set before InitialValues, which writes the last values through `live`.
  d.live = rec;
  d.open = true;
  InitialValues(d);
  sdnp_db_services_open(&d, session->sens_num);
  return &d;
}

void sdnpdata_close(void* handle) {
  SdnpDbSesn& d = Db(handle);
  d.open = false;
  // The slot number is the element's distance from the start of sesn_l, so the handle must be one
  // that sdnpdata_init returned.
  sdnp_db_services_close(u16(&d - sesn_l));
}

void sdnpdata_getIIN(SdnpSession*, u16* iin) {
  // Adds its bit with OR, so indications already in the word are kept.
  if (_localMode) *iin |= kIinLocal;
}
u16 sdnpdata_IINQuantity(void*) { return 16; }
bool sdnpdata_IINRead(void*, u16) { return false; }
void sdnpdata_coldRestart(SdnpSession*) {}
void sdnpdata_warmRestart(SdnpSession*) {}
void sdnpdata_setTime(void*, const DnpTime* time) { tmwtarg_setDateTime(time); }
void sdnpdata_unsolEventMask(void*, u8) {}
void sdnpdata_eventAndStaticRead(void*, bool) {}
void sdnpdata_funcCode(void*, u8) {}

// Lookups and the answers fixed by kind.
u16 sdnpdata_binInQuantity(void* h) { return Db(h).num[kSdnpDi]; }
void* sdnpdata_binInGetPoint(void* h, u16 n) { return sdnp_db_point(h, kSdnpDi, n); }
u8 sdnpdata_binInDefVariation(void*) { return 1; }
u8 sdnpdata_binInEventDefVariation(void*, u8) { return 3; }
u8 sdnpdata_binInEventMode(void*) { return 0; }
// The class comes from the point's record, where 0 means no events; the other kinds that report
// events do the same.
u8 sdnpdata_binInEventClass(void* p) { return static_cast<SdnpPoint*>(p)->cfg.event_class; }
bool sdnpdata_binInIsClass0(void*) { return true; }
// Class assignment by a master is refused for each kind, so the classes stay those of the
// configuration.
bool sdnpdata_binInAssignClass(void*, u8) { return false; }
const char* sdnpdata_binInGetDescription(void*) { return nullptr; }

u16 sdnpdata_binOutQuantity(void* h) { return Db(h).num[kSdnpDo]; }
void* sdnpdata_binOutGetPoint(void* h, u16 n) { return sdnp_db_point(h, kSdnpDo, n); }
u8 sdnpdata_binOutDefVariation(void*) { return 2; }
u8 sdnpdata_binOutEventDefVariation(void*, u8) { return 3; }
// Outputs have class 0 here and for their commands below, so they produce no events.
u8 sdnpdata_binOutEventClass(void*) { return 0; }
bool sdnpdata_binOutIsClass0(void*) { return true; }
const char* sdnpdata_binOutGetDescription(void*) { return nullptr; }
bool sdnpdata_binOutWrite(void*, u8) { return false; }
u8 sdnpdata_binOutGetControlMask(void*) { return 0; }
u8 sdnpdata_binOutCmdEventClass(void*) { return 0; }
u8 sdnpdata_binOutCmdEventDefVariation(void*, u8) { return 1; }

u16 sdnpdata_binCntrQuantity(void* h) { return Db(h).num[kSdnpPi]; }
void* sdnpdata_binCntrGetPoint(void* h, u16 n) { return sdnp_db_point(h, kSdnpPi, n); }
// A frozen counter has no point of its own: it is the running counter's point, and the frozen
// value is found in its point record through `rec`. The frozen quantity below is therefore the
// counters' count as well.
void* sdnpdata_binCntrGetFrzPoint(void* h, u16 n) { return sdnp_db_point(h, kSdnpPi, n); }
u8 sdnpdata_binCntrDefVariation(void*) { return 5; }
u8 sdnpdata_binCntrEventDefVariation(void*, u8) { return 1; }
u8 sdnpdata_binCntrEventMode(void*) { return 1; }
u8 sdnpdata_binCntrEventClass(void* p) { return static_cast<SdnpPoint*>(p)->cfg.event_class; }
bool sdnpdata_binCntrIsClass0(void*) { return true; }
bool sdnpdata_binCntrAssignClass(void*, u8) { return false; }
const char* sdnpdata_binCntrGetDescription(void*) { return nullptr; }

u16 sdnpdata_frznCntrQuantity(void* h) { return Db(h).num[kSdnpPi]; }
void* sdnpdata_frznCntrGetPoint(void* h, u16 n) { return sdnp_db_point(h, kSdnpPi, n); }
u8 sdnpdata_frznCntrDefVariation(void*) { return 9; }
u8 sdnpdata_frznCntrEventDefVariation(void*, u8) { return 1; }
u8 sdnpdata_frznCntrEventMode(void*) { return 0; }
u8 sdnpdata_frznCntrEventClass(void* p) { return static_cast<SdnpPoint*>(p)->cfg.event_class; }
bool sdnpdata_frznCntrIsClass0(void*) { return true; }
bool sdnpdata_frznCntrAssignClass(void*, u8) { return false; }
const char* sdnpdata_frznCntrGetDescription(void*) { return nullptr; }

u16 sdnpdata_anlgInQuantity(void* h) { return Db(h).num[kSdnpAi]; }
void* sdnpdata_anlgInGetPoint(void* h, u16 n) { return sdnp_db_point(h, kSdnpAi, n); }
u8 sdnpdata_anlgInDefVariation(void*) { return 3; }
u8 sdnpdata_anlgInEventDefVariation(void*, u8) { return 1; }
u8 sdnpdata_anlgInEventMode(void*) { return 0; }
u8 sdnpdata_anlgInEventClass(void* p) { return static_cast<SdnpPoint*>(p)->cfg.event_class; }
bool sdnpdata_anlgInIsClass0(void*) { return true; }
bool sdnpdata_anlgInAssignClass(void*, u8) { return false; }
const char* sdnpdata_anlgInGetDescription(void*) { return nullptr; }
// No deadbands are offered to the master: the quantity is 0, lookups give null and writes are
// refused. Deadbands come from the point records.
u16 sdnpdata_anlgInDBandQuantity(void*) { return 0; }
void* sdnpdata_anlgInDBandGetPoint(void*, u16) { return nullptr; }
u8 sdnpdata_anlgInDBandDefVariation(void*) { return 2; }
void sdnpdata_anlgInDBandRead(void*, DnpAnalogValue*) {}
bool sdnpdata_anlgInDBandWrite(void*, const DnpAnalogValue*) { return false; }

u16 sdnpdata_anlgOutQuantity(void* h) { return Db(h).num[kSdnpAo]; }
void* sdnpdata_anlgOutGetPoint(void* h, u16 n) { return sdnp_db_point(h, kSdnpAo, n); }
u8 sdnpdata_anlgOutDefVariation(void*) { return 2; }
u8 sdnpdata_anlgOutEventDefVariation(void*, u8) { return 2; }
u8 sdnpdata_anlgOutEventClass(void*) { return 0; }
bool sdnpdata_anlgOutIsClass0(void*) { return true; }
const char* sdnpdata_anlgOutGetDescription(void*) { return nullptr; }
u8 sdnpdata_anlgOutCmdEventClass(void*) { return 0; }
u8 sdnpdata_anlgOutCmdEventDefVariation(void*, u8) { return 2; }
