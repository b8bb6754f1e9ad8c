// Power flow, the online side: the programming system asks for live values beside the code of one
// instance (command 17: u16 program (0: any), u16 instance, u16 first and u16 last code offset,
// header included) and stops them (command 18). The scheduler applies a request at the end of its
// next pass; the interpreter (lzs/ip/lzs_pflow.h) then records each run step into the one static
// buffer, which goes out as the record
//   {3, u16 n, u16 instance, records..., u16 0}   (n: the bytes behind the length, at most 2045)
// on a data request (command 32), and only when the instance was reached in that run step. While a
// buffer waits to be sent, nothing more is recorded.
#pragma once
#include "lzs/online/lzs_csv.h"

constexpr u16 kLzsPflowBuffSize = 2048;
constexpr u16 kLzsPflowHeader = 3;
constexpr u16 kLzsPflowDataSize = kLzsPflowBuffSize - kLzsPflowHeader;  // 2045

struct tLzsPflowRange {
  u16 m_Pgm;
  u16 m_hPflowInst;
  u16 m_StartOffs;
  u16 m_EndOffs;
};
extern tLzsPflowRange LzsPflowRange_g;
extern u8 fPflowChangeRange_g;  // a new range waits to be applied
extern u8 fPflowStop_g;         // a stop waits

// Installs the command handlers and kernel hooks of power flow.
void LzsPflowInstallServices();
// Kernel start: recording off, not active, buffer free; takes the power-flow event handle (6).
void LzsPflowInitPowerflow();
u8 LzsPflowStart(u8 conn, tLzsPSCmd& cmd);  // 17
u8 LzsPflowStop(u8 conn, tLzsPSCmd& cmd);   // 18
// At the end of a scheduler pass: a waiting stop, then a waiting range. 0, or 222 when the
// interpreter refuses.
u8 LzsPflowApplyRequests();

// The interpreter's buffer: the write position behind the header, or null when power flow is not
// active or the previous buffer has not been sent yet.
u8* LzsPflowOpenDataBuffer();
// The run step's `used` bytes are written: the record goes out when the instance was reached,
// else the buffer is free again at once.
void LzsPflowCloseDataBuffer(u16 used);
u16 LzsPflowCallback(u8 conn, u8* buf, u16 room, u8 mode);
