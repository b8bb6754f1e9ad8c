// The data phase of a command: the command takes a buffer from the arena, arms the block
// transport to receive into it and presets its continuation, whose parameters carry the buffer's
// kernel address behind the command's own parameters. The continuation then runs on every
// kernel pass until the transport reports the message complete or lost.
//
// There is one connection, so at most one data phase exists at a time; a new one releases a
// buffer that its continuation never took. Only the kernel presets a continuation: one that
// arrives from the network, or names another buffer than the armed one, is refused without
// touching anything.
#pragma once
#include "lzs/online/lzs_csv.h"

// The buffer of a new data phase of `size` bytes (a previous phase's buffer is released first);
// 0 when the arena cannot hold it.
tPlcMemPtr LzsCsvPhaseAlloc(u32 size);
// Arms the receive of `size` bytes into `buf` and presets continuation `cont` with the buffer's
// kernel address written behind `offset` parameter bytes of `cmd`.
void LzsCsvPhaseArm(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset, tPlcMemPtr buf, u32 size);
// Both: a new data phase of `size` bytes for continuation `cont`. 0, or 252 (and the error flag)
// when the arena cannot hold them.
u8 LzsCsvPhaseStart(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset, u32 size);

enum class tLzsPhase : u8 {
  kRefused,  // not the kernel's continuation of the armed phase: answer 253, nothing changed
  kWaiting,  // more blocks to come: the continuation is preset again, no receipt
  kDone,     // the message is complete: take the buffer with LzsCsvPhaseTake
  kLost,     // the transport failed: the buffer is released and the transport restarted (answer 251)
};
// One step of continuation `cont` (its buffer address behind `offset` parameter bytes). kDone and
// kLost set `cmd.m_fSendRec` to 255: a receipt follows.
tLzsPhase LzsCsvPhaseStep(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset);
// A step with the usual answers: true once the message is in, with the buffer handed over (the
// caller frees it), the bytes announced and received; else false with the answer in `code`: 253
// refused, 0 waiting (no receipt), 251 lost.
bool LzsCsvPhaseFinish(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset, tPlcMemPtr& buf, u32& size, u32& received,
                       u8& code);
// Hands the completed buffer over to the caller, who frees it: its address, the bytes announced
// and the bytes received.
tPlcMemPtr LzsCsvPhaseTake(u32* size, u32* received);
// Releases the buffer of an armed phase.
void LzsCsvPhaseDrop();
// Forgets the phase without releasing anything (the arena has just been cleared).
void LzsCsvPhaseForget();

// The data phase of a list command, whose parameters are the u16 size of its data: arms `size`
// bytes for continuation `cont` (the address behind the size). 0, or 252 (and the error flag) when
// the arena cannot hold them.
u8 LzsCsvListArm(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 size);
// Its continuation: true once the list is in, with its buffer (the caller frees it) and the bytes
// of it that arrived; else false with the answer in `code` (no receipt while the phase waits or
// after the transport failed).
bool LzsCsvListTake(u8 conn, tLzsPSCmd& cmd, u8 cont, tPlcMemPtr& buf, u32& len, u8& code);
