// Environment hooks that have no effect on this controller: the network I/O family, the
// process-image exchange, output switching, OEM commands and capabilities, download and flag
// notifications. The kernel calls them at the points where another board would act.
#pragma once
#include "lzs/lzs_types.h"

struct tLzsErrTabEntry;

// Network I/O hooks; each answers 0.
u8 SysNetIoInitialize();
u8 SysNetIoShutDown();
u8 SysNetReInitNodeCtrl();
u8 SysNetStartNodeConfig();
u8 SysNetExecNodeConfig();
u8 SysNetIoCreate();
u8 SysNetIoDestroy();
u8 SysNetIoStart(u8 mode);  // 1 after a cold start, 2 after a warm, hot or single-cycle start
u8 SysNetIoStop();
u8 SysNetIoProc();
u8 SysNetIoErrInit();

// Check of a hardware-configuration segment; every configuration is accepted.
u8 LzsEnvCheckConfiguration(tPlcMemPtr seg);

// Process-image exchange; the process image lives in non-volatile memory and is not copied.
u8 LzsEnvInitProcImg(tPlcMemPtr address, u32 size);
u8 LzsEnvReadProcImg(tPlcMemPtr address, u32 size);
u8 LzsEnvWriteProcImg(tPlcMemPtr address, u32 size);

// Outputs off: mode 1 hardware stop, 2 stop command, 4 run-time error, 8 breakpoint reached.
void LzsEnvDisableAllOutputs(u8 mode);
void LzsEnvBreakPointReached(u16 bp);

u8 LzsEnvOEMCommand(u8 conn, i16 command, u32 value);
void LzsEnvBeginDwlResource();
void LzsEnvInitFlash();
void LzsEnvSchedule();
void LzsEnvSysSetStatus(u16 flag, u8 set);
// The environment capability word: 0 on this controller.
u8 LzsEnvGetOEMCap(u32* cap);
// No environment error tables.
const tLzsErrTabEntry* LzsEnvGetOemLzsError();
const tLzsErrTabEntry* LzsEnvGetOemFbError();
