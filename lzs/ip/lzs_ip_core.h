// Inside the interpreter: what the single step (lzs_ip.cpp) and the run (lzs_ip_run.cpp) share.
#pragma once
#include "lzs/ip/lzs_ip.h"

// Builds the run-time error dump and queues it for the next receipt.
void IpReportError();
// After one instruction: plants the single step's temporary breakpoint when one is asked for and
// reports an error. `result` is the instruction's; 0 after an error.
u8 IpStepDone(u8 result);
// The run command: runs the task's instructions until a stop; the result is Error_g.
u8 IpRun(tIpTaskData* task);
// A call of firmware function `number` on instance `child`: the function's result (0xFF, or 0
// with the error raised); the current instance stays the current context.
u8 IpCallFirmware(tPlchInst child, u16 number);
