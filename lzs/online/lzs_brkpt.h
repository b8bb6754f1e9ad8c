// Breakpoints: code patches in the intermediate code of the loaded programs. The byte at the chosen
// code offset is saved and replaced by BREAK (0xFE); when the interpreter executes BREAK it asks
// this service what to do: pass (executing the saved byte), count and pass, or halt the task
// (type 0) or the task and the whole kernel (type 2) and report to the programming system. Stepping
// uses one temporary breakpoint (id 0, type 0x202) and the interpreter's single-step request.
//
// Commands: 160 add {u16 program (0: any), instance, code offset, type, id}, 161 remove {u16 id},
// 162 remove all, 163 sleep all, 164 awake all, 165 go, 166 step in, 167 step out, 168 step over.
// The record of a halt, {11, u16 id, u16 offset, u32 count, u32 tick, u16 program, u16 instance,
// u16 type}, goes out on the interpreter's event handle (4).
//
// An address is patched once however many entries stand there: the entries share the saved byte,
// which goes back into the code when the last of them is removed; a program without an entry of its
// own at a patched address executes the saved byte. An add is checked before it patches: the
// program must be loaded (237), the instance must have a code segment, and the offset must lie in
// that code behind its header (171).
#pragma once
#include "lzs/online/lzs_csv.h"

constexpr u16 kLzsBreakPoints = 50;
constexpr u16 kLzsBreakPointFree = 0xFFFF;  // wPgmNr of a free slot
constexpr u16 kLzsBreakTempId = 0;
constexpr u16 kLzsBreakAnyInstance = 0x200;  // type bits 0x0F00: the data segment is not compared
constexpr u16 kLzsBreakTempType = 0x202;
constexpr u8 kLzsBreakOpcode = 0xFE;
constexpr u16 kLzsBreakRecordLen = 19;

// Breakpoint types, low byte.
enum tIpBreakPointType : u8 { kIpBreakHaltTask = 0, kIpBreakCount = 1, kIpBreakHaltKernel = 2 };

struct tIpBreakPointEntry {
  u16 wPgmNr;     // program; 0xFFFF free; 0 any program
  u16 wInst;      // instance whose code is patched
  u16 wIPOffset;  // code offset, header included
  u16 Type;
  u16 wID;        // 0: the temporary breakpoint
  u16 wCode;      // code segment number of the instance (its data segment's secondary number)
};

struct tIpBreakPoint {
  tIpBreakPointEntry BreakPoint;
  u8 bOriginalCode;  // the code byte the patch replaced
  tPlcMemPtr RegCS;  // the patched code segment
  tPlcMemPtr RegDS;  // the instance's data segment
  u32 dwCount;       // times reached
  u32 dwTime;        // tick of the last reach
  u8 fGo;            // pass once
  u8 fTuiNotified;   // the report is queued and not yet delivered
};

extern tIpBreakPoint pBreakPoints_g[kLzsBreakPoints];
extern u16 wBreakPointNum_g;  // slots 0 .. n - 1 are in use or free; none from n on
extern u8 fBreakEnable_g;
extern tIpBreakPoint* pCurrentBreakPoint_g;  // the last breakpoint reported, null before any

// Installs the command handlers and kernel hooks of breakpoints.
void LzsBreakPointInstallServices();
// Marks every slot free (nothing is written back: the code it patched has gone with the arena).
void LzsBreakPointInitialize();
u8 LzsBreakPointRemoveAll();
// Removes and un-patches every entry that patches code segment `cs` (before an online change
// replaces that segment).
void LzsBreakPointRemoveOnSegment(tPlcMemPtr cs);
u16 LzsBreakPointCallback(u8 conn, u8* buf, u16 room, u8 mode);

// Command handlers.
u8 LzsBreakPointAddCmd(u8 conn, tLzsPSCmd& cmd);     // 160
u8 LzsBreakPointRemoveCmd(u8 conn, tLzsPSCmd& cmd);  // 161
u8 LzsBreakPointCtrlGo(bool deleteTemp);              // 165
u8 LzsBreakPointCtrlStepIn();                         // 166
u8 LzsBreakPointCtrlStepOut();                        // 167
u8 LzsBreakPointCtrlStepOver();                       // 168

// ---- the interpreter's side ----

// The answer to a BREAK instruction: halt the task here, or execute the opcode the breakpoint
// replaced. The halt decision is kept apart from the opcode, so that a breakpoint planted on a
// NOP (opcode 0) can be passed. A halt at a breakpoint moves the code position back onto the break
// byte, so that the task meets it again when it goes on; a BREAK byte with no breakpoint halts the
// task behind it.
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

// The temporary breakpoint as the interpreter last asked for it (program, instance, code offset).
struct tIpTempBreakPoint {
  bool set;
  u16 wPgmNr, wInst, wIPOffset;
};
extern tIpTempBreakPoint LzsTempBreakPoint_g;
