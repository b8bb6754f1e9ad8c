// Power flow as the interpreter sees it: the recorded range and the session hooks of a run step.
#pragma once
#include "lzs/lzs_types.h"

extern u8 fPflowEnable_g;
extern u16 wPflowPgmNr_g;
extern u16 hPflowInst_g;
extern u16 wPflowStartOffs_g, wPflowEndOffs_g, wPflowDataBuffSize_g;
extern u8 fPflowAllowUCode_g;

// Stores the section; 255 when the buffer size (at least 5) allows recording, else 0.
u8 IpPflowRegisterSection(u16 program, u16 inst, u16 start, u16 end, u16 size);
void IpPflowStartSession();
void IpPflowWorkSession(u8 step);
void IpPflowStopSession();
