#include "lzs/ip/lzs_pflow.h"

u8 fPflowEnable_g = 0;
u16 wPflowPgmNr_g = 0;
u16 hPflowInst_g = 0;
u16 wPflowStartOffs_g = 0, wPflowEndOffs_g = 0, wPflowDataBuffSize_g = 0;
u8 fPflowAllowUCode_g = 255;

u8 IpPflowRegisterSection(u16 program, u16 inst, u16 start, u16 end, u16 size) {
  bool ok = size >= 5;
  wPflowPgmNr_g = program;
  hPflowInst_g = inst;
  wPflowStartOffs_g = start;
  wPflowEndOffs_g = end;
  wPflowDataBuffSize_g = ok ? size : 0;
  return ok ? 255 : 0;
}

// Recording into the power-flow buffer is not part of this kernel yet; a run step records nothing.
void IpPflowStartSession() {}
void IpPflowWorkSession(u8) {}
void IpPflowStopSession() {}
