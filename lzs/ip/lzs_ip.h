// The interpreter: task commands, the run (lzs_ip_run.cpp), single-instruction execution, the
// opcode map (lzs_ip_ops.h) and the run-time error dump.
#pragma once
#include <array>
#include <span>

#include "lzs/mem/lzs_regs.h"

// One instruction handler. The result is 0xFF to go on with the run, 0 to stop it.
using tIpHandler = u8 (*)();

// Operand forms, for the assembler, the disassembler and instruction lengths.
enum class tIpOperand : u8 {
  kNone,
  kNear,      // u16 offset in the current data segment
  kFar,       // u16 offset of a handle word, u16 offset in that instance
  kByref,     // u16 offset of a {handle, offset} pair
  kInd,       // the reference register; nothing in the code
  kConst1,
  kConst2,
  kConst4,
  kConst8,
  kConstAny,  // u16 size counting itself, then size - 2 bytes
  kCodePos,   // u16 jump target
  kCall,      // u16 offset of a {child handle, firmware number} pair
  kTypePair,  // source type byte, target type byte
  kWord,      // u16 immediate
  kNearBit,   // NEAR, then a bit position byte
  kFarBit,    // FAR, then a bit position byte
  kByrefBit,  // BYREF, then a bit position byte
  kIndBit,    // a bit position byte
  kExt,       // sub-opcode of an extension set follows
};

enum tIpOpSet : u8 { kIpSetMain = 0, kIpSetExt1 = 1, kIpSetExt2 = 2 };

struct tIpOpInfo {
  u8 set;
  u8 code;
  const char* mnemonic;
  tIpOperand form;
  tIpHandler handler;
};

// Every instruction of the three sets, in code order per set (the assembler knows them all).
std::span<const tIpOpInfo> IpOpTable();
// The entry of an opcode, or null for an invalid or unassigned code and for one that this
// generation's kernel does not have (lzs/gen_profile.h); those stop a run with 254 or 252.
const tIpOpInfo* IpOpFind(u8 set, u8 code);
// Bytes of code an operand form takes (kConstAny: only its size word).
constexpr u32 IpOperandBytes(tIpOperand form) {
  switch (form) {
    case tIpOperand::kNone:
    case tIpOperand::kInd:
      return 0;
    case tIpOperand::kConst1:
    case tIpOperand::kIndBit:
    case tIpOperand::kExt:
      return 1;
    case tIpOperand::kNear:
    case tIpOperand::kByref:
    case tIpOperand::kConst2:
    case tIpOperand::kConstAny:
    case tIpOperand::kCodePos:
    case tIpOperand::kCall:
    case tIpOperand::kTypePair:
    case tIpOperand::kWord:
      return 2;
    case tIpOperand::kNearBit:
    case tIpOperand::kByrefBit:
      return 3;
    case tIpOperand::kFar:
    case tIpOperand::kConst4:
      return 4;
    case tIpOperand::kFarBit:
      return 5;
    case tIpOperand::kConst8:
      return 8;
  }
  return 0;
}

// Handlers and operand bytes of every code of the main set, extension set 1 and extension set 2
// (indexed by tIpOpSet); invalid and unassigned codes have the handler that stops with 254 or 252.
extern const std::array<tIpHandler, 256> IpMainTab;
extern const std::array<tIpHandler, 256> IpExt1Tab;
extern const std::array<tIpHandler, 256> IpExt2Tab;
extern const std::array<std::array<u8, 256>, 3> IpOperandLen;
// Runs the handler of `code` of `set`, RegIP standing behind the opcode, once its operands are
// known to lie in the code; an instruction cut off by the end of the code stops the run with 254
// and does nothing else.
u8 IpDispatch(u8 set, u8 code);

u8 IpCycle(tIpTaskData* task, u32 cmd);
u8 IpExecCommand();
u8 IpPflowStart(u16 program, u16 inst, u16 start, u16 end, u16 size);
u8 IpPflowStop();

// Runs one instance to completion within a single step (calls from native code).
u8 IpIP_CALL(tPlchInst child, u32 nsOffset);

// Run-time error dump sent to the programming system as receipt record 15.
constexpr u32 kLzsDumpSize = 1024;
constexpr u8 kLzsDump = 15;
extern u8 DumpBuffer_g[kLzsDumpSize];
extern u8 bLzsDumpEventHandle_g;
u16 LzsDumpCallback(u8 conn, u8* buf, u16 room, u8 mode);

// Cycle watchdog: a task cycle that lasts longer than its limit, from its start to its end across
// the runs that preemption splits it into, ends with kLzsCycleLengthExceeded, so that an endless
// loop in a downloaded program cannot hold the kernel thread. The clock is read once every
// kIpWatchdogStride check points of the run loop (backward jumps, calls, returns), or
// instructions when the run goes instruction by instruction.
constexpr u32 kIpCycleWatchdogMs = 500;
constexpr u32 kIpWatchdogStride = 1024;
using tIpClock = u32 (*)();  // milliseconds, differences taken modulo 2^32
// Tests and fuzzing: the limit and the clock of the watchdog (null: the system's monotonic clock).
// IpSetCycleWatchdog(kIpCycleWatchdogMs, nullptr) restores the controller's watchdog.
void IpSetCycleWatchdog(u32 limitMs, tIpClock clock);

// Tests: with `on`, runs go instruction by instruction on the register set (the path single steps
// take) instead of through the threaded run loop, as the reference the loop is held to.
void IpSetStepwise(bool on);

// Native code is never executed on this host: instances that bring native code are interpreted.
// This is the one place that decides how such an instance runs.
bool IpRunsNative(tPlchInst child);

