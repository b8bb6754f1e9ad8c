// The run command: the threaded run loop, the instruction-by-instruction loop that single steps
// and power-flow recording use, and the cycle watchdog.
//
// The threaded loop runs translated code (lzs_ip_xlat.h): each entry names the loop's code for its
// instruction, which goes on to the next entry's code directly (labels as values). It keeps the
// entry, the data segment and the accumulators in locals (tIpXCtx) and writes them back to the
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

#include <span>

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
// A group's code for an operation of kind B, listed from the opcode map.
struct tIpGroupTarget {
  u8 set, code, width;
  const void* run;
};

// The labels of the threaded loop by instruction, from the targets listed in the order of the
// opcode table (main set, extension set 1, extension set 2); the codes of no instruction go to the
// single step.
tIpRunLabels MakeLabels(const void* const* targets, std::span<const tIpGroupTarget> groups, const void* step,
                        const void* link, const void* call, const void* aref) {
  tIpRunLabels t{};
  for (auto& set : t.op)
    for (auto& p : set) p = step;
  size_t i = 0;
  for (const tIpOpInfo& op : IpOpTable()) {
    if (IpOpInGeneration(op.set, op.code)) t.op[op.set][op.code] = targets[i];
    ++i;
  }
  for (const tIpGroupTarget& g : groups) {
    if (!IpOpInGeneration(g.set, g.code)) continue;
    t.group[g.set][g.code] = g.run;
    t.width[g.set][g.code] = g.width;
  }
  t.step = step;
  t.link = link;
  t.call = call;
  t.aref = aref;
  return t;
}

// A group's load (of width W, into the accumulator or the second one) and store: as the LD, LDS
// and ST_NEAR of that width do them, the data offsets checked by the translation. An 8-byte
// accumulator is set whole, loaded or not, so that the operation reads back the value it holds
// instead of its two halves joined.
template <int W, bool Second>
IP_INLINE void IpGroupLoad(tIpXCtx& c, bool has, bool near, u64 v) {
  tIpAcc& a = IpAcc<Second>(c);
  if constexpr (W == 8) {
    a.SetL(has ? (near ? LeGetN<8>(c.ds + u16(v)) : v) : a.l());
    if (has) IpTag<Second>() = kIp64Bit;
  } else if (has) {
    IpAccSet<W>(a, near ? LeGetN<W>(c.ds + u16(v)) : v);
    IpTag<Second>() = IpTagOfWidth(W);
  }
}
template <int W>
IP_INLINE void IpGroupStore(tIpXCtx& c, u16 off, u8 width) {
  const tIpOpnd o{c.Near(), off, 1, true};
  if (__builtin_expect(width == W, 1)) return IpPut<W>(o, IpAccGet<W>(c.ae));
  if (width == 1) IpPut<1>(o, IpAccGet<1>(c.ae));
  if constexpr (W > 2) {
    if (width == 2) IpPut<2>(o, IpAccGet<2>(c.ae));
  }
  if constexpr (W > 4) {
    if (width == 4) IpPut<4>(o, IpAccGet<4>(c.ae));
  }
}

