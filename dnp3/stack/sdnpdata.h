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

// Device attributes (group 0). The database keeps its attributes in sets, one set per attribute
// point (point 0 is the device's own); each attribute is a group 0 variation.
enum DnpAttrType : u8 {
  kDnpAttrVstr = 1,  // visible string
  kDnpAttrUint = 2,
  kDnpAttrInt = 3,
  kDnpAttrFlt = 4,   // 4 or 8 bytes
  kDnpAttrOstr = 5,  // octet string
  kDnpAttrBstr = 6,  // bit string
};
constexpr u8 kDnpAttrAll = 254;   // read every attribute of the point
constexpr u8 kDnpAttrList = 255;  // read the list of variations and their properties
constexpr u8 kDnpAttrListType = 254;  // data type of that list on the wire
constexpr u8 kDnpAttrWritable = 0x01;  // property: the master may write the attribute
struct DnpAttrValue {
  u8 type = kDnpAttrUint;
  u8 length = 0;       // bytes on the wire
  double num = 0;      // integers and floats
  u8 text[255] = {};   // strings: `length` bytes
};
// The attribute set of `point`, or null.
void* sdnpdata_deviceAttrGetPoint(void* handle, u16 point);
// The variation after `variation` (the first for 0) and its property; false when there is none.
bool sdnpdata_deviceAttrNext(void* attrPoint, u8 variation, u8* nextVariation, u8* property);
// The attribute of the set with this variation, or null.
void* sdnpdata_deviceAttrGetVar(void* attrPoint, u8 variation);
bool sdnpdata_deviceAttrRead(void* attribute, DnpAttrValue* value);
// Stores a value the master wrote; false when the attribute takes no write.
bool sdnpdata_deviceAttrWrite(void* attribute, const DnpAttrValue* value);

// File transfer (group 70, function codes 25 to 30). Names come zero-terminated. The command
// callbacks return a DnpFileStatus of the command kind, the block callbacks one of the transfer
// kind. Every block read or written goes through the handle that the open gave.
enum DnpFileStatus : u8 {
  kDnpFileSuccess = 0,
  kDnpFilePermission = 1,   // permission denied (no valid key, a name outside the files served)
  kDnpFileInvalidMode = 2,
  kDnpFileNotFound = 3,
  kDnpFileTooMany = 5,      // another file or listing is open
  kDnpFileBadHandle = 6,
  kDnpFileNotOpen = 16,
  kDnpFileOverrun = 18,     // the size limit or the block size
  kDnpFileFatal = 19,       // reading or writing failed
  kDnpFileUndefined = 255,
};
enum : u16 { kDnpFileModeNone = 0, kDnpFileModeRead = 1, kDnpFileModeWrite = 2, kDnpFileModeAppend = 3 };
enum : u16 { kDnpFileTypeDir = 0, kDnpFileTypeSimple = 1 };
constexpr u16 kDnpFileNameMax = 255;  // longest name the stack takes from a request

// A new key for user and password (0 when they do not match); false when the request could not
// be served at all.
bool sdnpdata_getAuthentication(SdnpSession* session, const char* user, const char* password, u32* key);
// Opens a file (or a directory for reading, `type` kDnpFileTypeDir) with the key of an earlier
// authentication. `maxBlockSize` comes with the master's largest block and goes back as the one
// the outstation will use; `size` is the file's size, or the bytes of the directory's listing.
u8 sdnpdata_openFile(SdnpSession* session, const char* name, u32 key, u16 mode, u16* maxBlockSize,
                     u16* permissions, DnpTime* time, u32* handle, u32* size, u16* type);
u8 sdnpdata_closeFile(SdnpSession* session, u32 handle);
// The next block of the open file, at most the block size given at open.
u8 sdnpdata_readFile(SdnpSession* session, u32 handle, bool* last, u16* bytesRead, u8* buf);
u8 sdnpdata_writeFile(SdnpSession* session, u32 handle, bool last, u16 numBytes, const u8* buf);
// The next entry of the open directory; `name` holds up to maxNameSize bytes and a zero.
u8 sdnpdata_readFileInfo(SdnpSession* session, u32 handle, u16 maxNameSize, char* name, bool* last, u16* type,
                         u32* size, DnpTime* time, u16* permissions);
u8 sdnpdata_getFileInfo(SdnpSession* session, const char* name, u16* type, u32* size, DnpTime* time,
                        u16* permissions);
u8 sdnpdata_deleteFile(SdnpSession* session, const char* name, u32 key);
// True when `name` is the device profile, which the stack serves itself; `keyValid` tells whether
// the key allows reading it.
bool sdnpdata_deviceProfileFile(SdnpSession* session, const char* name, u32 key, bool* keyValid);
// Sets the class of file-transfer events (an assign class request with group 70). Every file
// command is answered at once, so the class is kept but no file event is ever sent.
bool sdnpdata_fileAssignClass(void* handle, u8 classMask);
