// The run command: the threaded run loop, the instruction-by-instruction loop that single steps
// and power-flow recording use, and the cycle watchdog.
//
// The threaded loop runs translated code (lzs_ip_xlat.h): each slot names the loop's code for its
// instruction, which goes on to the next slot's code directly (labels as values). It keeps the
// slot, the data segment and the accumulators in locals (tIpXCtx) and writes them back to the
// register set only around the instructions that work on it (calls, returns, TYPECAST, BREAK,
// those of kind S), around an instruction handed to the single step, when an error stops the run
// and at its end. The status word and the watchdog's clock are read at check points: backward
// jumps and those instructions, and before the first instruction.
#include "lzs/gen_profile.h"
#include "lzs/ip/lzs_ip_core.h"
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_xlat.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/online/lzs_brkpt.h"
#include "oem/lzs_env_tick.h"

namespace {

u32 watchdogMs_l = kIpCycleWatchdogMs;
tIpClock watchdogClock_l = LzsEnvSystemMonotonicMs;

// Nested runs (IpIP_CALL) belong to the cycle of the run that started them.
u32 runDepth_l = 0;
bool stepwise_l = false;

// Check points of the threaded loop left until the watchdog's clock is read, kept in memory: the
// loop's machine registers are for the values every instruction needs. (A nested run shares it.)
u32 checkPoints_l = 0;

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

#if defined(__GNUC__)
// The labels of the threaded loop by instruction, from the targets listed in the order of the
// opcode table (main set, extension set 1, extension set 2); the codes of no instruction go to the
// single step.
tIpRunLabels MakeLabels(const void* const* targets, const void* translate, const void* step) {
  tIpRunLabels t;
  for (auto& set : t.op)
    for (auto& p : set) p = step;
  size_t i = 0;
  for (const tIpOpInfo& op : IpOpTable()) {
    if (IpOpInGeneration(op.set, op.code)) t.op[op.set][op.code] = targets[i];
    ++i;
  }
  t.translate = translate;
  t.step = step;
  return t;
}

// Runs until a stop and leaves the registers in the register set. False when single steps or
// power-flow recording were asked for by an instruction: the run then goes on instruction by
// instruction.
bool RunThreaded(tIpTaskData* task) {
  using enum tIpOperand;
  tIpXCtx c;
  tIpXlat* xl;

#define IP_TARGET_MAIN(kind, code, ...) &&L_Main_##code,
#define IP_TARGET_EXT1(kind, code, ...) &&L_Ext1_##code,
#define IP_TARGET_EXT2(kind, code, ...) &&L_Ext2_##code,
  static const void* const kTargets[] = {LZS_IP_MAIN(IP_TARGET_MAIN) LZS_IP_EXT1(IP_TARGET_EXT1)
                                             LZS_IP_EXT2(IP_TARGET_EXT2)};
  static const tIpRunLabels kLabels = MakeLabels(kTargets, &&translate, &&step);

  // The registers from the register set, the current code segment's translation and the slot of
  // RegIP; a position behind the code goes to the single steps, which stop there.
#define IP_LOAD()                                          \
  do {                                                     \
    xl = IpXlatCurrent(kLabels);                           \
    if (__builtin_expect(RegIP > xl->size, 0)) return false; \
    c.base = xl->slots.data();                             \
    c.slot = c.base + RegIP;                               \
    c.ds = IpView_g.ds;                                    \
    c.ae = tIpAcc(RegAE_g);                                \
    c.aes = tIpAcc(RegAEs_g);                              \
    IpFar_g.h = tIpFarCache::kNone;                        \
  } while (0)
  // Back into the register set, RegIP at `pos`.
#define IP_STORE(pos)            \
  do {                           \
    RegIP = (pos);               \
    RegAE_g = c.ae.Whole();      \
    RegAEs_g = c.aes.Whole();    \
  } while (0)
#define IP_RUN(s) goto* (s)->run
#define IP_LABEL(SET, code) L_##SET##_##code:
  // Bytes of an opcode (with the prefix of an extension set) and of the whole instruction.
#define IP_OPCODE_Main 1
#define IP_OPCODE_Ext1 2
#define IP_OPCODE_Ext2 2
#define IP_LENGTH(SET, form) (IP_OPCODE_##SET + IpOperandBytes(form))
#define IP_FAULT_CHECK() \
  if (__builtin_expect(Error_g != 0, 0)) goto fault
  // Every instruction starts with Error_g at 0 (an error leaves the loop); told to the compiler,
  // the check after an instruction that raises none costs nothing.
#define IP_NO_ERROR_YET() \
  if (Error_g != 0) __builtin_unreachable()

  // Runs the instruction of the slot: its operands from the slot, `next` behind it.
#define IP_DO(SET, form, ...)                \
  IP_NO_ERROR_YET();                         \
  c.next = c.slot + IP_LENGTH(SET, form);    \
  c.opOff = 0;                               \
  __VA_ARGS__;                               \
  IP_FAULT_CHECK()
#define IP_CODE_I(SET, code, form, ...) \
  IP_LABEL(SET, code) {                 \
    IP_DO(SET, form, __VA_ARGS__);      \
    c.slot = c.next;                    \
    IP_RUN(c.slot);                     \
  }
#define IP_CODE_J(SET, code, form, ...)   \
  IP_LABEL(SET, code) {                   \
    IP_DO(SET, form, __VA_ARGS__);        \
    const bool back = c.next <= c.slot;   \
    c.slot = c.next;                      \
    if (back) goto check_point;           \
    IP_RUN(c.slot);                       \
  }
  // Instructions on the register set: RegIP behind the opcode, where their operands follow.
#define IP_CODE_G(SET, code, form, handler)                                 \
  IP_LABEL(SET, code) {                                                     \
    IP_STORE(c.Pos(c.slot) + IP_OPCODE_##SET);                              \
    u8 r = handler();                                                       \
    if (__builtin_expect(fSingleStep_g | Error_g, 0)) r = IpStepDone(r);    \
    if (!r) return true;                                                    \
    IP_LOAD();                                                              \
    if (__builtin_expect(fSingleStep_g | fPflowEnable_g, 0)) return false;  \
    goto check_point;                                                       \
  }
#define IP_CODE_S(SET, code, form, ...)                          \
  IP_LABEL(SET, code) {                                          \
    IP_NO_ERROR_YET();                                           \
    IP_STORE(c.Pos(c.slot) + IP_OPCODE_##SET);                   \
    IpStep_##SET##_##code();                                     \
    if (__builtin_expect(Error_g != 0, 0)) goto fault_stored;    \
    IP_LOAD();                                                   \
    IP_RUN(c.slot);                                              \
  }
  // The prefixes are resolved by the translation.
#define IP_CODE_P(SET, code, form, handler) \
  IP_LABEL(SET, code) {                     \
    goto step;                              \
  }
#define IP_CODE_MAIN(kind, code, mnemonic, form, ...) IP_CODE_##kind(Main, code, form, __VA_ARGS__)
#define IP_CODE_EXT1(kind, code, mnemonic, form, ...) IP_CODE_##kind(Ext1, code, form, __VA_ARGS__)
#define IP_CODE_EXT2(kind, code, mnemonic, form, ...) IP_CODE_##kind(Ext2, code, form, __VA_ARGS__)

  // A request that was raised before the run stops it before its first instruction.
  if (Status_g.load(std::memory_order_relaxed) != 0) return true;
  checkPoints_l = kIpWatchdogStride;
  IP_LOAD();
  IP_RUN(c.slot);

  LZS_IP_MAIN(IP_CODE_MAIN)
  LZS_IP_EXT1(IP_CODE_EXT1)
  LZS_IP_EXT2(IP_CODE_EXT2)

translate:
  IpXlatTranslate(*xl, c.Pos(c.slot), kLabels);
  IP_RUN(c.slot);

step:
  // An instruction that the translation left to the single step: carried out, or stopped with its
  // error, as a run without translations would.
  {
    IP_STORE(c.Pos(c.slot));
    u8 r = IpExecCommand();
    if (!r) return true;
    IP_LOAD();
    if (__builtin_expect(fSingleStep_g | fPflowEnable_g, 0)) return false;
    goto check_point;
  }

fault:
  // The one way out after a run-time error of an instruction: registers back (RegIP behind its
  // operands), dump, stop.
  IP_STORE(c.Pos(c.next));
fault_stored:
  IpReportError();
  return true;

check_point:
  if (__builtin_expect(Status_g.load(std::memory_order_relaxed) != 0, 0)) {
    IP_STORE(c.Pos(c.slot));
    return true;
  }
  if (__builtin_expect(--checkPoints_l == 0, 0)) {
    checkPoints_l = kIpWatchdogStride;
    IP_STORE(c.Pos(c.slot));
    if (CycleTooLong(task)) {
      StopByWatchdog();
      return true;
    }
    IP_LOAD();
  }
  IP_RUN(c.slot);

#undef IP_TARGET_MAIN
#undef IP_TARGET_EXT1
#undef IP_TARGET_EXT2
#undef IP_LOAD
#undef IP_STORE
#undef IP_RUN
#undef IP_LABEL
#undef IP_OPCODE_Main
#undef IP_OPCODE_Ext1
#undef IP_OPCODE_Ext2
#undef IP_LENGTH
#undef IP_FAULT_CHECK
#undef IP_NO_ERROR_YET
#undef IP_DO
#undef IP_CODE_I
#undef IP_CODE_J
#undef IP_CODE_G
#undef IP_CODE_S
#undef IP_CODE_P
#undef IP_CODE_MAIN
#undef IP_CODE_EXT1
#undef IP_CODE_EXT2
}
#else
// Without labels as values every run goes instruction by instruction.
bool RunThreaded(tIpTaskData*) { return false; }
#endif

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
