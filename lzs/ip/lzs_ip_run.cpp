// The run command: the threaded run loop, the instruction-by-instruction loop that single steps
// and power-flow recording use, and the cycle watchdog.
//
// The threaded loop keeps the instruction pointer, the current code and data segments and the
// accumulators with their tags in locals (tIpCtx) and dispatches each instruction straight to its
// code (computed goto; a switch where the compiler has no label addresses). It writes the
// registers back to the register set only around the instructions that work on it (calls,
// returns, TYPECAST, BREAK), when an error stops the run and at its end. The status word and the
// watchdog's clock are read at check points: backward jumps and those instructions, and before
// the first instruction.
#include "lzs/gen_profile.h"
#include "lzs/ip/lzs_ip_core.h"
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/online/lzs_brkpt.h"
#include "oem/lzs_env_tick.h"

#if !defined(LZS_IP_SWITCH_DISPATCH) && !defined(__GNUC__)
#define LZS_IP_SWITCH_DISPATCH 1
#endif

namespace {

u32 watchdogMs_l = kIpCycleWatchdogMs;
tIpClock watchdogClock_l = LzsEnvSystemMonotonicMs;

// Nested runs (IpIP_CALL) belong to the cycle of the run that started them.
u32 runDepth_l = 0;
bool stepwise_l = false;

bool CycleTooLong(const tIpTaskData* task) { return watchdogClock_l() - task->m_CycleStart > watchdogMs_l; }

void StopByWatchdog() {
  Error_g = kLzsCycleLengthExceeded;
  IpReportError();
}

// Instruction by instruction on the register set, the status word tested before each; the
// watchdog's clock is read once per stride of instructions.
void RunSteps(tIpTaskData* task, bool rec) {
  for (;;) {
    u32 n = kIpWatchdogStride;
    if (rec) {
      for (; n && Status_g.load(std::memory_order_relaxed) == 0; --n) {
        IpPflowWorkSession(1);
        if (!IpExecCommand()) return;
        IpPflowWorkSession(2);
      }
    } else {
      for (; n && Status_g.load(std::memory_order_relaxed) == 0; --n)
        if (!IpExecCommand()) return;
    }
    if (n) return;
    if (CycleTooLong(task)) return StopByWatchdog();
  }
}

#if !LZS_IP_SWITCH_DISPATCH
// Label addresses of the threaded loop by opcode, built from the targets listed in the order of
// the opcode table (main set, extension set 1, extension set 2).
struct tIpJumpTables {
  const void* set[3][256];
};
tIpJumpTables MakeJumpTables(const void* const* targets, const void* invalidMain, const void* invalidExt) {
  tIpJumpTables t;
  for (int s = 0; s < 3; ++s)
    for (auto& p : t.set[s]) p = s == 0 ? invalidMain : invalidExt;
  size_t i = 0;
  for (const tIpOpInfo& op : IpOpTable()) {
    if (IpOpInGeneration(op.set, op.code)) t.set[op.set][op.code] = targets[i];
    ++i;
  }
  return t;
}
#endif

// Runs until a stop and leaves the registers in the register set. False when single steps or
// power-flow recording were asked for by an instruction: the run then goes on instruction by
// instruction.
bool RunThreaded(tIpTaskData* task) {
  tIpCtx c;
  c.Load();
  u32 budget = kIpWatchdogStride;
  u8 op;

#if !LZS_IP_SWITCH_DISPATCH
#define IP_TARGET_MAIN(kind, code, ...) &&L_Main_##code,
#define IP_TARGET_EXT1(kind, code, ...) &&L_Ext1_##code,
#define IP_TARGET_EXT2(kind, code, ...) &&L_Ext2_##code,
  static const void* const kTargets[] = {LZS_IP_MAIN(IP_TARGET_MAIN) LZS_IP_EXT1(IP_TARGET_EXT1)
                                             LZS_IP_EXT2(IP_TARGET_EXT2)};
  static const tIpJumpTables kJump = MakeJumpTables(kTargets, &&invalid_main, &&invalid_ext);
#define IP_LABEL(SET, code) L_##SET##_##code:
#define IP_DISPATCH(s) goto* kJump.set[s][op]
#define IP_SWITCH(name) {
#define IP_SWITCH_END(invalid) }
#else
#define IP_LABEL(SET, code) case code:
#define IP_DISPATCH(s) IP_DISPATCH_TO(s)
#define IP_DISPATCH_TO(s) goto dispatch_##s
#define IP_SWITCH(s) \
  dispatch_##s:      \
  switch (op) {
#define IP_SWITCH_END(invalid) \
  default:                     \
    goto invalid;              \
    }
#endif

  // Fetches the next opcode and goes to its code; behind the end of the code the run stops with
  // 254, the pointer staying there.
#define IP_NEXT()                                                         \
  do {                                                                    \
    if (__builtin_expect(c.ip >= c.csSize, 0)) goto fetch_fault;          \
    op = c.cs[c.ip++];                                                    \
    IP_DISPATCH(0);                                                       \
  } while (0)
  // After an instruction of extension set 1 the next one is often of that set too (LREAL code):
  // its prefix is then taken here, so that each of these instructions has a second-level jump of
  // its own instead of all sharing the one behind the prefix.
#define IP_NEXT_Ext1()                                                    \
  do {                                                                    \
    if (__builtin_expect(c.ip >= c.csSize, 0)) goto fetch_fault;          \
    op = c.cs[c.ip++];                                                    \
    if (op == 0xFC) {                                                     \
      if (__builtin_expect(c.ip >= c.csSize, 0)) goto fetch_fault;        \
      op = c.cs[c.ip++];                                                  \
      IP_DISPATCH(1);                                                     \
    }                                                                     \
    IP_DISPATCH(0);                                                       \
  } while (0)
#define IP_NEXT_Main IP_NEXT
#define IP_NEXT_Ext2 IP_NEXT
#define IP_FAULT_CHECK() \
  if (__builtin_expect(Error_g != 0, 0)) goto fault
  // Every instruction starts with Error_g at 0 (an error leaves the loop); told to the compiler,
  // the check after an instruction that raises none costs nothing.
#define IP_NO_ERROR_YET() \
  if (Error_g != 0) __builtin_unreachable()

#define IP_CODE_I(SET, code, ...) \
  IP_LABEL(SET, code) {           \
    IP_NO_ERROR_YET();            \
    __VA_ARGS__;                  \
    IP_FAULT_CHECK();             \
    IP_NEXT_##SET();              \
  }
#define IP_CODE_J(SET, code, ...)       \
  IP_LABEL(SET, code) {                 \
    IP_NO_ERROR_YET();                  \
    u64 at = c.ip;                      \
    __VA_ARGS__;                        \
    IP_FAULT_CHECK();                   \
    if (c.ip < at) goto check_point;    \
    IP_NEXT();                          \
  }
#define IP_CODE_G(SET, code, handler)                                      \
  IP_LABEL(SET, code) {                                                    \
    c.Store();                                                             \
    u8 r = handler();                                                      \
    if (__builtin_expect(fSingleStep_g | Error_g, 0)) r = IpStepDone(r);   \
    if (!r) return true;                                                   \
    c.Load();                                                              \
    if (__builtin_expect(fSingleStep_g | fPflowEnable_g, 0)) goto to_steps; \
    goto check_point;                                                      \
  }
#define IP_CODE_P(SET, code, handler)                                      \
  IP_LABEL(SET, code) {                                                    \
    if constexpr (!IpOpInGeneration(kIpSet##SET, code)) goto invalid_main; \
    if (__builtin_expect(c.ip >= c.csSize, 0)) goto fetch_fault;           \
    op = c.cs[c.ip++];                                                     \
    IP_DISPATCH(IP_SET_OF_##code);                                         \
  }
#define IP_SET_OF_0xFC 1
#define IP_SET_OF_0xFD 2
#define IP_CODE_MAIN(kind, code, mnemonic, form, ...) IP_CODE_##kind(Main, code, __VA_ARGS__)
#define IP_CODE_EXT1(kind, code, mnemonic, form, ...) IP_CODE_##kind(Ext1, code, __VA_ARGS__)
#define IP_CODE_EXT2(kind, code, mnemonic, form, ...) IP_CODE_##kind(Ext2, code, __VA_ARGS__)

  // A request that was raised before the run stops it before its first instruction.
  if (Status_g.load(std::memory_order_relaxed) != 0) return true;
  IP_NEXT();

  IP_SWITCH(0)
  LZS_IP_MAIN(IP_CODE_MAIN)
  IP_SWITCH_END(invalid_main)
  IP_SWITCH(1)
  LZS_IP_EXT1(IP_CODE_EXT1)
  IP_SWITCH_END(invalid_ext)
  IP_SWITCH(2)
  LZS_IP_EXT2(IP_CODE_EXT2)
  IP_SWITCH_END(invalid_ext)

invalid_main:
  LzsMemFault(kIpOpcodeInvalid);
  goto fault;
invalid_ext:
  LzsMemFault(kIpExtensionInvalid);
  goto fault;
fetch_fault:
  LzsMemFault(kIpOpcodeInvalid);
fault:
  // The one way out after a violation or another run-time error: registers back, dump, stop.
  c.Store();
  IpReportError();
  return true;

check_point:
  if (__builtin_expect(Status_g.load(std::memory_order_relaxed) != 0, 0)) {
    c.Store();
    return true;
  }
  if (__builtin_expect(--budget == 0, 0)) {
    budget = kIpWatchdogStride;
    if (CycleTooLong(task)) {
      c.Store();
      StopByWatchdog();
      return true;
    }
  }
  IP_NEXT();

to_steps:
  c.Store();
  return false;

#undef IP_TARGET_MAIN
#undef IP_TARGET_EXT1
#undef IP_TARGET_EXT2
#undef IP_LABEL
#undef IP_DISPATCH
#undef IP_DISPATCH_TO
#undef IP_SWITCH
#undef IP_SWITCH_END
#undef IP_NEXT
#undef IP_NEXT_Main
#undef IP_NEXT_Ext1
#undef IP_NEXT_Ext2
#undef IP_FAULT_CHECK
#undef IP_NO_ERROR_YET
}

}  // namespace

void IpSetStepwise(bool on) { stepwise_l = on; }

void IpSetCycleWatchdog(u32 limitMs, tIpClock clock) {
  watchdogMs_l = limitMs;
  watchdogClock_l = clock ? clock : LzsEnvSystemMonotonicMs;
}

u8 IpRun(tIpTaskData* task) {
  Error_g = 0;
  // The previous run's own stop reasons go. A preemption request that another thread raised since
  // then stays: this run stops before its first instruction, and the request is served at once.
  Status_g.fetch_and(kIpTimerTaskNow);
  bool rec = fPflowEnable_g != 0;
  if (rec) IpPflowStartSession();
  // The watchdog measures the whole cycle: its start stays in the task's record while the cycle
  // is preempted and resumed.
  if (runDepth_l++ == 0 && !task->m_fCycleOpen) {
    task->m_CycleStart = watchdogClock_l();
    task->m_fCycleOpen = 1;
  }
  if (rec || fSingleStep_g || stepwise_l || !RunThreaded(task)) RunSteps(task, rec);
  // A preemption request is served by the stop it caused; the other stop bits stay readable
  // (LzsCheckIpState) until the next run starts.
  u8 st = Status_g.fetch_and(u8(~kIpTimerTaskNow));
  // A cycle ends with its end, an error or a stop; time spent halted at a breakpoint is not the
  // program's, so a resumed breakpoint starts the watchdog again.
  if (--runDepth_l == 0 && (Error_g || (st & (kIpCycleEnd | kIpExecBrkCmd | kIpStopNow)))) task->m_fCycleOpen = 0;
  task->m_Status = st;
  if (rec) IpPflowStopSession();
  return Error_g;
}
