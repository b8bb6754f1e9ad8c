// Firmware function dispatch: IEC code calls firmware functions and blocks by a 16-bit number,
// table in bits 15-14, entry in bits 13-0.
#pragma once
#include "lzs/lzs_types.h"

// A firmware function works on the data of the instance the caller made current; 0 is success.
using tLzsIecFB = u8 (*)();

constexpr u8 kLzsFBTables = 4;

void LzsIecSetFBTable(u8 table, const tLzsIecFB* entries, u16 count);
// Kernel start: no firmware error; the firmware tables are registered (lzs_plc.h hooks).
void LzsExecInitFrmwBlcks();
// 255 on success; 0 on failure, with Error_g 249 and the table and entry written into the
// firmware error text of the failure's code.
u8 LzsExecFrmwFnct(u16 number);
u8 LzsExecGetIecErrCode();
// Writes the table digit after "Group:" and the entry number after "ID:" into the firmware error
// text of the last failure's code; the number fields are blanked first.
void SetFBNumberInErrorString(u8 table, u16 entry);
