// The command table of the command server: per command code whether it needs program mode and
// the handler that runs it (null: not present, the command answers 254).
#pragma once
#include "lzs/online/lzs_csv.h"

struct tLzsCmdEntry {
  u8 code;
  bool program;  // refused with 225 while program mode is off
  tLzsCmdHandler handler;
};
// The entry of `code`, null for a code the table does not hold.
tLzsCmdEntry* LzsCsvFindCmd(u8 code);

// Marks the command being run as a logout: the transport restarts after its receipt.
void LzsCsvLogoutDone();
