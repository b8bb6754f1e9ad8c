// The DNP3 configuration records as they lie in the shared parameter map and in their files
// ".sdnp_chnl0_para.cfg" (the channel with its four sessions and the identity block) and
// ".sdnp_db_para.cfg" (400 point records), little-endian and packed; every multi-byte field is a
// byte array read and written through lzs/mem/lzs_byteorder.h. Also the change flags the
// configuration service raises and the lock around record edits.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>

#include "init/param_map.h"
#include "lzs/lzs_types.h"

// A 4-byte value of a point: deadband, frozen value or last reported value, as a 16-bit value in
// its first two bytes, a 32-bit integer or the bits of a float.
using IoDataType = u8[4];

// Session record: one master.
struct SdnpSensCfg {
  u8 master_station[2];  // 0xFFFF: slot unused
  u8 reserve1[2];
  u8 respondNeedTime;
  u8 unsolAllowed;
  u8 unsolMaxRetries;
  u8 deleteold;
  u8 clockValidPeriod[4];
  u8 unsolClassMask;
  u8 unsolClass1MaxEvents, unsolClass2MaxEvents, unsolClass3MaxEvents;
  u8 unsolResponseDelay[2];
  u8 reserve3[2];
  u8 obj20DefaultVariation, obj21DefaultVariation, obj22DefaultVariation, obj23DefaultVariation;
  u8 obj01DefaultVariation, obj02DefaultVariation, obj10DefaultVariation, obj30DefaultVariation;
  u8 obj32DefaultVariation, obj40DefaultVariation;
  u8 stringMaxEvents[2];
  u8 reserve5;
  u8 binaryInputEventMode;
  u8 binaryInputMaxEvents[2];
  u8 binaryInputScanPeriod[4];
  u8 reserve6;
  u8 analogInputEventMode;
  u8 analogInputMaxEvents[2];
  u8 analogInputScanPeriod[4];
  u8 stringEventMode;
  u8 binaryCounterEventMode;
  u8 binaryCounterMaxEvents[2];
  u8 binaryCounterScanPeriod[4];
  u8 truncateStrings;
  u8 frozenCounterEventMode;
  u8 frozenCounterMaxEvents[2];
  u8 frozenCounterScanPeriod[4];
  u8 di_num[2], do_num[2], ai_num[2], ao_num[2], pi_num[2], str_num[2];
  u8 stringScanPeriod[4];
  u8 io_point[200][2];    // point record numbers: binary inputs, outputs, analog inputs, outputs,
                          // counters, strings, in this order
  IoDataType old_data[200];  // last reported value of each point, same order
};
static_assert(sizeof(SdnpSensCfg) == 1280 && offsetof(SdnpSensCfg, clockValidPeriod) == 8 &&
              offsetof(SdnpSensCfg, unsolResponseDelay) == 16 && offsetof(SdnpSensCfg, obj20DefaultVariation) == 20 &&
              offsetof(SdnpSensCfg, stringMaxEvents) == 30 && offsetof(SdnpSensCfg, binaryInputScanPeriod) == 36 &&
              offsetof(SdnpSensCfg, frozenCounterScanPeriod) == 60 && offsetof(SdnpSensCfg, di_num) == 64 &&
              offsetof(SdnpSensCfg, stringScanPeriod) == 76 && offsetof(SdnpSensCfg, io_point) == 80 &&
              offsetof(SdnpSensCfg, old_data) == 480);

// Identity and file-access block.
struct OtherCfg {
  char LocationName[32];
  char OutStationName[32];
  char OutStationID[32];
  char UserName[8];
  char PassWord[8];
  u8 AuthenticationKey[4];
};
static_assert(sizeof(OtherCfg) == kSdnpOtherSize);

// Channel record. The earlier board's record ends before OTHER (kSdnpChnlBlock bytes) and keeps
// channelResponseTimeout reserved: its stack keeps its own response and confirm time-outs.
struct SdnpChnlCfg {
  u8 port;  // 0 off, 1 TCP on eth0, 2 TCP on eth1, 3-5 serial ports 1-3
  u8 reserve[5];
  u8 channelResponseTimeout[2];  // ms; also each session's application confirm time-out
  u8 slaver_station[2];          // the outstation's address
  u8 confirmMode;                // link confirm: 0 never, 1 sometimes, 2 always
  u8 maxRetries;
  u8 confirmTimeout[4];
  SdnpSensCfg sesn_para[4];
  OtherCfg OTHER;
};
static_assert(sizeof(SdnpChnlCfg) == kSdnpChnlSize && offsetof(SdnpChnlCfg, sesn_para) == 16 &&
              offsetof(SdnpChnlCfg, OTHER) == kSdnpOtherOffset);
static_assert(kSdnpChnlBlock == kSdnpChnlSize || kSdnpChnlBlock == offsetof(SdnpChnlCfg, OTHER));
// The record of this program has the identity block and the channel response time-out.
inline constexpr bool kSdnpChnlFull = kSdnpChnlBlock == kSdnpChnlSize;
// The session record of this program holds the unsolicited repeats, what a full event buffer
// drops and the settings of counters, frozen counters and strings. The earlier board's record keeps
// those stretches reserved: its sessions keep the stack's defaults there.
inline constexpr bool kSdnpSesnFull = !kLegacyGeneration;

// Point record.
struct SdnpDbCfg {
  u8 modbus_reg[2];  // register reference; 0 none
  u8 data_type;      // 3 16-bit, 4 32-bit integer, 5 float (analog); strings: maximum length
  u8 swap_type;      // 1: first register holds the high word
  u8 event_class;    // class mask of the point's events; 0 none
  u8 reserve1;
  u8 signal_type;      // bit 7: output under local control
  u8 frz_val_changed;  // 1: a freeze is not yet reported as an event
  IoDataType event_data;    // deadband
  IoDataType frozen_value;  // value of the last freeze
};
static_assert(sizeof(SdnpDbCfg) == 16);

constexpr u16 kSdnpSlots = 4;
constexpr u16 kSdnpUnused = 0xFFFF;
constexpr u16 kSdnpPointsPerSession = 200;
constexpr u8 kSdnpStrMax = 255;  // string points: the longest maximum length (data_type)
constexpr u8 kSdnpLocal = 0x80;  // signal_type: under local control

// Time of the last freeze of a point record, in memory only.
struct SdnpDbCfgFrzPt {
  u8 secs, minutes, hour, week, day, month, year;  // year since 2000
};
extern SdnpDbCfgFrzPt freeze_time[kSdnpDbNum];

// The records in the map (null until the map exists).
inline SdnpChnlCfg* sdnp_chnl_cfg() { return reinterpret_cast<SdnpChnlCfg*>(SDNP_CHNL0_ADDR); }
inline SdnpDbCfg* sdnp_db_cfg() { return reinterpret_cast<SdnpDbCfg*>(SDNP_DB_ADDR); }

// Raised by the configuration service once a record is complete: the channel or a session record
// changed, or the identity block did. The DNP3 task takes each with one atomic test-and-clear.
extern std::atomic<u8> DNPCfg_Replace_flag;
extern std::atomic<u8> PassWordReplaceFlag;
// Raises one of them and wakes the DNP3 task, which sleeps until bytes, a timer or a flag is due.
void sdnp_raise(std::atomic<u8>& flag);

// Held by the configuration service around each edit of a DNP3 record and by the DNP3 task
// around each read of one, so that a record is seen whole.
extern std::mutex sdnp_cfg_lock;
