// What the interpreter asks of the breakpoint service.
#pragma once
#include "lzs/lzs_types.h"

// The answer to a BREAK instruction: halt the task here, or execute the opcode the breakpoint
// replaced. The halt decision is kept apart from the opcode, so that a breakpoint planted on a
// NOP (opcode 0) can be passed.
struct tIpBreakAnswer {
  bool halt;
  u8 opcode;
};
tIpBreakAnswer LzsBreakPointOnBreakEvent();

// Plants the temporary breakpoint (id 0) at a code position of an instance.
void LzsBreakPointSetTemp(u16 program, u16 inst, u16 offset);

// Single-step request: after the next instruction of program wSingleStepPrg_g, plant the
// temporary breakpoint and clear the flag.
extern u8 fSingleStep_g;
extern u16 wSingleStepPrg_g;

// The temporary breakpoint as last planted (program, instance, code offset).
struct tIpTempBreakPoint {
  bool set;
  u16 wPgmNr, wInst, wIPOffset;
};
extern tIpTempBreakPoint LzsTempBreakPoint_g;
