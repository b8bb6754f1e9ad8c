// Firmware function dispatch: IEC code calls firmware functions and blocks by a 16-bit number,
// table in bits 15-14, entry in bits 13-0.
#pragma once
#include "lzs/lzs_types.h"

// A firmware function works on the data of the instance the caller made current; 0 is success.
using tLzsIecFB = u8 (*)();

constexpr u8 kLzsFBTables = 4;

void LzsIecSetFBTable(u8 table, const tLzsIecFB* entries, u16 count);
// 255 on success; 0 on failure, with Error_g 249.
u8 LzsExecFrmwFnct(u16 number);
u8 LzsExecGetIecErrCode();
