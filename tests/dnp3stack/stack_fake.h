// A stand-in target and database for the stack's tests, and an outstation on them that a test
// drives with frames built by the master's side (master_frame.h).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "dnp3/stack/dnp_chnl.h"
#include "dnp3/stack/dnp_event.h"
#include "dnp3/stack/sdnpdata.h"
#include "tests/dnp3stack/master_frame.h"
#include "tools/testkit/hex.h"

// ---- the target ----
namespace fake {
extern u32 ms;                 // tmwtarg_getMSTime
extern Bytes rx;               // bytes tmwtarg_receive hands out
extern std::vector<Bytes> tx;  // frames tmwtarg_transmit got
extern u32 transmit_wait;      // tmwtarg_getTransmitReady
extern DnpTime clock;          // tmwtarg_getDateTime
extern std::vector<DnpTime> set_times;
void Reset();
}  // namespace fake

// ---- the database ----
struct FakePoint {
  u8 flags = kDnpFlagOnline;
  u32 count = 0;
  DnpAnalogValue analog;
  u8 cls = 0;          // event class mask
  u8 def_var = 0;      // static default variation (0: the kind's usual one)
  u8 event_var = 0;    // event default variation
  u8 mode = 0;         // per-point event mode
  bool class0 = true;
  DnpTime frozen_at;
  bool changed = false;  // the next change scan reports a change (and clears this)
  u8 status = 0;         // what its select and operate callbacks answer
  Bytes text;            // octet strings
  bool write_ok = true;  // string writes: what the callback answers
};

// One select or operate the database saw.
struct FakeControl {
  bool operate = false;
  u16 point = 0;  // pattern controls: the first point
  u16 last = 0;   // pattern controls
  u8 code = 0, count = 0;
  u32 on = 0, off = 0;
  Bytes mask;            // pattern controls
  DnpAnalogValue value;  // analog outputs
  bool analog = false;
};

// One device attribute (of point 0).
struct FakeAttr {
  u8 variation = 0;
  u8 property = 0;
  DnpAttrValue value;
};

// Files: authentication with user "u" and password "p" gives key 77; open files have handle 0x55;
// the directory "d" lists every file.
struct FakeFiles {
  std::map<std::string, Bytes> files;
  std::string open;  // name of the open file or "d"
  bool writing = false;
  std::size_t pos = 0;
  u16 block = 0;
  u8 assigned = 0;  // class of an assign class request
  std::vector<std::string> asked;  // names and user names seen, in order
};

struct FakeDb {
  FakeFiles fs;
  std::vector<FakeAttr> attrs;  // point 0's attributes; writes land here when writable
  std::vector<FakePoint> bi, bo, cntr, frz, ai, ao, str;
  std::vector<FakeControl> controls;
  u8 pattern_status = 0;
  std::vector<std::pair<u16, bool>> freezes;  // counter, clear; a freeze copies cntr to frz
  bool refuse = false;  // sdnpdata_init fails
  u16 iin = 0;          // ORed in by sdnpdata_getIIN
  std::vector<DnpTime> set_time;
  std::vector<u8> fcs;
  std::vector<u8> unsol_masks;
  bool closed = false;
};

// One outstation (address 10) with one session for master 3 on the stack's one channel.
struct Outstation {
  explicit Outstation(const SdnpSesnConfig& cfg = Config(), const DnpLinkConfig& link = DnpLinkConfig{});
  ~Outstation();
  Outstation(const Outstation&) = delete;  // the stack holds its address
  Outstation& operator=(const Outstation&) = delete;
  static SdnpSesnConfig Config();

  // Bytes arrive from the line; the stack's loop runs.
  void Feed(const Bytes& bytes);
  void Poll();
  void Advance(u32 ms);
  // A request fragment from master 3 in one unconfirmed frame (transport FIR FIN), its
  // transport sequence counting up.
  void Request(const Bytes& apdu, u16 dest = 10, u16 src = 3);
  // Application fragments sent since the last call, from the frames on the wire.
  std::vector<Bytes> Responses();
  // The frames sent since the last call.
  std::vector<Bytes> Frames();

  FakeDb db;
  TmwAppl* appl = nullptr;
  DnpChannel* chnl = nullptr;
  SdnpSession* sesn = nullptr;
  u8 tseq = 0;
};
