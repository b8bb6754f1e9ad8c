// The device attribute table: one table for the whole program, built from the session that opened
// last (or, after a change of the identity block, from the last used session), and read and
// written by the masters through the stack's device attribute callbacks.
#pragma once
#include "dnp3/sdnp_cfg.h"
#include "dnp3/stack/sdnpdata.h"

struct TMWSIM_ATTRIBUTE {
  u16 point = 0;
  double value = 0;  // numeric value
  char pBuf[65] = {};  // text value, zero-terminated
  u8 length = 0;
  u8 type = 0;       // DnpAttrType
  u8 property = 0;   // kDnpAttrWritable: the master may write it
  u32 variation = 0;  // 0 ends the table
  void* pDbHandle = nullptr;  // database of the session that built the entry
};
constexpr int kSdnpAttrNum = 41;
extern TMWSIM_ATTRIBUTE m_Attrib[kSdnpAttrNum];
constexpr u8 kSdnpAttrTextMax = 64;

// Stores one entry: texts cut to 64 bytes and terminated, numbers as doubles.
void sdnpsim_addDeviceAttribute(void* dbHandle, int entry, u16 point, u32 variation, u8 property,
                                const DnpAttrValue& value);
// Fills the table from the session database `dbHandle` and the identity block.
void _createDeviceAttributes(void* dbHandle);
// Rebuilds the table from the open session of this session record (nothing when it has none).
void UpdataObject0(SdnpSensCfg* sesn);
