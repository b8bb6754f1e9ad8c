// Basic types and protocol constants of the DNP3 outstation stack. The stack is a library of its
// own: it depends on nothing but the C++ standard library and reaches the outside world only
// through the target callbacks (tmwtarg.h) and the database callbacks (sdnpdata.h).
#pragma once
#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Little-endian field access for the wire codecs (the DNP3 wire order is little-endian).
inline u16 DnpGet16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
inline u32 DnpGet32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
inline u64 DnpGet48(const u8* p) { return DnpGet32(p) | u64(DnpGet16(p + 4)) << 32; }
inline void DnpPut16(u8* p, u16 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}
inline void DnpPut32(u8* p, u32 v) {
  DnpPut16(p, u16(v));
  DnpPut16(p + 2, u16(v >> 16));
}
inline void DnpPut48(u8* p, u64 v) {
  DnpPut32(p, u32(v));
  DnpPut16(p + 4, u16(v >> 32));
}

// Calendar time as the stack passes it to and from the target and the database.
enum : u8 { kDnpTimeAbsolute = 0 };
struct DnpTime {
  u16 mSecsAndSecs = 0;  // milliseconds and seconds: second * 1000 + millisecond
  u8 minutes = 0;
  u8 hour = 0;
  u8 dayOfMonth = 1;
  u8 month = 1;
  u16 year = 1970;
  u8 dayOfWeek = 4;  // Sunday 0 .. Saturday 6
  bool invalid = false;
  bool dstInEffect = false;
  bool genuineTime = false;
  u8 tis = 0;          // time-of-day standard
  u8 tariffInfo = 0;   // tariff fields, unused by this outstation
  u8 tariffIndex = 0;
  u8 qualifier = kDnpTimeAbsolute;
};

// Milliseconds since 1970-01-01 00:00 of the calendar fields (the DNP3 absolute time), and back.
// Fields out of their ranges are taken as they come (a month of 13 is January of the next year).
u64 dnp_time_to_ms(const DnpTime& t);
void dnp_time_from_ms(u64 ms, DnpTime& t);

// Analog values as the database reports them and as analog output commands carry them.
enum DnpAnlgType : u8 { kDnpAnlgShort = 0, kDnpAnlgLong = 2, kDnpAnlgSFloat = 6, kDnpAnlgDouble = 7 };
struct DnpAnalogValue {
  u8 type = kDnpAnlgLong;
  union {
    i16 sval;
    i32 lval;
    float fval;
    double dval;
  } value{.lval = 0};
};

// Control status of a control relay output block, pattern control block or analog output block,
// as the select and operate callbacks return it and the response carries it.
enum DnpCtrlStatus : u8 {
  kDnpCtlSuccess = 0,
  kDnpCtlTimeout = 1,       // the operate came after the select's time ran out
  kDnpCtlNoSelect = 2,      // no matching select before the operate
  kDnpCtlFormatError = 3,
  kDnpCtlNotSupported = 4,  // no such point, or a control this point does not take
  kDnpCtlLocal = 7,         // the output is under local control
  kDnpCtlTooManyObjs = 8,   // more controls in the request than the outstation takes
  kDnpCtlOutOfRange = 12,   // the value does not fit the output
};

// Event class masks (the points' class settings and the class objects of group 60).
enum : u8 { kDnpClass1 = 0x01, kDnpClass2 = 0x02, kDnpClass3 = 0x04, kDnpClassAny = 0x07 };

// Point quality flags.
enum : u8 {
  kDnpFlagOnline = 0x01,
  kDnpFlagRestart = 0x02,
  kDnpFlagLocalForced = 0x10,
  kDnpFlagOverRange = 0x20,
  kDnpFlagState = 0x80,
};

// Internal indications as one word: IIN1 in the high byte, IIN2 in the low byte.
enum : u16 {
  kIinAllStations = 0x0100,
  kIinClass1 = 0x0200,
  kIinClass2 = 0x0400,
  kIinClass3 = 0x0800,
  kIinNeedTime = 0x1000,
  kIinLocal = 0x2000,
  kIinTrouble = 0x4000,
  kIinRestart = 0x8000,
  kIinFuncUnknown = 0x0001,
  kIinObjUnknown = 0x0002,
  kIinParamError = 0x0004,
  kIinOverflow = 0x0008,
  kIinRunning = 0x0010,
  kIinConfigBad = 0x0020,
};

// Application function codes.
enum DnpFc : u8 {
  kFcConfirm = 0,
  kFcRead = 1,
  kFcWrite = 2,
  kFcSelect = 3,
  kFcOperate = 4,
  kFcDirectOperate = 5,
  kFcDirectOperateNoAck = 6,
  kFcFreeze = 7,
  kFcFreezeNoAck = 8,
  kFcFreezeClear = 9,
  kFcFreezeClearNoAck = 10,
  kFcColdRestart = 13,
  kFcWarmRestart = 14,
  kFcEnableUnsol = 20,
  kFcDisableUnsol = 21,
  kFcAssignClass = 22,
  kFcDelayMeasure = 23,
  kFcRecordTime = 24,
  kFcOpenFile = 25,
  kFcCloseFile = 26,
  kFcDeleteFile = 27,
  kFcGetFileInfo = 28,
  kFcAuthenticateFile = 29,
  kFcAbortFile = 30,
  kFcResponse = 129,
  kFcUnsolResponse = 130,
};

// Broadcast destinations: no link or application answer; the next response carries IIN1.0.
constexpr u16 kDnpBroadcastConfirm = 0xFFFD;  // IIN1.0 stays until that response is confirmed
constexpr u16 kDnpBroadcastFirst = 0xFFFD;
inline bool dnp_is_broadcast(u16 addr) { return addr >= kDnpBroadcastFirst; }

// Limits of the stack's static pools and buffers.
constexpr int kDnpMaxSessions = 4;
constexpr int kDnpMaxFragment = 2048;  // largest application fragment received or sent
constexpr int kDnpMaxStaticGroups = 16;
