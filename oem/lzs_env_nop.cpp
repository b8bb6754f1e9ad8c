/*
 * Answers the kernel's hooks with fixed neutral results: 0 as status, null as error table. No
 * state is kept.
 */
#include "oem/lzs_env_nop.h"

u8 SysNetIoInitialize() { return 0; }
u8 SysNetIoShutDown() { return 0; }
// LzsEnvRegisterSysState goes on to SysNetIoCreate and SysNetStartNodeConfig only while each
// answer is 0.
u8 SysNetReInitNodeCtrl() { return 0; }
u8 SysNetStartNodeConfig() { return 0; }
u8 SysNetExecNodeConfig() { return 0; }
u8 SysNetIoCreate() { return 0; }
u8 SysNetIoDestroy() { return 0; }
u8 SysNetIoStart(u8) { return 0; }
u8 SysNetIoStop() { return 0; }
u8 SysNetIoProc() { return 0; }
u8 SysNetIoErrInit() { return 0; }

// Any other answer makes LzsEnvCheckSingleSegment set kLzsSysError and signal an error event.
u8 LzsEnvCheckConfiguration(tPlcMemPtr) { return 0; }

u8 LzsEnvInitProcImg(tPlcMemPtr, u32) { return 0; }
u8 LzsEnvReadProcImg(tPlcMemPtr, u32) { return 0; }
u8 LzsEnvWriteProcImg(tPlcMemPtr, u32) { return 0; }

void LzsEnvDisableAllOutputs(u8) {}
void LzsEnvBreakPointReached(u16) { LzsEnvDisableAllOutputs(8); }

u8 LzsEnvOEMCommand(u8, i16, u32) { return 0; }
void LzsEnvBeginDwlResource() {}
void LzsEnvInitFlash() {}
void LzsEnvSchedule() {}
void LzsEnvSysSetStatus(u16, u8) {}

u8 LzsEnvGetOEMCap(u32* cap) {
  if (cap) *cap = 0;
  return 0;
}

const tLzsErrTabEntry* LzsEnvGetOemLzsError() { return nullptr; }
const tLzsErrTabEntry* LzsEnvGetOemFbError() { return nullptr; }
