// Error registration and the error, version and capability records.
//
// Non-zero results of commands, state hooks, downloads and the interpreter are handed to
// LzsInfRegisterError, which keeps the first error until the programming system fetches it
// (command 14) with its number and text from the error tables.
#pragma once
#include "lzs/lzs_types.h"

struct tLzsErrTabEntry {
  u8 m_bErrCode;
  u32 m_dErrNum;
  const char* m_pErrStr;  // may be null
};

constexpr u32 kLzsCapWords = 10;
constexpr u32 kLzsResVerRecLen = 77;
constexpr u32 kLzsPlcVerRecLen = 73;
constexpr u32 kLzsExtCapRecLen = 41;

extern u8 bLastPlcErr_l;         // the registered error, 0 when none
extern u32 dwLZSCapabilities[kLzsCapWords];
extern const char* const g_hardware_name;  // in the controller version record

// Clears the registered error and takes event handle 2.
void LzsInfInitInfoSrv();
// 255 when `code` was registered. Not registered: 0; any code while another is registered,
// unless that one is 251 or 244; 238 while no valid resource is loaded.
u8 LzsInfRegisterError(u8 conn, u8 code);
u16 LzsInfErrCallback(u8 conn, u8* buf, u16 room, u8 mode);
// Command 14: appends the error information record {9, number, text} and forgets the error;
// 250, with the error kept, when the whole record does not fit into the receipt.
u8 LzsInfGetError(u8 conn);
// The table entry of a kernel result code (never null).
const tLzsErrTabEntry* LzsInfGetErrorEntry(u8 code);
// The entry of a kernel result code in the kernel table alone (whatever the interpreter holds), or
// of an interpreter code in the interpreter table; the default entry when the table has none. For
// tools that name the codes they are given.
const tLzsErrTabEntry* LzsInfKernelEntry(u8 code);
const tLzsErrTabEntry* LzsInfIpEntry(u8 code);
// The firmware error text of `code`, edited in place by the firmware dispatch; null when none.
char* LzsGetFBErrorString(u8 code);

u8 LzsInfGetResVersion(u8 conn);
u8 LzsInfGetPlcVersion(u8 conn);
u8 LzsInfGetPlcCapabilities(u8 conn);
void LzsInfoEvalCapabilities();
u16 LzsInfExtCapCallback(u8 conn, u8* buf, u16 room, u8 mode);
