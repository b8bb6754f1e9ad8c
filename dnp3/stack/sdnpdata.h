// The database callbacks: how the stack asks the outstation's program for its points. The program
// that links the stack implements them. Handles are the program's own: the database handle that
// sdnpdata_init returns, and the point handles of the GetPoint callbacks (null: no such point).
//
// Point numbers count from 0 within each kind. Class masks use kDnpClass1..3 (0: no events).
// Event modes: 0 every change (sequence of events), 1 most recent per point, 2 current value,
// 3 per point (the point's EventMode callback decides).
#pragma once
#include "dnp3/stack/dnp_types.h"

struct SdnpSession;

// Session level.
void* sdnpdata_init(SdnpSession* session, void* userHandle);
void sdnpdata_close(void* handle);
// ORs the program's indications into the stack's IIN word (IIN1 in the high byte).
void sdnpdata_getIIN(SdnpSession* session, u16* iin);
u16 sdnpdata_IINQuantity(void* handle);
bool sdnpdata_IINRead(void* handle, u16 pointNum);
void sdnpdata_coldRestart(SdnpSession* session);
void sdnpdata_warmRestart(SdnpSession* session);
void sdnpdata_setTime(void* handle, const DnpTime* time);
void sdnpdata_unsolEventMask(void* handle, u8 classMask);
void sdnpdata_eventAndStaticRead(void* handle, bool both);
void sdnpdata_funcCode(void* handle, u8 functionCode);

// Binary inputs (groups 1 and 2).
u16 sdnpdata_binInQuantity(void* handle);
void* sdnpdata_binInGetPoint(void* handle, u16 pointNum);
u8 sdnpdata_binInDefVariation(void* point);
u8 sdnpdata_binInEventDefVariation(void* point, u8 classMask);
u8 sdnpdata_binInEventMode(void* point);
u8 sdnpdata_binInEventClass(void* point);
bool sdnpdata_binInIsClass0(void* point);
bool sdnpdata_binInAssignClass(void* point, u8 classMask);
const char* sdnpdata_binInGetDescription(void* point);
void sdnpdata_binInRead(void* point, u8* flags);
bool sdnpdata_binInChanged(SdnpSession* session, u16 pointNum, void* point, u8* flags);

// Binary output status (group 10).
u16 sdnpdata_binOutQuantity(void* handle);
void* sdnpdata_binOutGetPoint(void* handle, u16 pointNum);
u8 sdnpdata_binOutDefVariation(void* point);
u8 sdnpdata_binOutEventDefVariation(void* point, u8 classMask);
u8 sdnpdata_binOutEventClass(void* point);
bool sdnpdata_binOutIsClass0(void* point);
const char* sdnpdata_binOutGetDescription(void* point);
void sdnpdata_binOutRead(void* point, u8* flags);
bool sdnpdata_binOutWrite(void* point, u8 value);
u8 sdnpdata_binOutGetControlMask(void* point);
// Controls (group 12): the control relay output block's code, count and times; a DnpCtrlStatus.
// Select only checks whether the control could be carried out; operate carries it out.
u8 sdnpdata_binOutSelect(void* point, u8 controlCode, u8 count, u32 onTime, u32 offTime);
u8 sdnpdata_binOutOperate(void* point, u8 controlCode, u8 count, u32 onTime, u32 offTime);
// Pattern controls: the points firstPointNumber..lastPointNumber whose bit is set in `mask`
// (point first + k is bit k % 8 of byte k / 8).
u8 sdnpdata_binOutSelPatternMask(void* handle, u8 control, u8 count, u32 activation, u32 deactivation,
                                 u16 firstPointNumber, u16 lastPointNumber, const u8* mask);
u8 sdnpdata_binOutOpPatternMask(void* handle, u8 control, u8 count, u32 activation, u32 deactivation,
                                u16 firstPointNumber, u16 lastPointNumber, const u8* mask);
u8 sdnpdata_binOutCmdEventClass(void* point);
u8 sdnpdata_binOutCmdEventDefVariation(void* point, u8 classMask);

// Counters (groups 20 and 22).
u16 sdnpdata_binCntrQuantity(void* handle);
void* sdnpdata_binCntrGetPoint(void* handle, u16 pointNum);
void* sdnpdata_binCntrGetFrzPoint(void* handle, u16 pointNum);
u8 sdnpdata_binCntrDefVariation(void* point);
u8 sdnpdata_binCntrEventDefVariation(void* point, u8 classMask);
u8 sdnpdata_binCntrEventMode(void* point);
u8 sdnpdata_binCntrEventClass(void* point);
bool sdnpdata_binCntrIsClass0(void* point);
bool sdnpdata_binCntrAssignClass(void* point, u8 classMask);
const char* sdnpdata_binCntrGetDescription(void* point);
void sdnpdata_binCntrRead(void* point, u32* value, u8* flags);
bool sdnpdata_binCntrChanged(SdnpSession* session, u16 pointNum, void* point, u32* value, u8* flags);
// Freezes counter `pointNum` of the session (function codes 7 to 10), clearing it afterwards when
// asked; true when it was frozen. The frozen value is reported through the frozen counters.
bool sdnpdata_binCntrFreeze(SdnpSession* session, u16 pointNum, void* point, bool clearAfterFreeze);

