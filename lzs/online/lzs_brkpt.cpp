// The interpreter's side of breakpoints. With no breakpoint table, a BREAK byte in the code
// halts the task where it stands.
#include "lzs/online/lzs_brkpt.h"

u8 fSingleStep_g = 0;
u16 wSingleStepPrg_g = 0;
tIpTempBreakPoint LzsTempBreakPoint_g{};

tIpBreakAnswer LzsBreakPointOnBreakEvent() { return {true, 0}; }

void LzsBreakPointSetTemp(u16 program, u16 inst, u16 offset) { LzsTempBreakPoint_g = {true, program, inst, offset}; }
