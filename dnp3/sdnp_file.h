// File transfer for the DNP3 masters: the stack's file callbacks over the directory "dnp" under
// the working directory, and the virtual drive "V:" that lists the device profile.
//
// Names are resolved relative to an open descriptor of "dnp", one component deep, without
// following a symbolic link, so no name leads outside. One file or listing is open at a time for
// all sessions together; its handle is a random number bound to the session that opened it. Keys
// come from an authentication with the configured user name and password: random, one per
// session, dropped after a minute without use, at the next authentication of that session and
// when the session opens or closes.
#pragma once
#include <dirent.h>

#include "dnp3/sdnp_cfg.h"
#include "dnp3/stack/sdnpdata.h"

constexpr u32 kSdnpFileLimit = 512000;     // bytes all files in "dnp" may hold together
constexpr u32 kSdnpKeyIdleMs = 60000;      // a key not used for this long is dropped
constexpr u32 kSdnpFileIdleMs = 60000;     // an open file not used for this long gives way to a new open
constexpr u16 kSdnpPermissions = 0777;     // as reported
constexpr const char* kSdnpFileDir = "dnp";
constexpr const char* kSdnpProfileName = "dnpDPCfg.xml";

struct SDNPFSIM_DATABASE {
  u8 fileEventClass = kDnpClass3;
  // The open file or listing and its owner.
  int pCurrentFile = -1;     // descriptor of the open file
  DIR* findDir = nullptr;    // the open listing of "dnp"
  char findFilename[256] = {};  // the next entry of the listing (or of the virtual drive)
  bool findValid = false;    // findFilename holds an entry still to report
  bool bInternalDriveInfo = false;  // the virtual drive is being listed
  SdnpSession* owner = nullptr;
  u32 handle = 0;            // of the open file or listing
  SdnpSession* driveOwner = nullptr;
  u32 driveHandle = 0;       // of the virtual listing
  u32 lastUse = 0;           // ms of the last block read or written
  u16 blockSize = 0;
  u32 blockNumber = 0;
  u32 CurrentFileSize = 0;
  u32 dnpdir_length = 0;     // bytes counted against the limit
  // Credentials; authentication is off when they could not be loaded.
  bool authOn = false;
  char fileUserName[8] = {};
  char filePassword[8] = {};
  struct Key {
    u32 key = 0;
    u32 usedAt = 0;
  } keys[kSdnpSlots];
};
extern SDNPFSIM_DATABASE sdnpfsim_db;
// The millisecond clock of the key and file time-outs (tmwtarg_getMSTime; tests set their own).
extern u32 (*sdnpfsim_now)();

// Session open (slot `slot`): closes what the slot left open, drops its key, creates "dnp" when
// missing.
void sdnpfsim_initDb(SDNPFSIM_DATABASE* db, u16 slot);
// Session close: closes what the slot left open and drops its key.
void sdnpfsim_closeSession(SDNPFSIM_DATABASE* db, u16 slot);
// Loads user name and password (each at most 7 characters, terminated within its 8 bytes). A
// field that does not fit turns authentication off (every key is 0) and is logged; false then.
// The configured key is not used: keys come only from an authentication.
bool sdnpfsim_setAuthentication(SDNPFSIM_DATABASE* db, const u8 (&key)[4], const char (&user)[8],
                                const char (&password)[8]);
// Loads the credentials of the channel record's identity block and drops every key.
void SetPassWord();
