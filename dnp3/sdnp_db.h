// The DNP3 point database: the stack's database callbacks (sdnpdata_*) over the register space.
// A session's database is opened from its session record: the record is checked (at most 200
// points, every point record number below 400) and its counts, point list and the point records
// it names are copied, so the callbacks never read a record the configuration service may be
// rewriting. The last reported values stay in the live record's `old_data`, where they survive a
// reconfiguration.
#pragma once
#include "dnp3/sdnp_cfg.h"

// Point kinds in the order of a session's point list.
enum SdnpKindIdx : u8 { kSdnpDi, kSdnpDo, kSdnpAi, kSdnpAo, kSdnpPi, kSdnpStr, kSdnpKinds };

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

// Some session has an output under local control (IIN1.5 from then on).
bool sdnp_local_mode();
// Closes every session's database and clears the local-control indication (start-up, tests).
void sdnp_db_reset();
