// Power flow as the interpreter sees it: the recorded range and the recording of a run step.
//
// While recording is on (fPflowEnable_g), every run step of a task whose program is the recorded
// one (or of any task for program 0) records, after each instruction executed in the recorded
// instance at a code offset inside [start, end], the offset and both accumulators:
//   u16 code offset, u8 TypeAEs_g x 16 + TypeAE_g, the AE value, the AEs value
// each value 1 byte for a bit or byte, 2 for a word, 4 for a dword, 8 for a 64-bit value, none for
// any other type. The records of a run step go into the buffer of the online side (lzs_pflow_srv.h)
// behind the u16 instance handle and end with a u16 0; records stop where the next would leave no
// room for the end mark. A run nested in another (a call from native code) records into the outer
// run's session.
#pragma once
#include "lzs/lzs_types.h"

extern u8 fPflowEnable_g;
extern u16 wPflowPgmNr_g;
extern u16 hPflowInst_g;
extern u16 wPflowStartOffs_g, wPflowEndOffs_g, wPflowDataBuffSize_g;
extern u8 fPflowAllowUCode_g;
extern u8 fPflowOK_g, fPflowBuffOK_g;     // recording may go on in this run step
extern u8 fPflowInstanceWasReached_g;     // a record was taken in this run step
extern u16 wIPOffs_g;                     // code offset of the instruction being executed
extern u16 wUsedBuffSize_g;               // bytes used in this run step's buffer

// Stores the section and forgets the write position; 255 when the buffer size (at least 5) allows
// recording, else 0 (size 0).
u8 IpPflowRegisterSection(u16 program, u16 inst, u16 start, u16 end, u16 size);
void IpPflowStartSession();
// Step 1 before an instruction, step 2 after it.
void IpPflowWorkSession(u8 step);
void IpPflowStopSession();
// Bytes a record may still take: size - used - 2 (the end mark).
u16 IpPflowGetAvailableBufferSize();
