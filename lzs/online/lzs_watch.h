// Watch and set variable: the programming system observes variables of the running programs
// through a watch table of 128 entries and writes variables with set commands. Variables are named
// as in lzs_varacc.h.
//
// Watch data travel only on data requests (command 32): after every interpreter pass the values are
// marked available, and each request takes as many watch-data records as fit, in round-robin mode
// (bWatchMode 0) one entry per request, in mode 1 every entry. Records:
//   {5, u16 id}                    an entry was added (id 0xFFFF: the table is full)
//   {165, u16 id}                  an entry was removed
//   {16, u16 count, count x u16}   the ids of a list of added entries
//   {6, u16 L + 2, u16 id, L bytes} a value; L is the entry's size but at least 1
//
// Commands: 10 discard the table, 11 enable watching (parameter: mode), 12 add an entry (9-byte
// request), 22 remove an entry (u16 id), 23 add a list (u16 size, the list in a data phase,
// continuation 136); 13 and 177 set one variable (request, then the value), 179 set a list
// (u16 size, data phase, continuation 180: u16 count, then the set entries back to back).
//
// Every entry is checked before it acts: an unknown access type is refused (174), a variable
// outside its segment or a value longer than the bytes received (171), an entry whose record could
// never fit a receipt (171). An entry is resolved through its program's segment table at each read,
// so it follows the resource that is loaded; a value that cannot be reached reads as zeros.
#pragma once
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_varacc.h"

constexpr u16 kLzsWatchEntries = 128;
constexpr u16 kLzsWatchNoId = 0xFFFF;

// One watch entry; m_Type 0 marks a free slot.
struct tLzsDataAdr {
  u8 m_Type;
  u16 m_Pgm, m_Seg, m_Offs, m_Size;
};

struct tLzsWatchTable {
  tLzsDataAdr WatchLst[kLzsWatchEntries];
  u32 dwWatchEntriesUsed;  // entries added and not removed (reported in the capability record)
  u16 wCurrWatchId;        // position of the next entry to send
  u8 fWatchEnable;
  u8 fDataAvailable;
  u8 bWatchMode;           // 0 round robin, 1 all entries
  u8 fDataRequestsLocked;  // cleared at initialisation, set by no service
};

// Installs the command handlers and kernel hooks of watch and set variable.
void LzsWatchInstallServices();

// Frees all entries, clears the position, the flags and the full-table note, and takes the event
// handle of watch data (3) at kernel start.
void LzsWatchInitWatchTab(u8 conn);
tLzsWatchTable* LzsWatchGetWatchTable(u8 conn);
// After every interpreter pass with a valid resource: values available, callback queued.
void LzsWatchMarkDataValid(u8 conn);
void LzsWatchGetInfo(u8 conn, u32* max, u32* used);
// Data-server callback of watch data.
u16 LzsWatchCallback(u8 conn, u8* buf, u16 room, u8 mode);
// The id of a used entry naming exactly this variable, else 0xFFFF.
u16 LzsWatchCheckInstruction(const tLzsWatchTable& t, const tLzsVarRef& v);

// Command handlers.
u8 LzsWatchDiscardWatchTab(u8 conn, tLzsPSCmd& cmd);        // 10
u8 LzsWatchEnableWatching(u8 conn, tLzsPSCmd& cmd);         // 11
u8 LzsWatchAddInstruction(u8 conn, tLzsPSCmd& cmd);         // 12
u8 LzsWatchDelInstruction(u8 conn, tLzsPSCmd& cmd);         // 22
u8 LzsWatchAddMulInstruction(u8 conn, tLzsPSCmd& cmd);      // 23
u8 LzsWatchAddMulInstructionCont(u8 conn, tLzsPSCmd& cmd);  // 136
u8 LzsSetSingleVariable(u8 conn, tLzsPSCmd& cmd);           // 13, 177
u8 LzsSetMultiVariable(u8 conn, tLzsPSCmd& cmd);            // 179
u8 LzsSetMultiVariableCont(u8 conn, tLzsPSCmd& cmd);        // 180

// Writes the value of a set entry {type, program, segment, offset, size, value} of which `avail`
// bytes are present: 0; 238 for an unknown program; 174 for an unknown type; 171 when the value is
// not all there or the variable does not lie where it may be written.
u8 LzsSetVariable(const u8* entry, u32 avail);
