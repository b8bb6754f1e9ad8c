// Firmware function dispatch: IEC code calls firmware functions and blocks by a 16-bit number,
// table in bits 15-14, entry in bits 13-0.
#pragma once
#include "lzs/lzs_types.h"

// A firmware function works on the data of the instance the caller made current; 0 is success.
using tLzsIecFB = u8 (*)();
constexpr u8 kIecOK = 0;

constexpr u8 kLzsFBTables = 4;

// Registers `count` entries of table `table`. `frameEnds` (may be null) gives for each entry the
// first byte behind the instance frame it works on: the dispatcher refuses to call an entry whose
// frame does not fit the called instance's data segment.
void LzsIecSetFBTable(u8 table, const tLzsIecFB* entries, u16 count, const u16* frameEnds = nullptr);
// Kernel start: the firmware tables registered and initialised, no firmware error.
void LzsExecInitFrmwBlcks();
// 255 on success; 0 on failure, with Error_g 249 and the table and entry written into the
// firmware error text of the failure's code. An entry whose frame does not fit the current data
// segment is not called: Error_g 250, as for any data-segment violation, and 0.
u8 LzsExecFrmwFnct(u16 number);
u8 LzsExecGetIecErrCode();
// Writes the table digit after "Group:" and the entry number after "ID:" into the firmware error
// text of the last failure's code; the number fields are blanked first.
void SetFBNumberInErrorString(u8 table, u16 entry);
