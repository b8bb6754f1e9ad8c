// The DNP3 point database: the stack's database callbacks (sdnpdata_*) over the register space.
// A session's database is opened from its session record: the record is checked (at most 200
// points, every point record number below 400) and its counts, point list and the point records
// it names are copied, so the callbacks never read a record the configuration service may be
// rewriting. The last reported values stay in the live record's `old_data`, where they survive a
// reconfiguration.
#pragma once
#include "dnp3/sdnp_cfg.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/generation.h"

struct SdnpSession;

// Point kinds in the order of a session's point list.
enum SdnpKindIdx : u8 { kSdnpDi, kSdnpDo, kSdnpAi, kSdnpAo, kSdnpPi, kSdnpStr, kSdnpKinds };
// The kinds a session record of this program has: the earlier board's records have no counters
// and no strings (their count fields are reserved), and its points are never under local control.
inline constexpr int kSdnpKindsUsed = kLegacyGeneration ? kSdnpPi : kSdnpKinds;
inline constexpr bool kSdnpLocalControl = !kLegacyGeneration;

// One point of an open session: the settings of its point record at open.
struct SdnpPoint {
  SdnpDbCfg cfg;
  u16 rec = 0;  // point record number
  u16 pos = 0;  // position in the session's point list (its old_data entry)
};

// The database of one open session; its address is the database handle.
struct SdnpDbSesn {
  bool open = false;
  SdnpSensCfg* live = nullptr;  // the session record in the map
  u16 num[kSdnpKinds] = {};
  u16 first[kSdnpKinds] = {};  // position of each kind's first point
  SdnpPoint points[kSdnpPointsPerSession];
};

// True when the record's counts add up to at most 200 and every point it lists is below 400.
bool sdnp_sens_valid(const SdnpSensCfg& rec);
// The session's point of kind `k` with number `n`, or null.
SdnpPoint* sdnp_db_point(void* handle, SdnpKindIdx k, u16 n);
// The point's last reported value: its old_data entry in the session record of the session's slot
// (null without a session, a slot or the records).
u8* sdnp_old_data(SdnpSession* s, const SdnpPoint& p);
inline u16 sdnp_reg(const SdnpPoint& p) { return LeGet16(p.cfg.modbus_reg); }
inline bool sdnp_is_local(const SdnpPoint& p) { return kSdnpLocalControl && (p.cfg.signal_type & kSdnpLocal); }

// A string point's text from its registers: at most min(data_type, max) bytes, up to its first
// zero byte; its length.
u8 sdnp_str_get(const SdnpPoint& p, u8 max, u8* buf);
// The check of a string point's text that its change scan compares (old_data's first two bytes).
u16 sdnp_str_crc(const SdnpPoint& p);

// The open database of the session whose record this is, or null.
void* sdnp_db_of(const SdnpSensCfg* rec);

// What a session's database brings beside its points: the device attributes built from it and
// its file-transfer state with the credentials loaded (none on the earlier board, whose stack has
// neither); and what its close ends.
void sdnp_db_services_open(void* handle, u16 slot);
void sdnp_db_services_close(u16 slot);

// Some session has an output under local control (IIN1.5 from then on).
bool sdnp_local_mode();
// Closes every session's database and clears the local-control indication (start-up, tests).
void sdnp_db_reset();
