// An outstation session: one master on the channel, told apart by its link address. The session
// owns its link and transport state, its event buffers and its solicited and unsolicited
// responses; the database handle that sdnpdata_init returned goes with every database call.
#pragma once
#include <string>

#include "dnp3/stack/dnp_object.h"
#include "dnp3/stack/dnp_tprt.h"

struct DnpChannel;

struct SdnpSesnConfig {
  u16 source = 4;       // the outstation's link address
  u16 destination = 3;  // the master's link address
  bool validateSourceAddress = true;  // only frames from `destination` belong to the session
  u32 applConfirmTimeout = 10000;     // ms to wait for an application confirm

  u32 selectTimeout = 5000;      // ms within which an operate must follow its select
  u8 maxControlsPerRequest = 10;  // controls carried out per request; the rest get status 8

  bool respondNeedTime = false;  // ask the master for the time (IIN1.4) until it sets it
  u32 clockValidPeriod = 0;      // ms a time set by the master stays valid; 0: for ever

  bool unsolAllowed = false;
  u8 unsolClassMask = 0;  // classes reported unsolicited from the start (until FC 20/21 change it)
  u8 unsolClass1MaxEvents = 5, unsolClass2MaxEvents = 5, unsolClass3MaxEvents = 5;  // 0: no count trigger
  u32 unsolClass1MaxDelay = 5000, unsolClass2MaxDelay = 5000, unsolClass3MaxDelay = 5000;
  u8 unsolMaxRetries = 3;
  u32 unsolRetryDelay = 5000;          // ms between repeats of an unconfirmed unsolicited response
  u32 unsolOfflineRetryDelay = 30000;  // ms before a new attempt once the repeats are spent

  // Default variations of groups 1, 2, 10, 20, 21, 22, 23, 30, 32 and 40; 0: the point decides.
  u8 obj01DefaultVariation = 0, obj02DefaultVariation = 0, obj10DefaultVariation = 0;
  u8 obj20DefaultVariation = 0, obj21DefaultVariation = 0, obj22DefaultVariation = 0;
  u8 obj23DefaultVariation = 0, obj30DefaultVariation = 0, obj32DefaultVariation = 0;
  u8 obj40DefaultVariation = 0;
  // The static groups a class 0 read returns, in this order; 0 ends the list.
  u8 staticGroups[kDnpMaxStaticGroups] = {1, 10, 20, 21, 30, 40, 110};

  // Event buffers: size, ms between change scans (0: no scan) and event mode, per kind.
  u16 binaryInputMaxEvents = 100;
  u32 binaryInputScanPeriod = 0;
  u8 binaryInputEventMode = 0;
  u16 analogInputMaxEvents = 100;
  u32 analogInputScanPeriod = 0;
  u8 analogInputEventMode = 0;
  u16 binaryCounterMaxEvents = 100;
  u32 binaryCounterScanPeriod = 0;
  u8 binaryCounterEventMode = 0;
  u16 frozenCounterMaxEvents = 100;
  u32 frozenCounterScanPeriod = 0;
  u8 frozenCounterEventMode = 0;
  u16 stringMaxEvents = 5;
  u32 stringScanPeriod = 0;
  u8 stringEventMode = 0;
  u8 truncateStrings = 0;
  bool deleteOldestEvent = false;  // a full buffer drops its oldest event instead of the new one
};

// One kind's event buffer: a list of pool entries in order of arrival.
struct DnpEventQueue {
  u16 head = 0xFFFF, tail = 0xFFFF;
  u16 count = 0;
  u16 max = 0;
};

// Unsolicited reporting: off (not allowed), idle, waiting for a confirm, waiting to repeat the
// response, holding back after the repeats were spent.
enum DnpUnsolState : u8 { kUnsolOff, kUnsolIdle, kUnsolWait, kUnsolRetry, kUnsolHold };

struct SdnpSession {
  u16 chnl_num = 0;  // channel and session slot numbers given at open; the database reads them
  u16 sens_num = 0;

  bool open = false;
  DnpChannel* chnl = nullptr;
  void* db = nullptr;
  SdnpSesnConfig cfg;

  DnpLink link;
  DnpTprtRx rx;
  DnpTprtTx tx;

  u16 iin = 0;          // lasting indications: restart, need time, all stations, overflow
  u16 broadcast = 0;    // destination of a broadcast request not yet reported (IIN1.0)
  bool time_valid = false;  // the master has set the time
  TmwTimer time_timer;      // the set time runs out of its valid period
  bool recorded = false;    // a time was recorded (FC 24)
  u32 recorded_at = 0;
  u32 rx_at = 0;  // ms when the request being served arrived

  // The last request and its response: the request stays while its response goes out in
  // fragments and to tell a repeated request.
  u8 req[kDnpMaxFragment];
  u16 req_len = 0;
  u8 rsp[kDnpMaxFragment];
  u16 rsp_len = 0;
  struct {
    bool more = false;   // fragments still to send
    bool wait = false;   // a fragment waits for its confirm
    u8 seq = 0;          // its sequence number
    u16 at = 0;          // object header being answered
    u8 sub = 0;          // class 0: position in the static group list
    u32 cursor = 0;      // point, or events sent so far of a limited read
    u16 iin2 = 0;        // indications of the request, carried in every fragment
    bool events = false; // the waiting fragment carries events
    bool broadcast = false;  // it reports a broadcast that needs a confirm
  } sol;
  TmwTimer sol_timer;

  // The last select whose controls all succeeded: the operate that follows it at once, with the
  // next sequence number and the same objects, within the select time-out, carries them out.
  struct {
    bool armed = false;
    u8 seq = 0;
    u32 at = 0;  // ms when it came
    u16 len = 0;
    u8 objects[kDnpMaxFragment];
  } sel;

  // File transfer: the file or directory the session opened through the database, and the device
  // profile that the stack serves itself.
  struct {
    bool open = false;
    bool dir = false;
    u32 handle = 0;
    u16 block = 0;  // block size agreed at open
    bool profile = false;
    u32 profile_handle = 0;
    u16 profile_block = 0;
    std::string doc;  // the profile as it was at its open
  } file;

  DnpUnsolState unsol = kUnsolOff;
  bool unsol_null = true;  // the start-up null response is still to be confirmed
  u8 unsol_seq = 0;
  u8 unsol_enabled = 0;    // classes reported unsolicited
  u8 unsol_tries = 0;
  bool unsol_broadcast = false;  // the waiting response reports a broadcast that needs a confirm
  u8 ursp[kDnpMaxFragment];
  u16 ursp_len = 0;
  TmwTimer unsol_timer;

  DnpEventQueue ev[kEventKinds];
  u16 ev_queued[3] = {};  // events waiting to be sent, per class
  struct Scan {
    TmwTimer timer;
    SdnpSession* s = nullptr;
    DnpKind kind = kKindBinIn;
  } scan[kEventKinds];
};

void sdnpsesn_initConfig(SdnpSesnConfig* config);
// Opens a session on the channel: stores the channel and slot numbers, opens the point database
// with sdnpdata_init(session, userHandle) and registers the session only when that succeeds.
// Null when no session could be opened (no free session, a database that refused, or a session
// with the same address pair already open).
SdnpSession* sdnpsesn_openSession(DnpChannel* channel, const SdnpSesnConfig* config, void* userHandle,
                                  u16 chnl_num, u16 sens_num);
// Closes the session: its timers stop, its events are dropped, sdnpdata_close is called.
void sdnpsesn_closeSession(SdnpSession* session);