// Runs until a stop and leaves the registers in the register set. False when single steps or
// power-flow recording were asked for by an instruction: the run then goes on instruction by
// instruction.
bool RunThreaded(tIpTaskData* task) {
  using enum tIpOperand;
  tIpXCtx c;
  u32 faultPos;  // RegIP after an error: behind the operands of the instruction that raised it

#define IP_TARGET_MAIN(kind, code, ...) &&L_Main_##code,
#define IP_TARGET_EXT1(kind, code, ...) &&L_Ext1_##code,
#define IP_TARGET_EXT2(kind, code, ...) &&L_Ext2_##code,
  static const void* const kTargets[] = {LZS_IP_MAIN(IP_TARGET_MAIN) LZS_IP_EXT1(IP_TARGET_EXT1)
                                             LZS_IP_EXT2(IP_TARGET_EXT2)};
#define IP_GROUP_TARGET_I(...)
#define IP_GROUP_TARGET_J(...)
#define IP_GROUP_TARGET_G(...)
#define IP_GROUP_TARGET_S(...)
#define IP_GROUP_TARGET_P(...)
#define IP_GROUP_TARGET(SET, code, W) {kIpSet##SET, code, W, &&G_##SET##_##code},
#define IP_GROUP_TARGET_B1(SET, code) IP_GROUP_TARGET(SET, code, 1)
#define IP_GROUP_TARGET_B2(SET, code) IP_GROUP_TARGET(SET, code, 2)
#define IP_GROUP_TARGET_B4(SET, code) IP_GROUP_TARGET(SET, code, 4)
#define IP_GROUP_TARGET_B8(SET, code) IP_GROUP_TARGET(SET, code, 8)
#define IP_GROUP_TARGET_MAIN(kind, code, ...) IP_GROUP_TARGET_##kind(Main, code)
#define IP_GROUP_TARGET_EXT1(kind, code, ...) IP_GROUP_TARGET_##kind(Ext1, code)
#define IP_GROUP_TARGET_EXT2(kind, code, ...) IP_GROUP_TARGET_##kind(Ext2, code)
  static const tIpGroupTarget kGroups[] = {LZS_IP_MAIN(IP_GROUP_TARGET_MAIN) LZS_IP_EXT1(IP_GROUP_TARGET_EXT1)
                                               LZS_IP_EXT2(IP_GROUP_TARGET_EXT2)};
  static const tIpRunLabels kLabels = MakeLabels(kTargets, kGroups, &&step, &&link, &&call, &&aref);
  c.labels = &kLabels;

  // The registers from the register set, the current code segment's translation and the entry of
  // RegIP; a position behind the code goes to the single steps, which stop there.
#define IP_LOAD()                                              \
  do {                                                         \
    c.xl = IpXlatCurrent();                                    \
    if (__builtin_expect(RegIP > c.xl->size, 0)) return false; \
    c.slot = IpXlatEntry(*c.xl, RegIP, kLabels);               \
    c.ds = IpView_g.ds;                                        \
    c.ae = tIpAcc(RegAE_g);                                    \
    c.aes = tIpAcc(RegAEs_g);                                  \
    IpFar_g.h = tIpFarCache::kNone;                            \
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
#define IP_FAULT_CHECK(pos)                \
  if (__builtin_expect(Error_g != 0, 0)) { \
    faultPos = (pos);                      \
    goto fault;                            \
  }
  // Every instruction starts with Error_g at 0 (an error leaves the loop); told to the compiler,
  // the check after an instruction that raises none costs nothing.
#define IP_NO_ERROR_YET() \
  if (Error_g != 0) __builtin_unreachable()

  // Runs the instruction of the entry: its operands from the entry, `next` the entry after it.
#define IP_DO(SET, form, ...)                               \
  IP_NO_ERROR_YET();                                        \
  c.next = c.slot + 1;                                      \
  c.back = false;                                           \
  c.opOff = 0;                                              \
  __VA_ARGS__;                                              \
  IP_FAULT_CHECK(c.slot->pos + IP_LENGTH(SET, form))
#define IP_CODE_I(SET, code, form, ...) \
  IP_LABEL(SET, code) {                 \
    IP_DO(SET, form, __VA_ARGS__);      \
    c.slot = c.next;                    \
    IP_RUN(c.slot);                     \
  }
#define IP_CODE_J(SET, code, form, ...) \
  IP_LABEL(SET, code) {                 \
    IP_DO(SET, form, __VA_ARGS__);      \
    c.slot = c.next;                    \
    if (c.back) goto check_point;       \
    IP_RUN(c.slot);                     \
  }
  // A group (lzs_ip_xlat.h): the loads, the operation, then the store and the jump, as the entry
  // says. One code per operation serves every group of it: the tests of what the group holds
  // cost less than more code for the loop (the compile time of this function grows faster than
  // its size).
#define IP_GROUP(SET, code, W, ...)                                                               \
  G_##SET##_##code: {                                                                             \
    IP_NO_ERROR_YET();                                                                          \
    const u64 q = c.slot->q;                                                                    \
    const u8 fl = tIpGroup::Flags(q);                                                           \
    IpGroupLoad<W, false>(c, fl & tIpGroup::kLeft, fl & tIpGroup::kLeftNear, c.slot->k);         \
    IpGroupLoad<W, true>(c, fl & tIpGroup::kRight, fl & tIpGroup::kRightNear, c.slot->r);        \
    c.opOff = 0;                                                                                \
    __VA_ARGS__;                                                                                \
    IP_FAULT_CHECK(c.slot->pos + tIpGroup::OpEnd(q));                                           \
    if (fl & tIpGroup::kStore) IpGroupStore<W>(c, tIpGroup::Store(q), tIpGroup::StoreWidth(q)); \
    if ((fl & tIpGroup::kGoto) ||                                                               \
        ((fl & tIpGroup::kJump) && (c.ae.b() != 0) == bool(fl & tIpGroup::kJumpWhen))) {        \
      if (fl & tIpGroup::kJump) TypeAE_g = kIpUndef;                                            \
      c.Jump(tIpGroup::Target(q));                                                              \
      c.slot = c.next;                                                                          \
      if (c.back) goto check_point;                                                             \
      IP_RUN(c.slot);                                                                           \
    }                                                                                           \
    c.slot += 1;                                                                                \
    IP_RUN(c.slot);                                                                             \
  }
#define IP_CODE_B1(SET, code, form, ...) IP_CODE_I(SET, code, form, __VA_ARGS__) IP_GROUP(SET, code, 1, __VA_ARGS__)
#define IP_CODE_B2(SET, code, form, ...) IP_CODE_I(SET, code, form, __VA_ARGS__) IP_GROUP(SET, code, 2, __VA_ARGS__)
#define IP_CODE_B4(SET, code, form, ...) IP_CODE_I(SET, code, form, __VA_ARGS__) IP_GROUP(SET, code, 4, __VA_ARGS__)
#define IP_CODE_B8(SET, code, form, ...) IP_CODE_I(SET, code, form, __VA_ARGS__) IP_GROUP(SET, code, 8, __VA_ARGS__)
  // Instructions on the register set: RegIP behind the opcode, where their operands follow.
#define IP_CODE_G(SET, code, form, handler)                                 \
  IP_LABEL(SET, code) {                                                     \
    IP_STORE(c.slot->pos + IP_OPCODE_##SET);                              \
    u8 r = handler();                                                       \
    if (__builtin_expect(fSingleStep_g | Error_g, 0)) r = IpStepDone(r);    \
    if (!r) return true;                                                    \
    IP_LOAD();                                                              \
    if (__builtin_expect(fSingleStep_g | fPflowEnable_g, 0)) return false;  \
    goto check_point;                                                       \
  }
  // An instruction of kind S changes neither the code nor the instance: the run goes on with the
  // next entry when RegIP is there.
#define IP_CODE_S(SET, code, form, ...)                                          \
  IP_LABEL(SET, code) {                                                          \
    IP_NO_ERROR_YET();                                                           \
    IP_STORE(c.slot->pos + IP_OPCODE_##SET);                                     \
    const u32 changes = LzsSpaceChanges();                                       \
    IpStep_##SET##_##code();                                                     \
    if (__builtin_expect(Error_g != 0, 0)) goto fault_stored;                    \
    if (__builtin_expect(RegIP == c.slot[1].pos && changes == LzsSpaceChanges(), 1)) { \
      c.ae = tIpAcc(RegAE_g);                                                    \
      c.aes = tIpAcc(RegAEs_g);                                                  \
      c.slot += 1;                                                               \
    } else {                                                                     \
      IP_LOAD();                                                                 \
    }                                                                            \
    IP_RUN(c.slot);                                                              \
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

link:
  // The run goes on in another run of entries.
  c.slot = c.slot->to ? c.slot->to : c.Resolve(c.slot, u32(c.slot->k));
  IP_RUN(c.slot);

call:
  // CAL of a firmware function, which returns within the instruction: the calling instance stays
  // current, so the run goes on with the next entry, unless the call changed the code. Any other
  // call goes the way of the instructions on the register set.
  {
    const u16 n = u16(c.slot->k);
    const u16 number = LeGet16(c.ds + n + 2);
    if (!number) goto L_Main_0x04;
    IP_STORE(c.slot->pos + 3);
    const u32 changes = LzsSpaceChanges();
    u8 r = IpCallFirmware(LeGet16(c.ds + n), number);
    TypeAE_g = kIpUndef;
    if (__builtin_expect(fSingleStep_g | Error_g, 0)) r = IpStepDone(r);
    if (!r) return true;
    if (__builtin_expect(changes != LzsSpaceChanges(), 0)) {
      IP_LOAD();
    } else {
      c.ae = tIpAcc(RegAE_g);
      c.aes = tIpAcc(RegAEs_g);
      IpFar_g.h = tIpFarCache::kNone;
      c.slot += 1;
    }
    if (__builtin_expect(fSingleStep_g | fPflowEnable_g, 0)) return false;
    goto check_point;
  }

aref:
  // CREATE_REFERENCE and SELCT_ARRAY_IND: the reference to the array in the current instance's
  // data, then its element, as the two instructions do it.
  {
    IP_NO_ERROR_YET();
    c.opOff = 0;
    IpCreateReference(c);
    IpSelectArrayInd(c);
    IP_FAULT_CHECK(c.slot->pos + u32(c.slot->q));
    c.slot += 1;
    IP_RUN(c.slot);
  }

step:
  // An instruction that the translation left to the single step: carried out, or stopped with its
  // error, as a run without translations would.
  {
    IP_STORE(c.slot->pos);
    u8 r = IpExecCommand();
    if (!r) return true;
    IP_LOAD();
    if (__builtin_expect(fSingleStep_g | fPflowEnable_g, 0)) return false;
    goto check_point;
  }

fault:
  // The one way out after a run-time error of an instruction: registers back (RegIP behind its
  // operands), dump, stop.
  IP_STORE(faultPos);
fault_stored:
  IpReportError();
  return true;

check_point:
  if (__builtin_expect(Status_g.load(std::memory_order_relaxed) != 0, 0)) {
    IP_STORE(c.slot->pos);
    return true;
  }
  if (__builtin_expect(--checkPoints_l == 0, 0)) {
    checkPoints_l = kIpWatchdogStride;
    IP_STORE(c.slot->pos);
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
#undef IP_GROUP_TARGET_I
#undef IP_GROUP_TARGET_J
#undef IP_GROUP_TARGET_G
#undef IP_GROUP_TARGET_S
#undef IP_GROUP_TARGET_P
#undef IP_GROUP_TARGET_B1
#undef IP_GROUP_TARGET_B2
#undef IP_GROUP_TARGET_B4
#undef IP_GROUP_TARGET_B8
#undef IP_GROUP_TARGET_MAIN
#undef IP_GROUP_TARGET_EXT1
#undef IP_GROUP_TARGET_EXT2
#undef IP_GROUP
#undef IP_GROUP_TARGET
#undef IP_CODE_B1
#undef IP_CODE_B2
#undef IP_CODE_B4
#undef IP_CODE_B8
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