// Frozen counters (groups 21 and 23).
u16 sdnpdata_frznCntrQuantity(void* handle);
void* sdnpdata_frznCntrGetPoint(void* handle, u16 pointNum);
u8 sdnpdata_frznCntrDefVariation(void* point);
u8 sdnpdata_frznCntrEventDefVariation(void* point, u8 classMask);
u8 sdnpdata_frznCntrEventMode(void* point);
u8 sdnpdata_frznCntrEventClass(void* point);
bool sdnpdata_frznCntrIsClass0(void* point);
bool sdnpdata_frznCntrAssignClass(void* point, u8 classMask);
const char* sdnpdata_frznCntrGetDescription(void* point);
void sdnpdata_frznCntrRead(void* point, u32* value, u8* flags, DnpTime* timeOfFreeze);
bool sdnpdata_frznCntrChanged(void* point, u32* value, u8* flags);

// Analog inputs (groups 30 and 32) and their deadbands (group 34).
u16 sdnpdata_anlgInQuantity(void* handle);
void* sdnpdata_anlgInGetPoint(void* handle, u16 pointNum);
u8 sdnpdata_anlgInDefVariation(void* point);
u8 sdnpdata_anlgInEventDefVariation(void* point, u8 classMask);
u8 sdnpdata_anlgInEventMode(void* point);
u8 sdnpdata_anlgInEventClass(void* point);
bool sdnpdata_anlgInIsClass0(void* point);
bool sdnpdata_anlgInAssignClass(void* point, u8 classMask);
const char* sdnpdata_anlgInGetDescription(void* point);
void sdnpdata_anlgInRead(void* point, DnpAnalogValue* value, u8* flags);
bool sdnpdata_anlgInChanged(SdnpSession* session, u16 pointNum, void* point, DnpAnalogValue* value, u8* flags);
u16 sdnpdata_anlgInDBandQuantity(void* handle);
void* sdnpdata_anlgInDBandGetPoint(void* handle, u16 pointNum);
u8 sdnpdata_anlgInDBandDefVariation(void* point);
void sdnpdata_anlgInDBandRead(void* point, DnpAnalogValue* value);
bool sdnpdata_anlgInDBandWrite(void* point, const DnpAnalogValue* value);

// Analog output status (group 40).
u16 sdnpdata_anlgOutQuantity(void* handle);
void* sdnpdata_anlgOutGetPoint(void* handle, u16 pointNum);
u8 sdnpdata_anlgOutDefVariation(void* point);
u8 sdnpdata_anlgOutEventDefVariation(void* point, u8 classMask);
u8 sdnpdata_anlgOutEventClass(void* point);
bool sdnpdata_anlgOutIsClass0(void* point);
const char* sdnpdata_anlgOutGetDescription(void* point);
void sdnpdata_anlgOutRead(void* point, DnpAnalogValue* value, u8* flags);
u8 sdnpdata_anlgOutCmdEventClass(void* point);
u8 sdnpdata_anlgOutCmdEventDefVariation(void* point, u8 classMask);
// Analog output commands (group 41): the value as sent (16-bit, 32-bit, float or double); a
// DnpCtrlStatus.
u8 sdnpdata_anlgOutSelect(void* point, const DnpAnalogValue* value);
u8 sdnpdata_anlgOutOperate(void* point, const DnpAnalogValue* value);

// Octet strings (groups 110 and 111): up to 255 bytes each; the variation on the wire is the
// length.
u16 sdnpdata_strQuantity(void* handle);
void* sdnpdata_strGetPoint(void* handle, u16 pointNum);
u8 sdnpdata_strEventMode(void* point);
u8 sdnpdata_strEventClass(void* point);
bool sdnpdata_strIsClass0(void* point);
bool sdnpdata_strAssignClass(void* point, u8 classMask);
// Copies at most `maxLength` bytes of the string into `buf` and its length into `length`.
void sdnpdata_strRead(void* point, u8 maxLength, u8* buf, u8* length);
// Stores the `length` bytes the master wrote; false when they were not stored whole.
bool sdnpdata_strWrite(void* point, const u8* buf, u8 length);
// True when the string changed since it was last reported; the string is then in `buf`.
bool sdnpdata_strChanged(SdnpSession* session, u16 pointNum, void* point, u8 maxLength, u8* buf, u8* length);
